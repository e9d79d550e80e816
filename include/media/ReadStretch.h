#pragma once

#include "media/DecodeOptions.h"
#include "media/MediaTime.h"
#include "media/TimeRange.h"

#include <cstdint>

namespace tallvex::media {

// One stretch of a read plan: what one reader decodes, and how. A stretch of a pass stands for
// the frames of ordinals [first, end) and reads the time range `range` (the whole track when it
// starts at 0 or before and has no end); `work` is what decoding it takes, in bytes of coded
// pictures and a share per frame.
struct ReadStretch {
    std::int64_t first = 0;
    std::int64_t end = 0;
    TimeRange range = TimeRange::make(MediaTime::zero(), MediaTime::positiveInfinity());
    std::int64_t work = 0;
    // Decoder threads; 0: as many as libavcodec picks for the machine.
    int decoderThreads = 0;
    DecodeOptions decodeOptions;
    // Whether the read may go on with a decoder an earlier read of the asset kept, from where
    // it stands, or decodes on a new one from its own key frame. What a decoder makes of damaged
    // data depends on what it decoded before, so reads whose order depends on thread timing
    // decode on their own, to give the same frames on every run.
    bool readsOnFromKeptDecoders = true;
    // Whether decoding may start at a recovery point (Sample::startsDecoding): for codecs whose
    // open GOPs lend only to their leading pictures, shown before the key frame and so not the
    // read's.
    bool startsAtRecoveryPoints = false;

    bool isWholeTrack() const {
        return range.isValid() && range.start <= MediaTime::zero() &&
               range.end().isPositiveInfinity();
    }

    friend bool operator==(const ReadStretch&, const ReadStretch&) = default;
};

} // namespace tallvex::media
