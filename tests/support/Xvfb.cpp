/*
 * Runs a private X server as a child process and starts programs against it. The constructor hands
 * the server the write end of a pipe and reads the chosen display number from the other end. The
 * process id is stored only once that number has arrived; before that, a failure leaves its reason
 * in `problem`. The server and the programs go through one spawn helper, and the destructor stops
 * and reaps the server.
 */
#include "support/Xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmore::testing {

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        folder += "/";
        folder += program;
        if (access(folder.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// Returns the child's process id, or -1 when it could not be started. The child's stderr goes to
// /dev/null, and so does its stdout unless `keepOpen` names a descriptor.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnvironment, int keepOpen = -1)
{
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into `arguments`, which must not change from here until the spawn.
    for (auto& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e) {
        // The caller's own DISPLAY is left out, so a child sees only the one passed in
        // `extraEnvironment`.
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
            environment.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
    if (keepOpen < 0) {
        posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int status =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(devNull);
    return status == 0 ? pid : -1;
}

} // namespace

Xvfb::Xvfb(int width, int height)
{
    if (!onPath("Xvfb")) {
        problem = "Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        problem = "no pipe";
        return;
    }
    // The server writes the display number it picked to -displayfd; the write end stays
    // open in the child only.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const pid_t pid = spawn("Xvfb",
                            {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                             std::to_string(width) + "x" + std::to_string(height) + "x24",
                             "-nolisten", "tcp", "-noreset"},
                            {}, fds[1]);
    // With our copy of the write end closed, a server that exits early shows up as end of file
    // instead of a wait for the timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        problem = "Xvfb did not start";
        return;
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // The 15 seconds apply to each byte, not to the whole number. "99" and a line break give the
    // display ":99".
    while (poll(&wait, 1, 15000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A server without a known display is of no use, so it is stopped and reaped here; m_pid
        // stays -1 and the destructor has nothing to do.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        problem = "Xvfb did not tell its display";
        return;
    }
    m_pid = pid;
    m_display = ":" + number;
}

Xvfb::~Xvfb()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waiting reaps the child, so no zombie stays behind and the server is gone when the
        // object is.
        waitpid(m_pid, nullptr, 0);
    }
}

int Xvfb::run(const std::string& program, const std::vector<std::string>& args) const
{
    const pid_t pid = spawn(program, args, {"DISPLAY=" + m_display});
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait, which says nothing about the child, so it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace quillmore::testing
