#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmore::testing {

// A PulseAudio server of this test alone: a private runtime folder, anonymous access on its
// socket, and one null sink that is the default output (so its monitor is "the computer's
// sound"). Sets XDG_RUNTIME_DIR for this process; stopped when the object goes.
class PrivatePulse {
public:
    static constexpr const char* kSink = "quillmore_test";

    PrivatePulse()
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("quillmore-pulse-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder / "run");
        std::filesystem::permissions(m_folder / "run", std::filesystem::perms::owner_all);
        std::ofstream(m_folder / "default.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1\n"
            << "load-module module-null-sink sink_name=" << kSink << "\n"
            << "set-default-sink " << kSink << "\n";
        setenv("XDG_RUNTIME_DIR", (m_folder / "run").c_str(), 1);
        setenv("HOME", m_folder.c_str(), 1);
        unsetenv("PULSE_SERVER");
        const std::string config = (m_folder / "default.pa").string();
        const char* argv[] = {"pulseaudio",
                              "-n",
                              "-F",
                              config.c_str(),
                              "--daemonize=no",
                              "--exit-idle-time=-1",
                              "--log-target=syslog",
                              nullptr};
        if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv),
                         environ) != 0) {
            m_pid = -1;
            return;
        }
        // Ready once its socket answers.
        for (int i = 0; i < 100 && !ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivatePulse()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool ready() const
    {
        return m_pid > 0 && std::filesystem::exists(m_folder / "run" / "pulse" / "native") &&
               std::system("pactl info > /dev/null 2>&1") == 0;
    }

    // Plays a WAV file into the default output, in the background.
    static void play(const std::filesystem::path& wav)
    {
        const std::string command = "paplay --latency-msec=50 -d " + std::string(kSink) + " '" +
                                    wav.string() + "' > /dev/null 2>&1 &";
        [[maybe_unused]] const int status = std::system(command.c_str());
    }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

} // namespace quillmore::testing
