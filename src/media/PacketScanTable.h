#pragma once

#include "core/ProgressPhase.h"
#include "media/SampleTable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace tallvex::media {

class FileByteSource;

// The sample table of one stream of a container without a sample table of its own (Matroska,
// MPEG-TS, AVI, MXF), built from one pass over its packets without decoding any of them.
//
// - Timescale: the stream's time base denominator, so every packet timestamp is exact.
// - Presentation times: the packets' presentation timestamps (their decode timestamps where a
//   container stores no other, as AVI does) minus `startPts`, so the first presented frame sits
//   at 0 on the asset's timeline whatever the container clock says. When `startPts` is not
//   given, the earliest presented timestamp of the pass is used. An AVI with B-frames therefore
//   gets decode-order times: its packets do not say in which order their frames are shown.
// - Decode times: the packets' decode timestamps; where the container gives none (Matroska),
//   the sorted presentation times moved back by the largest reordering delay, which keeps them
//   increasing and never after the presentation times.
// - fullSync from the packets' key flag, droppable from their disposable flag, presented =
//   not marked to be discarded, partialSync never (packets cannot tell it), fileOffset and size
//   from the packets (MPEG-TS seeks need the positions).
struct PacketScanResult {
    std::shared_ptr<const SampleTable> table;
    std::int64_t startPts = 0; // in the stream's time base
    // The pass ended at an error where the file ends: the file is cut short.
    bool cutShort = false;
    // No packet carries a presentation time other than its decode time, and some carry none:
    // the presentation times are the decode times, and the frames' order is the decoder's.
    bool noPresentationTimes = false;
    // Frames the demuxer lost to damage it read past (it reported errors): the gaps their
    // absence leaves in the presentation times, in frames of the track's usual spacing, and where
    // the first gap begins (a presentation time on the asset's timeline, in the timescale).
    std::int64_t lostFrames = 0;
    std::optional<std::int64_t> firstLostTime;
};

// Scans stream `streamIndex` of `file` (indexes as libavformat numbers streams), reporting the
// share of the file's bytes read so far (0 to 1) as it goes. Throws a Media error naming the file
// when it cannot be opened or read, or when its timestamps are unusable; CancellationError as
// soon as `stop` is requested, also while libavformat waits for the file.
// A stream with more than kMaxTrackSamples packets is refused (an unsupported-file error).
PacketScanResult scanPacketTable(std::shared_ptr<FileByteSource> file, int streamIndex,
                                 std::optional<std::int64_t> startPts, std::stop_token stop = {},
                                 const ProgressReporter& progress = {});
// The same on a file opened for this scan alone.
PacketScanResult scanPacketTable(const std::filesystem::path& file, int streamIndex,
                                 std::optional<std::int64_t> startPts, std::stop_token stop = {},
                                 const ProgressReporter& progress = {});

} // namespace tallvex::media
