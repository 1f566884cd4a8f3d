#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmore {

// One running Apertium pipeline kept for many calls, so that a document or a job pays for the
// pair's start (loading its dictionaries and rules, about a third of a second of CPU) once
// rather than for every batch.
//
// Every stage runs in null-flush mode: a text ends with a NUL, and each stage answers a NUL with
// the translation so far followed by a NUL of its own, so the answer to the n-th text is what
// comes before the n-th NUL read back. Texts must not hold NUL themselves.
//
// Calls from several threads at the same time are answered in the order their texts go in:
// each call's texts are written whole after those of the calls before it, and while one call
// reads its answers the next calls' texts are already on their way, so the stages do not stand
// idle between calls (20 pages of text, a page a call, each call waiting for the one before:
// 0.37 s, where the same text sent at once took 0.22 s).
// A pipeline on which a call failed or was cancelled is spent: its process group is killed, the
// other calls on it fail, the last to leave waits for the group, and `usable()` is false.
class ApertiumPipeline {
public:
    // Starts `arguments` (looked up on PATH) in a process group of its own, standard error
    // discarded, with apertium::childEnvironment(). Throws QuillmoreError when it cannot start.
    explicit ApertiumPipeline(const std::vector<std::string>& arguments);
    // Ends its input, so the stages finish (the group is killed when they have not within two
    // seconds), and waits until every process of it has ended.
    ~ApertiumPipeline();
    ApertiumPipeline(const ApertiumPipeline&) = delete;
    ApertiumPipeline& operator=(const ApertiumPipeline&) = delete;

    // Sends each text followed by a NUL and returns what comes back before each NUL, in order.
    // Throws Cancelled when `stop` fires and QuillmoreError when the pipeline ends or breaks off
    // the answer; either way the pipeline is spent.
    std::vector<std::string> run(const std::vector<std::string>& texts, std::stop_token stop);

    // Ends its input and returns at once, when no call is running: pipelines whose inputs were
    // all ended first finish side by side, and their destructors then wait for each about as
    // long as for one. It answers nothing after this.
    void endInput();

    // Kills it at once, when no call is running: an idle pipeline has given every answer, so
    // nothing is lost. Its destructor then only waits for the group, which takes a fraction of
    // the time the stages take to finish one after another.
    void killIdle();

    bool usable() const;
    // Whether a call on it was cancelled, which spent it for the others: theirs may be tried
    // again on another.
    bool spentByCancel() const;
    // How many texts this pipeline has answered.
    std::size_t answered() const;

private:
    void end();
    // Kills the group once (under m_mutex); every call on it leaves.
    void spend(bool byCancel = false);
    // A call leaves (under m_mutex); the last to leave a spent pipeline waits for its group.
    void leave();

    pid_t m_pid = 0;
    int m_in = -1;  // its standard input
    int m_out = -1; // its standard output
    mutable std::mutex m_mutex;
    std::condition_variable_any m_turn; // a call's texts written, or its answers read
    std::uint64_t m_calls = 0;          // calls begun, each numbered in turn
    std::uint64_t m_written = 0;        // calls whose texts are written
    std::uint64_t m_read = 0;           // calls whose answers are read
    std::size_t m_running = 0;          // calls not yet left
    bool m_spent = false;
    bool m_spentByCancel = false;
    std::string m_unread; // read past a call's answers: the next call's; read in turn only
    std::size_t m_answered = 0;
};

namespace apertium {

// Starts `arguments` as described for ApertiumPipeline; returns the leader's pid (the group
// id) and the write end of its standard input and the read end of its standard output, both
// close-on-exec. Throws QuillmoreError when the program cannot start.
struct Child {
    pid_t pid = 0;
    int input = -1;
    int output = -1;
};
Child spawnChild(const std::vector<std::string>& arguments);

// Writes all of `data` to `fd`; false when the reader went away. A pipeline that was killed
// (or failed) closes its end; that ends the write with EPIPE, not the whole program with SIGPIPE:
// the signal is blocked on the calling thread and a pending one taken back.
bool writeAll(int fd, const std::string& data);

// Kills what is left of group `pid` (once its leader has been reaped nothing is sent, the id
// could be reused), reaps the leader, and waits a few seconds at most for the rest of the group.
// Returns the leader's wait status.
int endChild(pid_t pid, bool kill);

} // namespace apertium

} // namespace quillmore
