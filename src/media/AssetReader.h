#pragma once

#include "core/Error.h"
#include "media/Asset.h"
#include "media/AssetReaderStatus.h"
#include "media/DecodedFrame.h"
#include "media/FourCC.h"
#include "media/FrameSource.h"
#include "media/TimeRange.h"
#include "media/Track.h"

#include <memory>
#include <optional>

namespace tallvex::media {

// Pixel formats a reader output can be asked for. Only their luma plane is delivered: 8-bit,
// full range (0-255) for '420f', video range (16-235) for '420v'.
inline constexpr FourCC kPixelFormat420f = makeFourCC('4', '2', '0', 'f');
inline constexpr FourCC kPixelFormat420v = makeFourCC('4', '2', '0', 'v');

// Decodes one video track of an asset in one pass: the whole track, or only the frames whose
// presentation time lies in a time range. Frames come in presentation order, with presentation
// times equal to the track's sample table, decoded exactly as a plain full decode would (frame
// threads, no skipping).
//
// Set-up: make it, check and add the one track output, optionally
// set a time range, start, then take frames until there are none. A reader serves one pass.
// Range reads seek through the track's sample table to the last full sync sample at or before the
// range (stepping further back when an open GOP would lose frames), and reuse the demuxer and
// decoder the asset kept from earlier reads, so many short reads of one asset cost a seek each.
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
    // track. An invalid or empty range delivers nothing.
    void setTimeRange(const TimeRange& range);
    TimeRange timeRange() const;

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
