#include "ApertiumPacks.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Language.h"
#include "core/QuillmoreError.h"

extern char** environ;

namespace quillmore {
namespace {

// Characters with a meaning in Apertium's stream format; a backslash makes them plain text.
constexpr std::string_view kStreamSpecials = "\\[]^$/@<>{}*#~|";

std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\0') {
            continue;
        }
        if (kStreamSpecials.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string unescaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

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

std::vector<std::string> apertium::childEnvironment()
{
    // Variables that hold secrets of ours; a translation pipeline has no use for them.
    static constexpr std::string_view kWithheld[] = {"ANTHROPIC_API_KEY="};
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const bool withheld =
            std::any_of(std::begin(kWithheld), std::end(kWithheld),
                        [&](std::string_view name) { return variable.starts_with(name); });
        if (!withheld) {
            out.emplace_back(variable);
        }
    }
    return out;
}

std::string apertium::runChild(const std::vector<std::string>& arguments, const std::string& input,
                               std::stop_token stop)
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

    // Writing on its own thread, so a long input never blocks against a full output pipe.
    std::jthread writer([fd = in[1], &input] {
        // A pipeline that was killed (or failed) closes its end; that must end this write with
        // EPIPE, not end the whole program with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::size_t written = 0;
        bool broken = false;
        while (written < input.size()) {
            const ssize_t n = write(fd, input.data() + written, input.size() - written);
            if (n <= 0) {
                broken = errno == EPIPE;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        close(fd);
        if (broken) {
            const timespec now{0, 0};
            sigtimedwait(&pipeSignal, nullptr, &now);
        }
    });

    std::string output;
    char buffer[65536];
    bool cancelled = false;
    for (;;) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        pollfd readable{out[0], POLLIN, 0};
        const int ready = poll(&readable, 1, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    if (cancelled) {
        // The leader is not yet reaped, so the group id cannot have been reused.
        kill(-pid, SIGKILL);
    }
    close(out[0]);
    writer.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Stages the shell started may outlive it by a moment; none is left behind.
    waitForGroup(pid);
    if (cancelled) {
        throw Cancelled();
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw failed();
    }
    return output;
}

namespace {

// Runs the pair's pipeline with `input` on standard input and returns standard output.
// apertium-wblank-mode turns the mode file into the pipeline with every stage in null-flush
// mode, so a NUL after each text separates the answers. The mode file's path goes in as an
// argument, never as part of the command.
std::string runPipeline(const std::string& mode, const std::string& input, std::stop_token stop)
{
    // $1: no marks on unknown words; $2: the tagger's default mode.
    return apertium::runChild({"bash", "-c", "bash <(apertium-wblank-mode -z \"$3\") \"$1\" \"$2\"",
                               "pipeline", "-n", "", mode},
                              input, stop);
}

} // namespace

ApertiumPacks::ApertiumPacks(const std::string& modesFolder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(modesFolder, error)) {
        if (entry.path().extension() != ".mode") {
            continue;
        }
        const std::string name = entry.path().stem().string();
        const auto dash = name.find('-');
        if (dash == std::string::npos) {
            continue;
        }
        m_pairs.push_back({Language::canonicalCode(name.substr(0, dash)),
                           Language::canonicalCode(name.substr(dash + 1)), entry.path().string()});
    }
    // Plain pairs (eng-spa) before regional ones (spa-eng_US), each in name order.
    std::sort(m_pairs.begin(), m_pairs.end(), [](const Pair& a, const Pair& b) {
        return std::make_pair(a.to.size(), a.mode) < std::make_pair(b.to.size(), b.mode);
    });
}

const ApertiumPacks::Pair* ApertiumPacks::find(const std::string& from, const std::string& to) const
{
    for (const Pair& pair : m_pairs) {
        if (pair.from == from && pair.to == to) {
            return &pair;
        }
    }
    for (const Pair& pair : m_pairs) {
        if (Language::baseCode(pair.from) == Language::baseCode(from) &&
            Language::baseCode(pair.to) == Language::baseCode(to)) {
            return &pair;
        }
    }
    return nullptr;
}

PackStatus ApertiumPacks::status(const std::string& from, const std::string& to) const
{
    return find(from, to) ? PackStatus::installed : PackStatus::unsupported;
}

std::vector<PackResponse> ApertiumPacks::translate(const std::string& from, const std::string& to,
                                                   const std::vector<PackRequest>& requests,
                                                   std::stop_token stop) const
{
    const Pair* pair = find(from, to);
    if (!pair) {
        throw QuillmoreError::languagePackNeeded(from, to);
    }
    // Each text ends with a line break, which lets the last sentence close, then the NUL.
    std::string input;
    for (const PackRequest& request : requests) {
        input += escaped(request.text) + "\n";
        input += '\0';
    }
    const std::string output = runPipeline(pair->mode, input, stop);

    std::vector<PackResponse> responses;
    responses.reserve(requests.size());
    std::size_t start = 0;
    for (const PackRequest& request : requests) {
        const std::size_t end = output.find('\0', start);
        if (end == std::string::npos) {
            throw failed();
        }
        std::string text = output.substr(start, end - start);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        responses.push_back({request.clientIdentifier, unescaped(text)});
        start = end + 1;
    }
    return responses;
}

void ApertiumPacks::prepare(const std::string& from, const std::string& to, const PackProgress&,
                            std::stop_token) const
{
    if (!find(from, to)) {
        throw QuillmoreError::unsupportedPair(from, to);
    }
}

} // namespace quillmore
