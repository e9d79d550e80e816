#include "analysis/ExaminedImageKeeper.h"

#include <algorithm>

namespace tallvex::analysis {

namespace {

// A score that stands out is this many times its calmer neighbour's (as the candidates must be)
// and this many times the middle of the stretch's recent scores of its kind.
constexpr float kLocalContrast = 1.6f;
constexpr float kOverOrdinary = 2.0f;
constexpr std::size_t kHistory = 16;
constexpr std::size_t kEndFrames = 2; // kept at either end of a stretch

float middleOf(const std::deque<ExaminedImageKeeper::Scores>& history,
               float ExaminedImageKeeper::Scores::*kind) {
    std::vector<float> values;
    values.reserve(history.size());
    for (const ExaminedImageKeeper::Scores& scores : history) {
        values.push_back(scores.*kind);
    }
    if (values.empty()) {
        return 0.0f;
    }
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

ExaminedImageKeeper::ExaminedImageKeeper(std::int64_t stride, std::int64_t before,
                                         std::int64_t after, std::atomic<std::ptrdiff_t>& budget)
    : m_stride(std::max<std::int64_t>(stride, 1)), m_before(before), m_after(after),
      m_budget(&budget) {}

bool ExaminedImageKeeper::standsOut(const Scored& frame, const Scored* before,
                                    const Scored* after) const {
    for (float Scores::*kind : {&Scores::plain, &Scores::layout, &Scores::colour}) {
        const float score = frame.scores.*kind;
        if (score <= 0.0f ||
            (!m_history.empty() && score < kOverOrdinary * middleOf(m_history, kind))) {
            continue;
        }
        float calmer = score;
        for (const Scored* side : {before, after}) {
            if (side != nullptr) {
                calmer = std::min(calmer, side->scores.*kind);
            }
        }
        if (score >= kLocalContrast * calmer) {
            return true;
        }
    }
    return false;
}

void ExaminedImageKeeper::keep(const FrameMeasureRecorder::Held& frame) {
    if (frame.ordinal <= m_lastKept || m_budget->fetch_sub(1) <= 0) {
        return;
    }
    m_kept.push_back(frame);
    m_lastKept = frame.ordinal;
}

void ExaminedImageKeeper::offer(const FrameMeasureRecorder::Held& frame,
                                const std::optional<Scores>& scores) {
    m_recent.push_back(frame);
    while (m_recent.front().ordinal < frame.ordinal - m_before - 2 * m_stride) {
        m_recent.pop_front();
    }
    if (scores) {
        m_scored.push_back({frame.ordinal, *scores});
        // The frame before this one can be judged now that both its neighbours are known (the
        // first scored of the stretch by the one after it alone).
        const std::size_t n = m_scored.size();
        const Scored* judged = n >= 2 ? &m_scored[n - 2] : nullptr;
        const Scored* before = n >= 3 ? &m_scored[n - 3] : nullptr;
        if (judged != nullptr && standsOut(*judged, before, &m_scored[n - 1])) {
            for (const FrameMeasureRecorder::Held& recent : m_recent) {
                if (recent.ordinal >= judged->ordinal - m_before) {
                    keep(recent);
                }
            }
            m_keepThrough = std::max(m_keepThrough, judged->ordinal + m_after);
        }
        if (judged != nullptr) {
            m_history.push_back(judged->scores);
            if (m_history.size() > kHistory) {
                m_history.pop_front();
            }
        }
        if (m_scored.size() > 3) {
            m_scored.pop_front();
        }
    }
    // A stretch's first frames are scored only once the stretches are joined: a cut there
    // could not be judged, so they are kept whatever they show, and so are its last ones.
    if (frame.ordinal <= m_keepThrough || ++m_offered <= kEndFrames) {
        keep(frame);
    }
}

std::vector<FrameMeasureRecorder::Held> ExaminedImageKeeper::take() {
    const std::size_t last = std::min(m_recent.size(), kEndFrames);
    for (std::size_t i = m_recent.size() - last; i < m_recent.size(); ++i) {
        keep(m_recent[i]);
    }
    return std::move(m_kept);
}

} // namespace tallvex::analysis
