#pragma once

#include <functional>

namespace tallvex {

// Reports a fraction (0 to 1) of some work done; callable from any thread.
using ProgressReporter = std::function<void(double fraction)>;

// A stage's share of a whole piece of work: the stage reports its own fraction from 0 to 1, and
// the phase maps it onto [begin, end] of the whole. Phases nest: a part of a phase is a phase.
class ProgressPhase {
public:
    constexpr ProgressPhase() = default;
    // `end` below `begin` is taken as `begin`.
    constexpr ProgressPhase(double begin, double end)
        : m_begin(begin), m_end(end < begin ? begin : end) {}

    constexpr double begin() const { return m_begin; }
    constexpr double end() const { return m_end; }

    // The whole's fraction for the stage's own `fraction`, which is held to 0..1 (not a number
    // counts as 1, as the event stream counts it).
    double map(double fraction) const;
    // The phase that runs over the stage's own [from, to] of this one.
    ProgressPhase part(double from, double to) const;
    // A reporter for the stage that reports the mapped fraction to `whole`; none for none.
    ProgressReporter reporter(ProgressReporter whole) const;

    friend constexpr bool operator==(const ProgressPhase&, const ProgressPhase&) = default;

private:
    double m_begin = 0.0;
    double m_end = 1.0;
};

} // namespace tallvex
