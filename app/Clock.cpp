/*
 * Reads the steady clock, and waits on it in a way that a stop request can cut short.
 */
#include "Clock.h"

#include <condition_variable>
#include <mutex>

namespace quillmore {

Clock::TimePoint SteadyClock::now() const
{
    return std::chrono::steady_clock::now();
}

void SteadyClock::sleepUntil(TimePoint when, std::stop_token stop) const
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is always false, so a spurious wake-up goes back to waiting; only the deadline
    // or the stop token ends it.
    woken.wait_until(lock, stop, when, [] { return false; });
}

} // namespace quillmore
