/*
 * Judges from the spacing of a track's keyframes whether they can be trusted, presumably irregular
 * ones, rather than a fixed encoder rhythm. It walks the samples over a limited span, collects the
 * gaps between full sync samples, and derives their mode, share near the mode, distinct ratio and
 * entropy. Intra-only codecs, gaps of mostly 1 and regular rhythms are turned down in that order;
 * what remains must show enough variety. Each verdict is logged with its reason, and a stop
 * request during the walk throws instead of returning one.
 */
#include "scan/KeyframeTrust.h"

#include "core/CancellationError.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "media/IntraOnly.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tallvex::scan {

namespace {

constexpr std::int64_t kRhythmFramesPerSecond = 5;
constexpr std::int64_t kRhythmFallback = 150;
constexpr std::int64_t kRhythmMin = 12;
constexpr std::int64_t kRhythmMax = 300;
constexpr double kMostlyOneShare = 0.6;
constexpr std::size_t kGapsInLog = 50;
constexpr std::int64_t kStopCheckInterval = 4096; // samples between looks at the stop token

std::string gapSample(const std::vector<std::int64_t>& gaps) {
    std::string out = "[";
    for (std::size_t i = 0; i < gaps.size() && i < kGapsInLog; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += std::to_string(gaps[i]);
    }
    return out + "]";
}

std::string twoDecimals(double value) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.2f", value);
    return buffer.data();
}

// Truncates rather than rounds, so 0.599 is logged as 59.
std::string wholePercent(double share) {
    return std::to_string(static_cast<std::int64_t>(share * 100.0));
}

void logDecision(const std::string& text) {
    logLine(LogTopic::scan, "keyframes trustable?: " + text);
}

} // namespace

