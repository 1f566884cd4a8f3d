#include "app/JobRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/QuillmoreError.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"

namespace quillmore {
namespace {

// A gate a job waits at until the test opens it, or until the job is asked to stop.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True when opened, false when the job was stopped first.
    bool wait(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait(lock, stop, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_open = false;
};

TEST(JobRunner, ManyRestartsOfQuickJobsLeaveNoThreadBehind)
{
    JobRunner runner;
    int delivered = 0;
    for (int i = 0; i < 200; ++i) {
        runner.start(
            "job " + std::to_string(i), [i](const JobRunner::Context&) { return i; },
            [&](int value) {
                EXPECT_EQ(value, 199); // only the last start is current when any job ends
                ++delivered;
            },
            [](std::exception_ptr) { ADD_FAILURE() << "no job fails"; });
    }
    ASSERT_EVENTUALLY(runner.threads() == 0);
    EXPECT_EQ(runner.threads(), 0u);
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(runner.running());
}

TEST(JobRunner, ThreadsAreJoinedAsEachJobEndsNotWhenTheRunnerGoes)
{
    JobRunner runner;
    for (int i = 0; i < 50; ++i) {
        runner.start(
            "k", [](const JobRunner::Context&) { return 1; }, [](int) {},
            [](std::exception_ptr) {});
        ASSERT_EVENTUALLY(!runner.running());
    }
    ASSERT_EVENTUALLY(runner.threads() == 0);
    EXPECT_EQ(runner.threads(), 0u);
}

TEST(JobRunner, ALateResultOfAReplacedKeyIsDropped)
{
    JobRunner runner;
    Gate slow;
    std::vector<std::string> results;
    std::atomic<bool> oldJobEnded = false;
    runner.start(
        "old",
        [&](const JobRunner::Context& job) {
            // Ignores stop on purpose: it answers late, after being replaced.
            slow.wait(std::stop_token{});
            oldJobEnded = true;
            (void)job;
            return std::string("old answer");
        },
        [&](std::string value) { results.push_back(std::move(value)); }, [](std::exception_ptr) {});
    runner.start(
        "new", [](const JobRunner::Context&) { return std::string("new answer"); },
        [&](std::string value) { results.push_back(std::move(value)); }, [](std::exception_ptr) {});
    ASSERT_EVENTUALLY(!results.empty());
    slow.open();
    ASSERT_EVENTUALLY(runner.threads() == 0);
    EXPECT_TRUE(oldJobEnded);
    EXPECT_EQ(results, (std::vector<std::string>{"new answer"}));
}

TEST(JobRunner, ProgressOfAReplacedJobIsDropped)
{
    JobRunner runner;
    Gate gate;
    std::vector<int> progress;
    runner.start(
        "old",
        [&](const JobRunner::Context& job) {
            gate.wait(std::stop_token{});
            job.post([&] { progress.push_back(1); });
        },
        [] {}, [](std::exception_ptr) {});
    runner.start(
        "new", [&](const JobRunner::Context& job) { job.post([&] { progress.push_back(2); }); },
        [] {}, [](std::exception_ptr) {});
    gate.open();
    ASSERT_EVENTUALLY(runner.threads() == 0);
    EXPECT_EQ(progress, (std::vector<int>{2}));
}

TEST(JobRunner, FailuresArriveButCancellationIsSilent)
{
    JobRunner runner;
    std::exception_ptr failure;
    bool done = false;
    runner.start(
        "fails", [](const JobRunner::Context&) -> int { throw std::runtime_error("disk on fire"); },
        [&](int) { done = true; }, [&](std::exception_ptr error) { failure = error; });
    ASSERT_EVENTUALLY(failure != nullptr);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);

    failure = nullptr;
    int idles = 0;
    QObject::connect(&runner, &JobRunner::idle, [&] { ++idles; });
    runner.start(
        "cancelled", [](const JobRunner::Context&) -> int { throw Cancelled(); },
        [&](int) { done = true; }, [&](std::exception_ptr error) { failure = error; });
    ASSERT_EVENTUALLY(runner.threads() == 0);
    EXPECT_FALSE(done);
    EXPECT_FALSE(failure);
    EXPECT_EQ(idles, 1);
    EXPECT_FALSE(runner.running());
}

TEST(JobRunner, CancelStopsTheJobAndDropsItsOutcome)
{
    JobRunner runner;
    Gate never;
    std::atomic<bool> sawStop = false;
    bool delivered = false;
    runner.start(
        "k",
        [&](const JobRunner::Context& job) {
            sawStop = !never.wait(job.stop);
            return 0;
        },
        [&](int) { delivered = true; }, [&](std::exception_ptr) { delivered = true; });
    EXPECT_EQ(runner.key(), std::optional<std::string>("k"));
    runner.cancel();
    EXPECT_FALSE(runner.running());
    ASSERT_EVENTUALLY(runner.threads() == 0);
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(delivered);
}

TEST(JobRunner, DestructionDuringARunStopsAndJoins)
{
    Gate never;
    std::atomic<bool> stopped = false;
    {
        JobRunner runner;
        runner.start(
            "k",
            [&](const JobRunner::Context& job) {
                stopped = !never.wait(job.stop);
                return 0;
            },
            [](int) { ADD_FAILURE() << "nothing arrives after destruction"; },
            [](std::exception_ptr) {});
    } // waits here for the job, which ends as soon as it is asked to
    EXPECT_TRUE(stopped);
    testing::spin(50); // nothing posted by the job may reach the destroyed runner
}

} // namespace
} // namespace quillmore
