#pragma once

#include "core/Error.h"
#include "media/Asset.h"
#include "media/AssetReaderStatus.h"
#include "media/DecodedFrame.h"
#include "media/FourCC.h"
#include "media/FrameSource.h"
#include "media/MediaTime.h"
#include "media/ReadStretch.h"
#include "media/TimeRange.h"
#include "media/Track.h"
#include "media/WantedFrames.h"

#include <memory>
#include <optional>

namespace tallvex::media {

// Pixel formats a reader output can be asked for. Only their luma plane is delivered: 8-bit,
// full range (0-255) for '420f', video range (16-235) for '420v'.
inline constexpr FourCC kPixelFormat420f = makeFourCC('4', '2', '0', 'f');
inline constexpr FourCC kPixelFormat420v = makeFourCC('4', '2', '0', 'v');

// Decodes one video track of an asset in one pass: the whole track, or only the frames whose
// presentation time lies in a time range. Frames come in presentation order, with presentation
// times equal to the track's sample table, each decoded exactly as a plain full decode gives it
// (frame threads, no decoder skipping options) unless the read plan chose cheaper decoder
// options for the stretch.
//
// Set-up: make it, check and add the one track output, optionally set a time range or a stretch
// of a read plan, start, then take frames until there are none. A reader serves one pass.
//
// Range reads seek through the track's sample table to the last full sync sample at or before the
// range (stepping further back when an open GOP would lose frames), and reuse the demuxer and
// decoder the asset kept from earlier reads. They decode only what the range needs: pictures
// before the range that no other picture is decoded from (non-reference pictures, told from the
// stream's own headers) never reach the decoder, and an intra-only track (Track::isIntraOnly)
// decodes exactly the frames of the range; a range that ends where a closed GOP
// starts does not decode its key frame. A read that can read on from where an
// earlier read of the asset stopped (nothing of its range gone by, no more than the rest of the
// key-frame interval before its own to go) does so without seeking, keeping the frames in flight,
// so ranges read in order along a file cost about one pass over it.
//
// What several decoder threads make of damaged data depends on their timing, so a read whose
// decoder reports damage while it decodes with several threads starts over on one thread, from
// its own key frame and with the same packets, and goes on from the first frame it has not
// delivered: it delivers the frames of a read with one thread, the same on every run.
//
// One thread at a time; different readers of one asset may run on different threads.
class AssetReader final : public FrameSource {
public:
    // Never fails: problems with the file surface when reading starts.
    explicit AssetReader(Asset asset);
    ~AssetReader() override;
    AssetReader(const AssetReader&) = delete;
    AssetReader& operator=(const AssetReader&) = delete;

    // Whether addOutput would take this output: a video track of this reader's asset, one of the
    // two pixel formats above, before reading starts, and no output added yet.
    bool canAddOutput(const Track& track, FourCC pixelFormat) const;
    // Adds the output; does nothing when canAddOutput is false.
    void addOutput(const Track& track, FourCC pixelFormat);

    // Limits the pass to [start, end); only before reading starts. The default is the whole
    // track. An invalid or empty range delivers nothing. The same as setting a stretch of that
    // range that is otherwise the default.
    void setTimeRange(const TimeRange& range);
    TimeRange timeRange() const;

    // Carries out one stretch of a read plan (ReadPlan.h); only before reading starts. Its range
    // (as setTimeRange), its decoder threads and options, whether it may go on with a decoder an
    // earlier read of the asset kept, and the frames wanted (the default: every frame).
    //
    // A frame that is not wanted is not decoded when nothing else needs it: in an intra-only
    // track it never reaches the decoder; otherwise it is left out when it is a non-reference
    // picture (told from the stream's own headers), or when no wanted frame is decoded after it
    // in its closed GOP (a full sync sample with no leading pictures starts the next one; the
    // sample table tells). Frames decoded anyway are still delivered, so the frames delivered
    // are every wanted frame and possibly others, each with exactly the time and pixels of a full
    // decode under the stretch's decoder options; a consumer ignores what it does not need. A
    // range read always delivers the first and the last frame of its range, wanted or not.
    void setStretch(const ReadStretch& stretch, WantedFrames wanted = {});

    bool startReading() override;
    AssetReaderStatus status() const override;
    std::optional<Error> error() const override;
    const DecodedFrame* copyNextSampleBuffer() override;
    void cancelReading() override;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tallvex::media
