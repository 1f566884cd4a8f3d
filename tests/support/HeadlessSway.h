#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillmore::testing {

// A Wayland desktop of the test's own: sway on its headless backend with the pixman renderer
// and no input devices, `outputs` screens of width x height side by side from the left (output
// i at x = i * width), each showing its picture of `backgrounds` (a PNG, stretched over it; an
// output without one keeps sway's grey). sway refuses to run as root, so as root it runs as
// "nobody" with a runtime folder of its own; the socket is reachable from here by its path.
// Stopped, with everything it started, when the object goes. `running()` is false when sway is
// not installed or did not come up; `problem` then says why, for the skip message.
class HeadlessSway {
public:
    HeadlessSway(int width, int height, std::vector<std::filesystem::path> backgrounds = {},
                 int outputs = 1);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    bool running() const { return m_pid > 0 && !m_socket.empty(); }
    // The compositor's socket as an absolute path, a value for WAYLAND_DISPLAY.
    const std::string& display() const { return m_socket; }
    // sway's IPC socket (a value for SWAYSOCK, for swaymsg); empty when it made none.
    std::string ipcSocket() const;
    // Runs swaymsg with `arguments` against this compositor (say, `output HEADLESS-1 scale 2`);
    // whether sway took the command.
    bool command(const std::vector<std::string>& arguments) const;
    // Where a test may put files that the compositor has to read.
    const std::filesystem::path& folder() const { return m_folder; }
    // Ends the compositor now (a test of a desktop that goes away).
    void stop();
    std::string problem;

private:
    std::filesystem::path m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
};

} // namespace quillmore::testing
