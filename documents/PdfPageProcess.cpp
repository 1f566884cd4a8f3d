/*
 * Keeps a helper process for one PDF and exchanges requests and replies with it over a socket
 * pair. ask starts the helper when none is running, sends the request and gathers bytes until the
 * caller's complete accepts them. A helper that answered in full stays for the next request;
 * otherwise end reaps it and the next ask starts another from the same in-memory copy of the PDF.
 * The process id, channel and document descriptor are shared by these steps without a lock, so
 * calls must not overlap.
 */
#include "PdfPageProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <new>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Module.h"
#include "core/ProgramFolder.h"
#include "core/QuillmoreError.h"

extern char** environ;

namespace quillmore {
namespace {

// The helper beside the file this code is in (the PDF module, in a build tree or installed),
// or beside the program when that cannot be told.
std::filesystem::path helperPath()
{
    Dl_info info{};
    // Its address lies in the file this code was linked into, which is how dladdr can name that
    // file.
    static const char here = 0;
    std::filesystem::path folder;
    if (dladdr(&here, &info) != 0 && info.dli_fname && *info.dli_fname) {
        folder = std::filesystem::path(info.dli_fname).parent_path();
    }
    if (folder.empty()) {
        folder = programFolder();
    }
    return folder / pdfpage::kProgramName;
}

[[noreturn]] void missingHelper()
{
    // A helper program rather than a module, but missing in the same way and said alike.
    OpenedModule missing;
    missing.problem = OpenedModule::Problem::missing;
    missing.cause = std::string(pdfpage::kProgramName) + " was not found beside the PDF module";
    moduleUnavailable("translate PDF files", ModuleName{pdfpage::kProgramName, "", ""}, missing);
}

// A descriptor at 10 or above, so that the helper's own numbers (0 to 3) never clash with it.
int high(int fd)
{
    // A negative descriptor passes through, so a caller can wrap the creating call and test once.
    // The spawn actions overwrite 0 to 3 in turn, and a source sitting there could be replaced
    // before it is duplicated.
    if (fd < 0 || fd >= 10) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

bool sendAll(int channel, const void* data, std::size_t size, int passed)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        iovec part{const_cast<char*>(bytes), size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (passed >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
        }
        // MSG_NOSIGNAL makes a helper that has gone show up as an error here; otherwise SIGPIPE
        // could end the whole program.
        const ssize_t n = sendmsg(channel, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        passed = -1; // sent with the first part
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

PdfPageProcess::PdfPageProcess(const std::vector<uint8_t>& data) : m_data(data) {}

PdfPageProcess::~PdfPageProcess()
{
    // Killing it keeps the wait in end from lasting as long as a page still being drawn.
    end(true, nullptr);
    if (m_document >= 0) {
        close(m_document);
    }
}

void PdfPageProcess::start()
{
    const std::filesystem::path program = helperPath();
    if (access(program.c_str(), X_OK) != 0) {
        missingHelper();
    }
    // Filled once and kept for later helpers. The descriptors share one file position, left at the
    // end by this writing, but the helper reads at explicit offsets, so each new one still gets
    // the whole PDF.
    if (m_document < 0) {
        m_document = high(memfd_create("quillmore-pdf", MFD_CLOEXEC));
        if (m_document < 0) {
            throw std::bad_alloc();
        }
        std::size_t at = 0;
        while (at < m_data.size()) {
            const ssize_t n = write(m_document, m_data.data() + at, m_data.size() - at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                close(m_document);
                // Forgetting the partial copy makes the next start write it afresh.
                m_document = -1;
                throw std::bad_alloc();
            }
            at += std::size_t(n);
        }
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::bad_alloc();
    }
    const int ours = high(ends[0]);
    const int theirs = high(ends[1]);

    // Its standard input is the channel; its output and Poppler's complaints go nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The duplicate doesn't inherit close-on-exec, so it survives into the helper, while the
    // original closes there.
    posix_spawn_file_actions_adddup2(&actions, m_document, pdfpage::kDocumentDescriptor);
    // Signals as a new program has them, whatever this program's threads block or ignore.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string name = pdfpage::kProgramName;
    char* arguments[] = {name.data(), nullptr};
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While this program held the helper's end open, reading from the channel would never report
    // that the helper had gone.
    close(theirs);
    if (failed != 0) {
        close(ours);
        if (failed == ENOENT || failed == EACCES || failed == ENOEXEC) {
            missingHelper();
        }
        throw std::bad_alloc();
    }
    // Set once the spawn has succeeded, so after a failure ask still sees no process and tries
    // again.
    m_pid = pid;
    m_channel = ours;
}

void PdfPageProcess::end(bool kill, int* status)
{
    // The helper reads end of file on its next receive and exits by itself, so a helper waiting
    // for a request needs no kill.
    if (m_channel >= 0) {
        close(m_channel);
        m_channel = -1;
    }
    // Without a process, status is left untouched, so the caller must give it a value first.
    if (m_pid < 0) {
        return;
    }
    if (kill) {
        ::kill(m_pid, SIGKILL);
    }
    int ended = 0;
    // Waiting also removes the ended process from the system's table; a signal that interrupts it
    // just means waiting again.
    while (waitpid(m_pid, &ended, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (status) {
        *status = ended;
    }
}

PdfPageProcess::Outcome PdfPageProcess::ask(const pdfpage::Request& request, std::string_view tail,
                                            int passed, std::chrono::milliseconds timeLimit,
                                            std::stop_token stop,
                                            const std::function<bool(const std::string&)>& complete)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (m_pid < 0) {
        start();
    }
    Outcome outcome;
    // The descriptor travels with the request itself, because the helper accepts one there and not
    // with the tail.
    bool sent = sendAll(m_channel, &request, sizeof request, passed) &&
                (tail.empty() || sendAll(m_channel, tail.data(), tail.size(), -1));

    // This limits elapsed time: 10 seconds allowed means giving up after 30. The helper's
    // processor limit can't do this alone, since a blocked process uses no processor time.
    const auto until = std::chrono::steady_clock::now() + 3 * timeLimit;
    bool cancelled = false;
    bool late = false;
    while (sent) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            late = true;
            break;
        }
        pollfd readable{m_channel, POLLIN, 0};
        // Waking every 50 milliseconds bounds how long a stop request or the deadline goes
        // unnoticed while the helper is silent.
        const int ready = poll(&readable, 1, 50);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = read(m_channel, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the helper has ended
        }
        outcome.said.append(buffer, static_cast<std::size_t>(n));
        // It gets everything said so far, often a partial reply: 100000 bytes take at least two
        // reads. It must accept only the whole reply, since bytes left in the channel would be
        // taken for the start of the next one.
        if (complete(outcome.said)) {
            outcome.complete = true;
            return outcome;
        }
    }
    // It did not answer all of it: it has ended, or is ended now, and the next request starts
    // another.
    int status = 0;
    // A helper that closed the channel itself isn't killed, so its status still tells how it
    // ended.
    end(cancelled || late || !sent, &status);
    if (cancelled) {
        throw Cancelled();
    }
    // SIGXCPU means the processor time ran out; SIGKILL is what the kernel sends at the hard limit
    // or when the system runs out of memory. A crash such as SIGSEGV leaves this false.
    outcome.overLimits = late || (WIFSIGNALED(status) &&
                                  (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL));
    return outcome;
}

} // namespace quillmore
