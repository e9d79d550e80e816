#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tallvex::analysis {

// Paces a loop that shares the processor with other work: ticked once per step, it gives way
// once the loop has run for its budget since it last gave way. The budget is 2, 3 or 4 ms,
// chosen from a smoothed measure of one step, so cheap steps give way often and expensive ones
// are not interrupted after every step.
class AdaptiveYield {
public:
    // The monotonic clock, as time since any fixed point.
    using Clock = std::function<std::chrono::nanoseconds()>;
    // Gives the processor away once.
    using YieldAction = std::function<void()>;

    static constexpr std::chrono::nanoseconds kMinBudget = std::chrono::milliseconds(2);
    static constexpr std::chrono::nanoseconds kMaxBudget = std::chrono::milliseconds(4);

    AdaptiveYield();
    AdaptiveYield(Clock clock, YieldAction yield);

    // Called before each step's work. Returns whether it gave way.
    bool tick();

    // The smoothed duration of one step, in nanoseconds.
    std::uint64_t ewmaNs() const { return m_ewmaNs; }

private:
    Clock m_clock;
    YieldAction m_yield;
    std::uint64_t m_ewmaNs = 0;
    std::chrono::nanoseconds m_lastTick;
    std::chrono::nanoseconds m_lastYield;
};

} // namespace tallvex::analysis
