#include "analysis/FrameScoring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace tallvex::analysis {

namespace {

constexpr int kTileColumns = 8;
constexpr int kTileRows = 6;
constexpr float kTrimFraction = 0.1f;
constexpr float kMadToSigma = 1.4826f;
constexpr float kScaleFactor = 0.9f;
constexpr float kMinimumScale = 1e-6f;
constexpr float kThreshold = 3.0f;
constexpr double kFallbackPerMinute = 18.0;
constexpr std::size_t kLongestShortShotRun = 4;
constexpr float kLeastShortShotScore = 8.0f;

// The entries of a table of scores, in ordinal order.
std::vector<Candidate> candidatesOf(const std::map<std::int64_t, float>& table) {
    std::vector<Candidate> entries;
    entries.reserve(table.size());
    for (const auto& [ordinal, score] : table) {
        entries.push_back({ordinal, score});
    }
    return entries;
}

} // namespace

std::int64_t frameStride(float rate) {
    if (!(rate > 0.0f)) {
        return 4;
    }
    if (rate < 26.0f) {
        return 3;
    }
    if (rate < 40.0f) {
        return 4;
    }
    if (rate < 70.0f) {
        return 6;
    }
    return 8;
}

std::int64_t frameStride(float rate, std::int64_t frames) {
    // Ordinals 0, stride, 2 stride, ... below `frames` give (frames - 1) / stride scores.
    const auto wanted = static_cast<std::int64_t>(kMinimumScores);
    std::int64_t stride = frameStride(rate);
    while (stride > 1 && (frames - 1) / stride < wanted) {
        --stride;
    }
    return stride;
}

float tileDifferenceScore(std::span<const std::uint8_t> previous,
                          std::span<const std::uint8_t> current, int width, int height) {
    int tileWidth = width >= kTileColumns ? width / kTileColumns : 1;
    int tileHeight = std::max(height / kTileRows, 1);
    std::vector<float> tiles;
    tiles.reserve(kTileColumns * kTileRows);
    for (int r = 0; r < kTileRows; ++r) {
        int top = r * tileHeight;
        int bottom = r == kTileRows - 1 ? height : std::min(top + tileHeight, height);
        for (int c = 0; c < kTileColumns; ++c) {
            int left = c * tileWidth;
            int right = c == kTileColumns - 1 ? width : std::min(left + tileWidth, width);
            if (bottom <= top || right <= left) {
                continue;
            }
            std::int64_t sum = 0;
            for (int y = top; y < bottom; ++y) {
                std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
                for (int x = left; x < right; ++x) {
                    std::size_t i = row + static_cast<std::size_t>(x);
                    sum += std::abs(int{previous[i]} - int{current[i]});
                }
            }
            auto pixels = static_cast<std::int64_t>(bottom - top) * (right - left);
            tiles.push_back(static_cast<float>(sum) / static_cast<float>(pixels));
        }
    }
    std::size_t n = tiles.size();
    if (n == 0) {
        return 0.0f;
    }
    std::size_t lo = 0;
    std::size_t hi = n;
    if (n >= 5) {
        std::sort(tiles.begin(), tiles.end());
        auto k = static_cast<std::size_t>(static_cast<float>(n) * kTrimFraction);
        lo = std::min(k, n - 1);
        hi = std::max(n - lo, lo);
    }
    float sum = 0.0f;
    for (std::size_t i = lo; i < hi; ++i) {
        sum += tiles[i];
    }
    return sum / static_cast<float>(hi - lo);
}

