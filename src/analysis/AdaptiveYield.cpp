/*
 * Smooths the time between successive ticks and picks from it how long the thread may run before
 * it yields again.
 */
#include "analysis/AdaptiveYield.h"

#include <thread>
#include <utility>

namespace tallvex::analysis {

namespace {

constexpr std::uint64_t kCheapStepNs = 150'000;
constexpr std::uint64_t kMediumStepNs = 400'000;

std::chrono::nanoseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

AdaptiveYield::AdaptiveYield() : AdaptiveYield(steadyNow, [] { std::this_thread::yield(); }) {}

// Members initialise in declaration order, so m_clock must be declared before m_lastTick, which
// calls it, and m_lastTick before m_lastYield.
AdaptiveYield::AdaptiveYield(Clock clock, YieldAction yield)
    : m_clock(std::move(clock)), m_yield(std::move(yield)), m_lastTick(m_clock()),
      m_lastYield(m_lastTick) {}

bool AdaptiveYield::tick() {
    std::chrono::nanoseconds now = m_clock();
    // A clock that steps back (only an injected one can) counts as no time passed.
    std::uint64_t elapsed =
        now > m_lastTick ? static_cast<std::uint64_t>((now - m_lastTick).count()) : 0;
    m_lastTick = now;
    // The new step weighs one eighth: from 0, a single 800,000 ns step gives 100,000, still under
    // kCheapStepNs.
    std::uint64_t smoothed = (elapsed + 7 * m_ewmaNs) / 8;

    std::chrono::nanoseconds budget = kMaxBudget;
    if (smoothed < kCheapStepNs) {
        budget = kMinBudget;
    } else if (smoothed < kMediumStepNs) {
        budget = (kMinBudget + kMaxBudget) / 2;
    }

    bool yielded = false;
    if (now - m_lastYield >= budget) {
        // Stamped before yielding, so time spent away counts towards the next budget.
        m_lastYield = now;
        m_yield();
        yielded = true;
    }
    m_ewmaNs = smoothed;
    return yielded;
}

} // namespace tallvex::analysis
