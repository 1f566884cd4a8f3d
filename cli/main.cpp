#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "cli/CommandLine.h"
#include "cli/StoredKey.h"
#include "core/ProgramFolder.h"
#include "core/SecretString.h"
#include "engines/ApertiumPacks.h"
#include "engines/NeuralPacks.h"
#include "net/CurlTransport.h"

namespace {

// Turns Ctrl-C or SIGTERM into a stop request, so a transfer or a retry wait ends at once and
// the program leaves without a trace of the half-done work. The watcher sleeps in poll() on a
// signalfd and an eventfd; the destructor writes the eventfd, so leaving costs no wait.
class StopOnSignal {
public:
    StopOnSignal()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        m_signalFd = signalfd(-1, &m_signals, SFD_CLOEXEC);
        m_wakeFd = eventfd(0, EFD_CLOEXEC);
        if (m_signalFd < 0 || m_wakeFd < 0) {
            // Without the descriptors the signals keep their default action: Ctrl-C still ends
            // the program, only without the tidy exit.
            pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
            return;
        }
        m_watcher = std::thread([this] {
            pollfd watched[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            while (poll(watched, 2, -1) < 0 && errno == EINTR) {
            }
            if ((watched[0].revents & POLLIN) != 0) {
                m_source.request_stop();
            }
        });
    }

    ~StopOnSignal()
    {
        if (m_watcher.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
            m_watcher.join();
        }
        for (const int fd : {m_signalFd, m_wakeFd}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    std::stop_token token() const { return m_source.get_token(); }

private:
    sigset_t m_signals{};
    int m_signalFd = -1;
    int m_wakeFd = -1;
    std::stop_source m_source;
    std::thread m_watcher;
};

// The key from ANTHROPIC_API_KEY, taken out of the environment: its bytes there are zeroed and
// the variable removed, so no child process (Apertium's pipeline) inherits it.
quillmore::SecretString takeKeyFromEnvironment()
{
    char* value = std::getenv("ANTHROPIC_API_KEY");
    if (!value) {
        return {};
    }
    quillmore::SecretString key(value);
    quillmore::wipeMemory(value, std::strlen(value));
    unsetenv("ANTHROPIC_API_KEY");
    return key;
}

} // namespace

// `quillmore` alone, or `quillmore FILE...`, opens the window, which is its own program so
// that the command line starts without Qt.
void openWindow(char** argv)
{
    const std::filesystem::path folder = quillmore::programFolder();
    if (folder.empty()) {
        return;
    }
    for (const auto& candidate : {folder / "quillmore-window", folder / "../ui/quillmore-window"}) {
        if (access(candidate.c_str(), X_OK) == 0) {
            argv[0] = const_cast<char*>(candidate.c_str());
            execv(candidate.c_str(), argv);
        }
    }
}

int main(int argc, char** argv)
{
    if (quillmore::cli::opensWindow({argv + 1, argv + argc})) {
        openWindow(argv);
    }
    std::ios::sync_with_stdio(false);
    StopOnSignal signals;

    const char* baseUrl = std::getenv("ANTHROPIC_BASE_URL");
    quillmore::cli::Environment env{
        std::cin,
        std::cout,
        std::cerr,
        takeKeyFromEnvironment(),
        quillmore::curlTransport,
        isatty(STDERR_FILENO) == 1,
        std::make_shared<quillmore::PackSet>(
            std::vector<std::shared_ptr<const quillmore::PackProvider>>{
                std::make_shared<quillmore::NeuralPacks>(quillmore::NeuralPacks::defaultFolder()),
                std::make_shared<quillmore::ApertiumPacks>()}),
        quillmore::Settings::readFile(quillmore::Settings::defaultPath()),
        [] { return quillmore::cli::readStoredKey(std::cerr); },
        baseUrl ? baseUrl : ""};
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = quillmore::cli::run(args, env, signals.token());
    // A result that never reached standard output (a full disk, a closed pipe) is a failure.
    errno = 0;
    std::cout.flush();
    const bool flushed = std::cout.good() && std::fflush(stdout) == 0;
    const int flushError = errno;
    if (!flushed || close(STDOUT_FILENO) != 0) {
        const int error = flushed ? errno : flushError;
        std::cerr << "We couldn't write the result to standard output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
                  << ".\n";
        return status == 0 ? 1 : status;
    }
    return status;
}