float medianOf(std::vector<float> values) {
    if (values.empty()) {
        return 0.0f;
    }
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

std::vector<Candidate> selectCandidates(const ScoreSeries& series, double durationSeconds,
                                        std::int64_t suppressionWindow, float localContrast,
                                        bool fallback) {
    const std::map<std::int64_t, float>& table = series.byOrdinal;
    const std::vector<float>& scores = series.inOrder;
    float m = medianOf(scores);
    std::vector<float> deviations;
    deviations.reserve(scores.size());
    for (float s : scores) {
        deviations.push_back(std::fabs(s - m));
    }
    float sigma = kMadToSigma * medianOf(std::move(deviations));
    float scale = std::max(kScaleFactor * sigma, kMinimumScale);

    std::map<std::int64_t, float> selected;
    // Outliers the local contrast held back since the last one kept, in table order.
    std::vector<Candidate> heldBack;
    for (auto it = table.begin(); it != table.end(); ++it) {
        auto [ordinal, score] = *it;
        if ((score - m) / scale < kThreshold) {
            heldBack.clear(); // an examined frame that is no outlier ends the run
            continue;
        }
        if (localContrast > 0.0f && it != table.begin() && std::next(it) != table.end()) {
            // In a busy shot every score is high: a frame that does not stand out from the
            // frames examined just before and just after it is the shot's motion, not a cut.
            float calmerSide = std::min(std::prev(it)->second, std::next(it)->second);
            if (score < localContrast * calmerSide) {
                heldBack.push_back({ordinal, score});
                continue;
            }
        }
        // A few outliers held back between two kept ones are a run of short shots, each
        // examined frame across a cut; a busy shot's run is longer or has no kept end, and the
        // steps of a dissolve score far less than a cut.
        const bool cutSized = std::all_of(heldBack.begin(), heldBack.end(), [](const Candidate& c) {
            return c.score >= kLeastShortShotScore;
        });
        if (!heldBack.empty() && heldBack.size() <= kLongestShortShotRun && cutSized &&
            !selected.empty() &&
            std::prev(selected.end())->first ==
                std::prev(it, static_cast<std::ptrdiff_t>(heldBack.size()) + 1)->first) {
            for (const Candidate& held : heldBack) {
                selected.emplace(held.ordinal, held.score);
            }
        }
        heldBack.clear();
        selected.emplace(ordinal, score);
    }
    if (selected.empty() && fallback) {
        auto budget =
            // A duration that is no number (a file that does not tell) counts as one minute.
            static_cast<std::size_t>(
                (std::isfinite(durationSeconds) ? std::max(durationSeconds / 60.0, 1.0) : 1.0) *
                kFallbackPerMinute);
        std::vector<Candidate> byScore = candidatesOf(table);
        std::stable_sort(byScore.begin(), byScore.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        for (std::size_t i = 0; i < byScore.size() && i < budget; ++i) {
            selected.emplace(byScore[i].ordinal, byScore[i].score);
        }
    }
    return suppressNeighbours(selected, suppressionWindow);
}

std::vector<Candidate> suppressNeighbours(const std::map<std::int64_t, float>& selected,
                                          std::int64_t window) {
    std::vector<Candidate> byScore = candidatesOf(selected);
    std::stable_sort(byScore.begin(), byScore.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    // Kept ordinals, each blocking the window around it; a new one is blocked when a kept one
    // lies within `window` of it.
    std::set<std::int64_t> kept;
    std::vector<Candidate> result;
    for (const Candidate& c : byScore) {
        auto near = kept.lower_bound(c.ordinal - 2 * window);
        if (near != kept.end() && *near <= c.ordinal + 2 * window) {
            continue;
        }
        kept.insert(c.ordinal);
        result.push_back(c);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<cuts::EditMarker> mergeNearbyMarkers(std::vector<cuts::EditMarker> markers,
                                                 std::int64_t gap) {
    std::stable_sort(markers.begin(), markers.end(),
                     [](const auto& a, const auto& b) { return a.frameIndex < b.frameIndex; });
    std::vector<cuts::EditMarker> out;
    for (const cuts::EditMarker& m : markers) {
        if (out.empty() || std::llabs(m.frameIndex - out.back().frameIndex) > gap) {
            out.push_back(m);
            continue;
        }
        cuts::EditMarker& last = out.back();
        if (!last.confidence || !m.confidence || *last.confidence < *m.confidence) {
            last = m;
        }
    }
    return out;
}

} // namespace tallvex::analysis