bool keyframesTrustable(const KeyframeTrustInputs& inputs, const KeyframeTrustTuning& tuning,
                        std::stop_token stop) {
    if (!inputs.canProvideSampleCursors) {
        logDecision("false — track cannot provide sample cursors");
        return false;
    }
    std::optional<media::SampleCursor> cursor =
        inputs.makeCursor ? inputs.makeCursor() : std::nullopt;
    if (!cursor) {
        logDecision("false — failed to make sample cursor");
        return false;
    }

    // Gaps between successive full sync samples, counted in samples of presentation order.
    double span = std::min(inputs.durationSeconds, tuning.analysedSpanSeconds);
    std::vector<std::int64_t> gaps;
    std::int64_t largestGap = 0;
    std::optional<std::int64_t> previousSync;
    for (std::int64_t position = 0;; ++position) {
        // Position 0 is a multiple too, so a stop requested beforehand throws before any sample is
        // read.
        if (position % kStopCheckInterval == 0 && stop.stop_requested()) {
            throw CancellationError();
        }
        media::MediaTime pts = cursor->presentationTimeStamp();
        // A sample without a numeric time cannot end the walk, but it still counts as a position
        // and may be a sync sample.
        if (pts.isNumeric()) {
            double t = pts.seconds();
            if (t >= 0 && t > span) {
                break;
            }
        }
        // The first sync sample only sets the starting point, so n of them give n - 1 gaps. Syncs
        // at positions 0, 12 and 30 give 12 and 18.
        if (cursor->currentSampleSyncInfo().sampleIsFullSync) {
            if (previousSync) {
                gaps.push_back(position - *previousSync);
                largestGap = std::max(largestGap, gaps.back());
            }
            previousSync = position;
        }
        // A step of zero samples means the cursor has reached the end of the track.
        if (cursor->stepInPresentationOrderByCount(1) == 0) {
            break;
        }
    }

    if (static_cast<std::int64_t>(gaps.size()) < tuning.minimumGapCount) {
        logDecision("false — insufficient intervals (gaps=" + std::to_string(gaps.size()) + ")");
        return false;
    }

    std::map<std::int64_t, std::int64_t> histogram;
    for (std::int64_t gap : gaps) {
        ++histogram[gap];
    }
    // Among equally frequent gaps the smallest is the mode: the map is walked in ascending order
    // and only a strictly higher count replaces the mode.
    std::int64_t mode = 0;
    std::int64_t modeCount = 0;
    for (auto [gap, count] : histogram) {
        if (count > modeCount) {
            mode = gap;
            modeCount = count;
        }
    }
    // Counts gaps close to the mode as well as equal to it, so slight jitter around a fixed rhythm
    // still reads as regular.
    auto nearMode = std::count_if(gaps.begin(), gaps.end(), [&](std::int64_t gap) {
        return std::llabs(gap - mode) <= tuning.modeTolerance;
    });
    double total = static_cast<double>(gaps.size());
    double share = static_cast<double>(nearMode) / total;
    double uniqueCount = static_cast<double>(histogram.size());
    double uniqueRatio = uniqueCount / total;
    double entropy = 0.0;
    // With a single distinct gap the divisor log2(1) would be zero, so the entropy stays 0, which
    // also means no variety.
    if (histogram.size() >= 2) {
        for (auto [gap, count] : histogram) {
            double p = static_cast<double>(count) / total;
            entropy -= p * std::log2(p);
        }
        // Dividing by the highest entropy possible for this many distinct gaps brings the value
        // into 0 to 1. Gaps 10, 10, 20, 30 have 1.5 bits over log2(3), about 0.95, and a unique
        // ratio of 3/4.
        entropy /= std::log2(uniqueCount);
    }

    std::string codec = inputs.codec ? media::fourCCString(*inputs.codec) : "????";
    std::string fps = shortestDecimal(static_cast<double>(std::max(inputs.nominalFrameRate, 0.0f)));
    std::string sample = gapSample(gaps);

    // In an intra-only codec every frame is coded on its own, so the position of sync samples says
    // nothing about the content. The test comes after the walk, and its log line includes the gaps
    // found.
    if (inputs.codec && media::codecIsIntraOnly(*inputs.codec)) {
        logDecision("false — codec is intra-only. fps=" + fps + ", codec=" + codec +
                    ", gaps sample=" + sample);
        return false;
    }

    // The longest gap still taken for a rhythm is five seconds of frames, held between 12 and 300:
    // 23.976 gives 119, while 120 gives 600 and is cut to 300. Clamping before the cast keeps a
    // huge rate from overflowing the integer.
    double rhythm =
        inputs.nominalFrameRate > 0.0f
            ? std::trunc(kRhythmFramesPerSecond * static_cast<double>(inputs.nominalFrameRate))
            : static_cast<double>(kRhythmFallback);
    std::int64_t rhythmLimit = static_cast<std::int64_t>(
        std::clamp(rhythm, static_cast<double>(kRhythmMin), static_cast<double>(kRhythmMax)));

    // Sync samples at nearly every position carry no more information than an intra-only codec. A
    // mode of 1 is handled here because the rhythm test below starts at 2.
    if (mode == 1 && share >= kMostlyOneShare) {
        logDecision("false — gaps mostly 1. fps=" + fps + ", codec=" + codec +
                    ", mode=" + std::to_string(mode) + ", share=" + wholePercent(share) +
                    "%, gaps sample=" + sample);
        return false;
    }

    bool trusted = false;
    if (mode >= 2 && mode <= rhythmLimit && share >= tuning.regularShare) {
        trusted = false; // a fixed rhythm: the encoder's group-of-pictures length
    } else {
        // Either measure is enough on its own. Modes longer than the rhythm limit also end up
        // here, however regular they are.
        trusted = entropy >= tuning.minimumEntropy || uniqueRatio >= tuning.minimumUniqueRatio;
    }
    logDecision(std::string(trusted ? "true" : "false") + " — fps=" + fps + ", codec=" + codec +
                ", mode=" + std::to_string(mode) + ", share=" + wholePercent(share) +
                "%, uniqueRatio=" + twoDecimals(uniqueRatio) + ", H=" + twoDecimals(entropy) +
                ", suppress=" + std::to_string(largestGap) + ", gaps sample=" + sample);
    return trusted;
}

} // namespace tallvex::scan
