/*
 * Starts a sway process for a test, waits until it answers as a Wayland compositor, and ends it
 * again with its process group. The constructor does this in a fixed order: folder, configuration
 * and pictures, fork, then polling for the socket. Each way it fails sets `problem` and leaves
 * `m_pid` at -1, which is what running() and stop() go by. ipcSocket() and command() reach the
 * compositor later through the files in its runtime folder, so that folder stays until the
 * destructor has stopped the processes.
 */
#include "support/HeadlessSway.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

namespace quillmore::testing {
namespace {

namespace fs = std::filesystem;

// The program's full path on PATH, or empty.
std::string findProgram(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder;
        candidate += "/";
        candidate += program;
        // X_OK asks about the real user, so a file that is there but not executable is passed over
        // and the search goes on.
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// The last 600 bytes of a file, enough of a log for a skip message: of 1000 bytes it keeps those
// from 400 on. A file that cannot be read gives an empty string.
std::string tail(const fs::path& file)
{
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

} // namespace

HeadlessSway::HeadlessSway(int width, int height, std::vector<fs::path> backgrounds, int outputs)
{
    const std::string sway = findProgram("sway");
    if (sway.empty()) {
        problem = "sway is not installed (scripts/setup installs it)";
        return;
    }
    // The process id tells parallel test programs apart and the counter the objects within one:
    // the second object of process 4242 gets quillmore-sway-4242-1.
    static std::atomic<int> counter = 0;
    m_folder = fs::temp_directory_path() /
               ("quillmore-sway-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // An earlier process with the same id may have left a folder of this name, with an old socket
    // in it that the wait below would find.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder / "run");
    // The compositor, maybe another user, reads the configuration and the pictures.
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // A runtime folder is for its owner alone, so only this one is closed again. As root it
    // changes owner below, or "nobody" could not make sockets in it.
    fs::permissions(m_folder / "run", fs::perms::owner_all);

    uid_t uid = getuid();
    gid_t gid = getgid();
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) {
            problem = "sway refuses root, and there is no user \"nobody\" to run it as";
            return;
        }
        // getpwnam() returns storage that a later call may overwrite, so the ids are copied out
        // here.
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        if (chown((m_folder / "run").c_str(), uid, gid) != 0) {
            problem = "could not hand the runtime folder to \"nobody\"";
            return;
        }
    }

    {
        // The inner block closes the stream, so the whole configuration is on disk before sway is
        // started.
        std::ofstream config(m_folder / "config");
        config << "xwayland disable\n"
               << "default_border none\n";
        for (int i = 0; i < outputs; ++i) {
            // sway counts headless outputs from 1. With two outputs of 800x600 the second line
            // reads "output HEADLESS-2 mode 800x600 position 800 0 scale 1".
            config << "output HEADLESS-" << i + 1 << " mode " << width << "x" << height
                   << " position " << i * width << " 0 scale 1";
            if (std::size_t(i) < backgrounds.size()) {
                const fs::path picture = m_folder / ("background-" + std::to_string(i) + ".png");
                // The picture is copied because "nobody" may have no access to the place it comes
                // from. The copy can take over a narrow mode, hence the explicit one after it.
                fs::copy_file(backgrounds[std::size_t(i)], picture,
                              fs::copy_options::overwrite_existing);
                fs::permissions(picture, fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::others_read);
                config << " bg " << picture.string() << " stretch";
            }
            config << "\n";
        }
    }
    fs::permissions(m_folder / "config", fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::others_read);

    const std::string folder = m_folder.string();
    // This replaces the caller's environment as a whole, so a WAYLAND_DISPLAY or SWAYSOCK of the
    // developer's own desktop does not reach sway.
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + folder,
        "XDG_RUNTIME_DIR=" + folder + "/run",
        "XDG_CONFIG_HOME=" + folder,
        "WLR_BACKENDS=headless",
        "WLR_RENDERER=pixman",
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs),
    };
    // These pointers lead into the strings of `environment`, which must not grow or change until
    // execve() has run.
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string configPath = folder + "/config";
    std::string program = sway;
    std::string configFlag = "-c";
    char* argv[] = {program.data(), configFlag.data(), configPath.data(), nullptr};
    const std::string logPath = folder + "/sway.log";
    // Opened before the fork and before the user changes, so "nobody" needs no right to write in
    // the folder. The descriptors close on exec, but their dup2() copies do not.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    const bool drop = uid != getuid();
    m_pid = fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        setpgid(0, 0);
        dup2(devNull, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        // The order matters: after setuid() the process may no longer change its groups.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
            _exit(126);
        }
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve() failed. The parent then sees a child that ended and reports
        // it from the wait loop.
        _exit(127);
    }
    close(log);
    close(devNull);
    if (m_pid < 0) {
        problem = "could not start sway";
        return;
    }

    // Up once its socket is there (it names it wayland-N in its runtime folder).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is reaped and its id may be given out again, so stop() must not signal it.
            m_pid = -1;
            problem = "sway ended at start: " + tail(logPath);
            return;
        }
        for (const auto& entry : fs::directory_iterator(m_folder / "run")) {
            const std::string name = entry.path().filename().string();
            // Beside the socket wayland-1 lies wayland-1.lock, which has the same prefix but takes
            // no connections.
            if (name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock" &&
                entry.is_socket()) {
                m_socket = entry.path().string();
            }
        }
        // Up once it answers: a SIGTERM before its loop runs would be lost.
        if (!m_socket.empty()) {
            wl_display* client = wl_display_connect(m_socket.c_str());
            const bool answers = client != nullptr && wl_display_roundtrip(client) >= 0;
            if (client != nullptr) {
                wl_display_disconnect(client);
            }
            if (answers) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_socket.clear();
    // Stopping comes before the log is read, so the message can include what sway writes as it
    // ends.
    stop();
    problem = "sway did not come up: " + tail(logPath);
}

void HeadlessSway::stop()
{
    // Makes a second call do nothing. It also matters for the signals: with `m_pid` at -1, -m_pid
    // would name process 1.
    if (m_pid > 0) {
        // sway and the swaybg it started share its process group; one that does not end within
        // two seconds is killed.
        kill(-m_pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // waitpid() returns 0 while sway still runs. Any other result means that it has been
        // reaped or that there is nothing left to wait for.
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                kill(-m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Whatever else of the group is left (swaybg) ends with it.
        kill(-m_pid, SIGKILL);
        m_pid = -1;
    }
}

std::string HeadlessSway::ipcSocket() const
{
    // With the error code, a runtime folder that cannot be opened gives an empty walk instead of
    // an exception.
    std::error_code error;
    // sway names it sway-ipc.UID.PID.sock in its runtime folder.
    for (const auto& entry : fs::directory_iterator(m_folder / "run", error)) {
        if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0 && entry.is_socket()) {
            return entry.path().string();
        }
    }
    return {};
}

bool HeadlessSway::command(const std::vector<std::string>& arguments) const
{
    const std::string program = findProgram("swaymsg");
    const std::string socket = ipcSocket();
    if (program.empty() || socket.empty()) {
        return false;
    }
    // The socket is passed by name, so swaymsg does not depend on SWAYSOCK in the test's
    // environment.
    std::vector<std::string> words{program, "--socket", socket};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // Waits for swaymsg to end. Death by a signal, the 127 of a failed exec and any other nonzero
    // status count as false.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

HeadlessSway::~HeadlessSway()
{
    stop();
    // A destructor must not throw, so a folder that cannot be removed is left behind in silence.
    std::error_code error;
    fs::remove_all(m_folder, error);
}

} // namespace quillmore::testing
