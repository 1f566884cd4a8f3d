#include "ApertiumPipeline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/QuillmoreError.h"
#include "engines/ApertiumPacks.h"

namespace quillmore {
namespace {

QuillmoreError failed()
{
    return QuillmoreError::api("The installed translation pair stopped working. Try again, or "
                               "reinstall it.");
}

// Whether any process of group `group` is still running (zombies, which hold nothing but
// their exit status, do not count: an init that never reaps would keep them forever).
bool groupRunning(pid_t group)
{
    if (kill(-group, 0) != 0) {
        return false;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z' &&
            state != 'X') {
            return true;
        }
    }
    return false;
}

// Waits until every process of `group` has ended, for at most a few seconds.
void waitForGroup(pid_t group)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (groupRunning(group) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool apertium::writeAll(int fd, const std::string& data)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::size_t written = 0;
    bool broken = false;
    while (written < data.size()) {
        const ssize_t n = write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            broken = true;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (broken) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    return !broken;
}

apertium::Child apertium::spawnChild(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        throw failed();
    }
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        throw failed();
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw failed();
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that the whole pipeline can be ended and waited for; and the
    // signals we block (Ctrl-C becomes a stop request) back to their defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        throw failed();
    }
    return {pid, in[1], out[0]};
}

int apertium::endChild(pid_t pid, bool killGroup)
{
    if (killGroup) {
        // The leader is not yet reaped, so the group id cannot have been reused.
        kill(-pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Stages the shell started may outlive it by a moment; none is left behind.
    waitForGroup(pid);
    return status;
}

ApertiumPipeline::ApertiumPipeline(const std::vector<std::string>& arguments)
{
    const apertium::Child child = apertium::spawnChild(arguments);
    m_pid = child.pid;
    m_in = child.input;
    m_out = child.output;
}

ApertiumPipeline::~ApertiumPipeline()
{
    end();
}

void ApertiumPipeline::endInput()
{
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
}

void ApertiumPipeline::end()
{
    if (m_pid <= 0) {
        return;
    }
    if (m_spent) {
        // Killed: only its group is left to wait for.
        close(m_out);
        if (m_in >= 0) {
            close(m_in);
        }
        apertium::endChild(m_pid, true);
        m_pid = 0;
        m_in = -1;
        m_out = -1;
        return;
    }
    endInput();
    close(m_out);
    // The end of its input lets every stage finish and the shells reap them; only a pipeline
    // that does not end by itself in a moment is killed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t reaped = waitpid(m_pid, &status, WNOHANG);
        ended = reaped == m_pid || (reaped < 0 && errno != EINTR);
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (ended) {
        waitForGroup(m_pid);
    } else {
        apertium::endChild(m_pid, true);
    }
    m_pid = 0;
    m_in = -1;
    m_out = -1;
}

void ApertiumPipeline::killIdle()
{
    const std::lock_guard lock(m_mutex);
    spend();
}

bool ApertiumPipeline::usable() const
{
    const std::lock_guard lock(m_mutex);
    return m_pid > 0 && m_in >= 0 && !m_spent;
}

std::size_t ApertiumPipeline::answered() const
{
    const std::lock_guard lock(m_mutex);
    return m_answered;
}

bool ApertiumPipeline::spentByCancel() const
{
    const std::lock_guard lock(m_mutex);
    return m_spentByCancel;
}

void ApertiumPipeline::spend(bool byCancel)
{
    m_spentByCancel = m_spentByCancel || (byCancel && !m_spent);
    if (!m_spent && m_pid > 0) {
        // The leader is not yet reaped, so the group id cannot have been reused. A write
        // blocked on the group's input ends with EPIPE, a read with the end of its output.
        kill(-m_pid, SIGKILL);
    }
    m_spent = true;
    m_turn.notify_all();
}

void ApertiumPipeline::leave()
{
    --m_running;
    if (m_spent && m_running == 0 && m_pid > 0) {
        close(m_out);
        m_out = -1;
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        apertium::endChild(m_pid, true);
        m_pid = 0;
    }
}

std::vector<std::string> ApertiumPipeline::run(const std::vector<std::string>& texts,
                                               std::stop_token stop)
{
    std::string input;
    for (const std::string& text : texts) {
        input += text;
        input += '\0';
    }
    std::unique_lock lock(m_mutex);
    if (m_pid <= 0 || m_in < 0 || m_spent) {
        throw failed();
    }
    const std::uint64_t call = m_calls++;
    ++m_running;
    const int in = m_in;
    const int out = m_out;
    lock.unlock();

    // Written on its own thread, once the calls before it are, so a long input never blocks
    // against a full output pipe.
    bool written = false;
    std::jthread writer([this, call, in, &input, &written] {
        std::unique_lock turn(m_mutex);
        m_turn.wait(turn, [&] { return m_written == call || m_spent; });
        if (m_spent) {
            return;
        }
        turn.unlock();
        const bool whole = apertium::writeAll(in, input);
        turn.lock();
        written = whole;
        ++m_written;
        if (!whole) {
            spend();
        }
        m_turn.notify_all();
    });

    std::vector<std::string> answers;
    answers.reserve(texts.size());
    bool cancelled = false;
    bool broken = false;
    lock.lock();
    m_turn.wait(lock, stop, [&] { return m_read == call || m_spent; });
    cancelled = stop.stop_requested();
    broken = m_spent;
    lock.unlock();

    // What comes back, the answers of the calls after this one included: those bytes are
    // left in m_unread for the next call, which reads only after this one.
    std::string current;
    const auto take = [&](std::string_view chunk) {
        std::size_t start = 0;
        while (answers.size() < texts.size()) {
            const std::size_t nul = chunk.find('\0', start);
            if (nul == std::string_view::npos) {
                break;
            }
            current.append(chunk.substr(start, nul - start));
            answers.push_back(std::move(current));
            current.clear();
            start = nul + 1;
        }
        if (answers.size() < texts.size()) {
            current.append(chunk.substr(start));
        } else {
            m_unread.append(chunk.substr(start));
        }
    };
    if (!cancelled && !broken) {
        const std::string earlier = std::move(m_unread);
        m_unread.clear();
        take(earlier);
    }
    char buffer[65536];
    while (!cancelled && !broken && answers.size() < texts.size()) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        pollfd readable{out, POLLIN, 0};
        const int ready = poll(&readable, 1, 100);
        if (ready < 0 && errno != EINTR) {
            broken = true;
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            broken = true; // the pipeline ended before answering every text
            break;
        }
        take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }

    lock.lock();
    // Anything after the last answer, with no call after this one, means the stages no longer
    // agree on where texts end.
    broken = broken || (!cancelled && !m_unread.empty() && m_calls == call + 1);
    if (cancelled || broken) {
        spend(cancelled);
    } else {
        ++m_read;
        m_answered += answers.size();
        m_turn.notify_all();
    }
    lock.unlock();
    writer.join();
    // A call answered whole keeps its answers, even when a later call has since spent the
    // pipeline.
    lock.lock();
    leave();
    lock.unlock();
    if (cancelled) {
        throw Cancelled();
    }
    if (broken || !written) {
        throw failed();
    }
    return answers;
}

} // namespace quillmore
