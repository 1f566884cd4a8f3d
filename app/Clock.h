#pragma once

#include <chrono>
#include <stop_token>

namespace quillmore {

// The time for loops that run on a pace (the live screen loop): a steady clock, and a wait that
// ends early when the job is asked to stop. Tests hand in a clock of their own. Any thread.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Returns at `when`, or at once when `stop` fires (the caller checks which).
    virtual void sleepUntil(TimePoint when, std::stop_token stop) const = 0;
};

// std::chrono::steady_clock, sleeping on a condition that the stop token wakes.
class SteadyClock final : public Clock {
public:
    TimePoint now() const override;
    void sleepUntil(TimePoint when, std::stop_token stop) const override;
};

} // namespace quillmore
