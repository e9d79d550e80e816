#pragma once

#include "media/FourCC.h"
#include "media/SampleCursor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace tallvex::scan {

// Decides from the rhythm of the key frames alone, without decoding, whether the encoder put
// them at the cuts: not when they come at a fixed rhythm, at every frame, or too rarely.
struct KeyframeTrustTuning {
    double analysedSpanSeconds = 300.0; // only key frames in the first minutes are examined
    std::int64_t minimumGapCount = 8;
    std::int64_t modeTolerance = 1; // a gap within this many samples of the mode counts as near it
    double regularShare = 0.85;     // near-mode share from which a rhythm is regular
    double minimumEntropy = 0.6;
    double minimumUniqueRatio = 0.4;
};

// What the decision reads of a track.
struct KeyframeTrustInputs {
    bool canProvideSampleCursors = false;
    // Made only once the track is known to provide cursors.
    std::function<std::optional<media::SampleCursor>()> makeCursor;
    double durationSeconds = 0.0;
    float nominalFrameRate = 0.0f;
    // The media subtype of the first format description; none when there is none.
    std::optional<media::FourCC> codec;
};

// True when the key frames can stand for the cuts. Writes one diagnostic line with the reason.
// Throws CancellationError once `stop` is requested.
bool keyframesTrustable(const KeyframeTrustInputs& inputs, const KeyframeTrustTuning& tuning = {},
                        std::stop_token stop = {});

} // namespace tallvex::scan
