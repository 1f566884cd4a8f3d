#include "core/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace quillmore {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, RunsEveryTaskOnItsOwnThreadsAndHandsBackResultsAndErrors)
{
    WorkerPool pool(3);
    std::vector<std::future<std::thread::id>> ids;
    for (int i = 0; i < 30; ++i) {
        ids.push_back(pool.submit([] {
            std::this_thread::sleep_for(1ms);
            return std::this_thread::get_id();
        }));
    }
    std::set<std::thread::id> threads;
    for (auto& id : ids) {
        threads.insert(id.get());
    }
    EXPECT_LE(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    auto failed = pool.submit([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

TEST(WorkerPool, GoingAwayWaitsForRunningTasksAndDropsTheRest)
{
    std::atomic<int> ran = 0;
    std::future<void> waiting;
    {
        WorkerPool pool(1);
        std::promise<void> begun;
        pool.submit([&] {
            begun.set_value();
            std::this_thread::sleep_for(50ms);
            ++ran;
        });
        begun.get_future().wait();
        waiting = pool.submit([&] { ++ran; });
    }
    EXPECT_EQ(ran, 1);
    EXPECT_THROW(waiting.get(), std::future_error);
}

TEST(WorkerPool, UsableProcessorsStayWithinTheirBounds)
{
    EXPECT_EQ(WorkerPool::usableProcessors(1), 1u);
    EXPECT_GE(WorkerPool::usableProcessors(4), 1u);
    EXPECT_LE(WorkerPool::usableProcessors(4), 4u);
    EXPECT_EQ(WorkerPool::usableProcessors(0), 1u);
}

} // namespace
} // namespace quillmore
