#pragma once

#include "media/DecodeOptions.h"
#include "media/FourCC.h"
#include "media/PresentationTimeline.h"
#include "media/ReadBudget.h"
#include "media/ReadStretch.h"
#include "media/SampleTable.h"
#include "media/TimeRange.h"
#include "media/WantedFrames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallvex::media {

// How a track is read, decided before anything is decoded: the stretches of the track the
// readers decode (each from its own key frame, side by side), how many readers at once, the
// decoder threads and options of each, and the frames wanted, from which follow the samples that
// never reach a decoder. Built by the pure functions below from the sample table, the wanted
// frames and a budget; an AssetReader carries out one stretch (AssetReader::setStretch).

// The decoder options of every read of a scan of this codec (coded size width x height, 0 when
// unknown): the pass, the refinements and the windows around key frames alike, since the pass's
// measures and images stand in for theirs, which must be the same pictures whichever read made
// them. The one place they are chosen: exact for every codec but where a cheaper decode was
// measured to leave every marker where it is. Pictures shown to a person are read exactly.
DecodeOptions planDecodeOptions(FourCC codec, int width, int height);

// How many decoded pictures of the budget's size may be held at once (by frame threads, which
// hold one each): 28 at 1080p, 7 at 4K; at least 1.
int affordableDecodedPictures(const ReadBudget& budget);

// What the scoring pass asks of its reading.
struct PassRequest {
    // It examines every stride-th frame, and keeps the frames shown within `windows`.
    std::int64_t stride = 1;
    std::vector<TimeRange> windows;
    // The pass as a plain full decode: one reader over the whole track that decodes every frame.
    bool decodeEveryFrame = false;
    // The shortest stretch, in frames, for a reader of its own; 0: chosen from the track's
    // length and the processors.
    std::int64_t stretchFrames = 0;
};

struct ReadPlan {
    std::vector<ReadStretch> stretches; // in timeline order, covering it once
    std::vector<std::size_t> order;     // the order readers take them: the most work first
    unsigned readers = 1;               // stretches read at once
    WantedFrames wanted;                // the frames every stretch delivers
    // The pass decodes only the frames it examines and the windows' (intra-only pictures);
    // otherwise every frame, whatever it examines.
    bool decodesOnlyExamined = false;
};

// The pass over a track: where pictures are decoded from others, every frame is decoded (the
// refinements then need decode nothing); intra-only frames decode on their own, so only the
// examined ones and the windows' are. A track that key frames split is read in stretches of even
// work by readers side by side, as many as the processors and the memory allow; where a second
// reader would not fit, one reader with frame threads reads it all. No stretch for an empty
// timeline.
ReadPlan planPass(const SampleTable& table, const PresentationTimeline& timeline,
                  const PassRequest& request, const ReadBudget& budget);

// Splits the timeline at presented samples decoding may start at (Sample::startsDecoding: full
// sync samples, and with `recoveryPoints` partial sync samples too) into about `wanted`
// stretches of even work, none shorter than `minimumFrames` frames, so that every stretch after
// the first starts on a key frame and decodes without the frames before it. The work of a frame
// is its coded size (pictures with more to decode take longer), plus half the mean size for what
// every picture costs. One stretch for a track with no key frame after its start, none for an
// empty timeline.
std::vector<ReadStretch> planStretches(const SampleTable& table,
                                       const PresentationTimeline& timeline,
                                       std::int64_t minimumFrames, std::int64_t wanted,
                                       bool recoveryPoints = false);

// How the refinements read: how many at once, and the decoder threads of each (each read's
// stretch: planRefinementRead).
struct RefinementReads {
    unsigned slots = 2;
    int decoderThreads = 1;
};

// 3 refinements at once with 4 or more processors, otherwise 2.
unsigned refinementSlots(unsigned processors);

// The refinements share the processors, up to four decoder threads each (frame threads cost
// extra work on a short window), and the memory their pictures take. Where they decode
// intra-only pictures (`decodesFrames`: the pass kept no measures of every frame) they run one per
// processor with a thread each, as far as the memory allows: each holds about two pictures.
RefinementReads planRefinements(const ReadBudget& budget, bool decodesFrames);

// One refinement's read of `range`: a stretch of its own, with `decoderThreads` threads (0: a
// few, as suits a short window of the track: more for intra-only pictures).
ReadStretch planRefinementRead(const TimeRange& range, int decoderThreads,
                               const ReadBudget& budget);

// The samples (decode indexes) a read of `stretch` never hands to a decoder, by the sample table
// alone, for a track that is or is not intra-only: frames it does not want that no frame it
// delivers is decoded from. The reader also leaves out unwanted pictures whose own headers show
// that nothing is decoded from them; those are not listed. Ascending.
std::vector<std::size_t> skippedSamples(const SampleTable& table,
                                        const PresentationTimeline& timeline,
                                        const ReadStretch& stretch, const WantedFrames& wanted,
                                        bool intraOnly);

} // namespace tallvex::media
