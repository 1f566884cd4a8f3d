#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that run the tasks given to them in the order given, each task once,
// on whichever thread is free. The threads live as long as the pool, so what a library keeps
// per thread (Tesseract's engines) is made once per thread, not once per task. Destroying the
// pool waits for the tasks already running; tasks not yet begun are dropped, and their futures
// report a broken promise. submit() may be called from any thread.
namespace quillmore {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads)
    {
        for (std::size_t t = 0; t < std::max<std::size_t>(threads, 1); ++t) {
            m_threads.emplace_back([this] { work(); });
        }
    }

    ~WorkerPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.clear();
            m_closing = true;
        }
        m_wake.notify_all();
        m_threads.clear(); // joins
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on one of the threads; its result or exception comes through the future.
    template <typename Task> auto submit(Task task) -> std::future<decltype(task())>
    {
        using Result = decltype(task());
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back([packaged] { (*packaged)(); });
        }
        m_wake.notify_one();
        return result;
    }

    // The threads a pool for the processors this process may use should have, at most `most`.
    static std::size_t usableProcessors(std::size_t most);

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
                if (m_tasks.empty()) {
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_closing = false;
    std::vector<std::jthread> m_threads; // last: joined before the rest goes
};

} // namespace quillmore
