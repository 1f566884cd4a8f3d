#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace quillmore::testing {

// An X server of the test's own (Xvfb, no window manager) on a free display, stopped when the
// object goes. `running()` is false when Xvfb is not installed or did not start; `problem` then
// says why, for the skip message.
class Xvfb {
public:
    explicit Xvfb(int width = 1280, int height = 800);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return m_pid > 0; }
    const std::string& display() const { return m_display; } // ":N"
    pid_t pid() const { return m_pid; }
    std::string problem;

    // Runs `program` with `args` on this display and waits for it; its exit status, or -1.
    int run(const std::string& program, const std::vector<std::string>& args) const;

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Whether `program` is found on PATH.
bool onPath(const std::string& program);

} // namespace quillmore::testing
