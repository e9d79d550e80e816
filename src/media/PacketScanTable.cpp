#include "media/PacketScanTable.h"

#include "core/CancellationError.h"
#include "core/CheckedMath.h"
#include "media/DecodeCounters.h"
#include "media/FfmpegInput.h"
#include "media/FileByteSource.h"
#include "media/FormatInput.h"
#include "media/MediaError.h"
#include "media/MediaLimits.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tallvex::media {

namespace {

struct PacketRecord {
    std::int64_t pts;
    std::int64_t dts;
    std::int64_t duration;
    std::int64_t position;
    std::int64_t size;
    int flags;
};

[[noreturn]] void throwUnusableTimestamps(const std::filesystem::path& file, const char* why) {
    throw makeMediaError(MediaErrorCode::damaged, file, "could not be indexed", why);
}

// Reports the share of the file read in steps of at least a 500th of it, and no more often than
// this: a quick pass would otherwise fill the event stream before its watcher had a look.
constexpr double kProgressStep = 0.002;
constexpr auto kProgressInterval = std::chrono::milliseconds(25);

std::vector<PacketRecord> readPackets(const std::filesystem::path& file, AVFormatContext& context,
                                      int streamIndex, std::stop_token stop,
                                      const ProgressReporter& progress, bool& cutShort) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        context.streams[i]->discard =
            static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    std::vector<PacketRecord> records;
    PacketPtr packet = makePacket();
    const std::int64_t fileSize = context.pb != nullptr ? avio_size(context.pb) : -1;
    double reported = 0.0;
    auto reportedAt = std::chrono::steady_clock::now() - kProgressInterval;
    for (;;) {
        const int result = av_read_frame(&context, packet.get());
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        if (result == AVERROR_EOF) {
            break;
        }
        if (result < 0) {
            // A file cut short ends with whatever error its demuxer meets at the cut; what was
            // read up to there is still a usable table, as it is for the decoder.
            if (!records.empty() && context.pb != nullptr && avio_feof(context.pb)) {
                cutShort = true;
                break;
            }
            throw makeMediaError(MediaErrorCode::damaged, file, "could not be indexed",
                                 "its packets could not be read (" + ffmpegErrorText(result) + ")");
        }
        if (packet->stream_index == streamIndex) {
            if (static_cast<std::int64_t>(records.size()) >= kMaxTrackSamples) {
                throw makeMediaError(MediaErrorCode::unsupported, file, "could not be indexed",
                                     "its video track has more than " +
                                         std::to_string(kMaxTrackSamples) +
                                         " packets, more than this program can index");
            }
            records.push_back(PacketRecord{packet->pts, packet->dts, packet->duration, packet->pos,
                                           packet->size, packet->flags});
        }
        av_packet_unref(packet.get());
        if (progress && fileSize > 0) {
            const double read =
                static_cast<double>(avio_tell(context.pb)) / static_cast<double>(fileSize);
            const auto now = std::chrono::steady_clock::now();
            if (read >= reported + kProgressStep && now - reportedAt >= kProgressInterval) {
                reported = std::min(read, 1.0);
                reportedAt = now;
                progress(reported);
            }
        }
    }
    // An MPEG transport stream is made of packets of one size; a file that ends inside one was
    // cut, and its last picture is cut with it.
    if (!cutShort && !records.empty() && formatNameIs(context, "mpegts") && fileSize > 0 &&
        fileSize % 188 != 0 && fileSize % 192 != 0 && fileSize % 204 != 0) {
        cutShort = true;
        records.pop_back();
    }
    if (progress) {
        progress(1.0);
    }
    return records;
}

// In a stream whose pictures are reordered, where the container stamps only some packets (an
// MPEG program stream stamps the first picture of each of its packets), the unstamped pictures
// are shown at the times no stamped one takes: at a constant rate, the presentation times are a
// regular grid, and decode order keeps the unstamped pictures (the reference pictures, whose
// times rise with their decode order) in the order of their times. Fills them so when every
// unstamped picture has a decode time, the holes of the grid are exactly as many as they are,
// and none would be shown before it is decoded; false otherwise.
bool fillFromGrid(std::vector<PacketRecord>& records) {
    std::vector<std::int64_t> stamped;
    std::size_t unstamped = 0;
    bool reordered = false;
    for (const PacketRecord& record : records) {
        if (record.pts == AV_NOPTS_VALUE) {
            if (record.dts == AV_NOPTS_VALUE) {
                return false; // nothing to tell its place in decode order by
            }
            ++unstamped;
        } else {
            stamped.push_back(record.pts);
            reordered = reordered || (record.dts != AV_NOPTS_VALUE && record.pts != record.dts);
        }
    }
    if (!reordered || unstamped == 0 || stamped.size() < 2) {
        return false;
    }
    std::sort(stamped.begin(), stamped.end());
    if (std::adjacent_find(stamped.begin(), stamped.end()) != stamped.end()) {
        return false;
    }
    // The frame duration: the most common step between stamped times.
    const std::int64_t step = *mostCommonStep(stamped);
    const std::int64_t first = stamped.front();
    std::vector<std::int64_t> holes;
    std::size_t next = 0;
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        const std::int64_t time = first + static_cast<std::int64_t>(slot) * step;
        if (next < stamped.size() && stamped[next] == time) {
            ++next;
        } else {
            holes.push_back(time);
        }
    }
    if (next != stamped.size() || holes.size() != unstamped) {
        return false; // not on one grid: a variable rate, or damage
    }
    // A picture is never shown before it is decoded.
    std::size_t hole = 0;
    for (const PacketRecord& record : records) {
        if (record.pts == AV_NOPTS_VALUE && holes[hole++] < record.dts) {
            return false;
        }
    }
    hole = 0;
    for (PacketRecord& record : records) {
        if (record.pts == AV_NOPTS_VALUE) {
            record.pts = holes[hole++];
        }
    }
    return true;
}

// Presentation timestamps in the stream's time base: the stored ones; else those of the grid
// (fillFromGrid); else the decode timestamps, else the previous one moved on by its duration.
void fillPresentationTimestamps(const std::filesystem::path& file,
                                std::vector<PacketRecord>& records) {
    if (fillFromGrid(records)) {
        return;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        PacketRecord& record = records[i];
        if (record.pts != AV_NOPTS_VALUE) {
            continue;
        }
        if (record.dts != AV_NOPTS_VALUE) {
            record.pts = record.dts;
        } else if (i > 0 && records[i - 1].duration > 0) {
            record.pts = records[i - 1].pts + records[i - 1].duration;
        } else {
            throwUnusableTimestamps(file, "its video packets carry no timestamps");
        }
    }
}

// Key frames that open a group whose leading pictures are decoded from the group before (open
// GOPs of MPEG-2 and MPEG-4, open-GOP H.264 and HEVC): decoding cannot start there, so they are
// recovery points, not full sync samples. Such a key frame is followed in decode order by pictures
// shown before it; without presentation times of their own (AVI), by pictures the demuxer
// stamps, which it does only for those shown in decode order (the B pictures). `stamped` tells,
// in decode order, which packets carried a presentation time from the container.
void markOpenGroupKeys(std::vector<Sample>& samples, const std::vector<bool>& stamped,
                       bool noPresentationTimes) {
    for (std::size_t key = 0; key < samples.size(); ++key) {
        if (!samples[key].fullSync) {
            continue;
        }
        bool open = false;
        if (noPresentationTimes) {
            open = key + 1 < samples.size() && !stamped[key] && stamped[key + 1] &&
                   !samples[key + 1].fullSync;
        } else {
            for (std::size_t i = key + 1; i < samples.size() && !samples[i].fullSync; ++i) {
                if (samples[i].presentationTime < samples[key].presentationTime) {
                    open = true;
                    break;
                }
            }
        }
        if (open && key > 0) {
            samples[key].fullSync = false;
            samples[key].partialSync = true;
        }
    }
}

// The frames missing between the presented samples, counted in the usual spacing of their
// presentation times (the most common step): what a gap of more than one and a half steps leaves
// out. Only for a stream whose demuxer met damage: elsewhere a gap is a variable frame rate.
void countLostFrames(const std::vector<Sample>& samples, PacketScanResult& result) {
    std::vector<std::int64_t> shown;
    for (const Sample& sample : samples) {
        if (sample.presented) {
            shown.push_back(sample.presentationTime);
        }
    }
    std::sort(shown.begin(), shown.end());
    const std::optional<std::int64_t> usual = mostCommonStep(shown);
    if (!usual) {
        return;
    }
    const std::int64_t step = *usual;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const std::int64_t gap = shown[i] - shown[i - 1];
        if (2 * gap > 3 * step) {
            const auto frames = static_cast<std::int64_t>(
                std::llround(static_cast<double>(gap) / static_cast<double>(step)) - 1);
            result.lostFrames += std::max<std::int64_t>(frames, 1);
            if (!result.firstLostTime) {
                result.firstLostTime = shown[i - 1] + step;
            }
        }
    }
}

std::int64_t earliestPresentedPts(const std::vector<PacketRecord>& records) {
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t earliestOfAll = std::numeric_limits<std::int64_t>::max();
    for (const PacketRecord& record : records) {
        earliestOfAll = std::min(earliestOfAll, record.pts);
        if ((record.flags & AV_PKT_FLAG_DISCARD) == 0) {
            earliest = std::min(earliest, record.pts);
        }
    }
    if (records.empty()) {
        return 0;
    }
    return earliest != std::numeric_limits<std::int64_t>::max() ? earliest : earliestOfAll;
}

} // namespace

PacketScanResult scanPacketTable(const std::filesystem::path& file, int streamIndex,
                                 std::optional<std::int64_t> startPts, std::stop_token stop,
                                 const ProgressReporter& progress) {
    return scanPacketTable(std::make_shared<FileByteSource>(file), streamIndex, startPts, stop,
                           progress);
}

PacketScanResult scanPacketTable(std::shared_ptr<FileByteSource> source, int streamIndex,
                                 std::optional<std::int64_t> startPts, std::stop_token stop,
                                 const ProgressReporter& progress) {
    DecodeCounters::addPacketScan();
    const std::filesystem::path file = source->path();
    FormatInput::Options options;
    options.stop = stop;
    FormatInput context = FormatInput::open(std::move(source), std::move(options));
    if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= context->nb_streams) {
        throw makeMediaError(MediaErrorCode::noSuchTrack, file, "could not be indexed",
                             "it has no stream " + std::to_string(streamIndex));
    }
    const AVStream& stream = *context->streams[streamIndex];
    if (stream.time_base.num <= 0 || stream.time_base.den <= 0) {
        throwUnusableTimestamps(file, "its stream has no time base");
    }
    PacketScanResult result;
    std::vector<PacketRecord> records =
        readPackets(file, *context, streamIndex, stop, progress, result.cutShort);
    result.noPresentationTimes =
        std::any_of(records.begin(), records.end(),
                    [](const PacketRecord& r) { return r.pts == AV_NOPTS_VALUE; }) &&
        std::all_of(records.begin(), records.end(), [](const PacketRecord& r) {
            return r.pts == AV_NOPTS_VALUE || r.pts == r.dts;
        });
    std::vector<bool> stamped(records.size());
    std::transform(records.begin(), records.end(), stamped.begin(),
                   [](const PacketRecord& r) { return r.pts != AV_NOPTS_VALUE; });
    fillPresentationTimestamps(file, records);

    result.startPts = startPts.value_or(earliestPresentedPts(records));
    const StreamTimeline timeline =
        makeStreamTimeline(stream, stream.time_base.den, result.startPts);

    std::vector<Sample> samples(records.size());
    bool allHaveDts = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PacketRecord& record = records[i];
        Sample& sample = samples[i];
        const auto presentation = timeline.toTrack(record.pts);
        if (!presentation) {
            throwUnusableTimestamps(file, "its timestamps are out of range");
        }
        sample.presentationTime = *presentation;
        if (record.dts != AV_NOPTS_VALUE) {
            const auto decode = timeline.toTrack(record.dts);
            if (!decode) {
                throwUnusableTimestamps(file, "its timestamps are out of range");
            }
            sample.decodeTime = *decode;
        } else {
            allHaveDts = false;
        }
        sample.fileOffset = record.position;
        sample.size = record.size;
        sample.fullSync = (record.flags & AV_PKT_FLAG_KEY) != 0;
        sample.droppable = (record.flags & AV_PKT_FLAG_DISPOSABLE) != 0;
        sample.presented = (record.flags & AV_PKT_FLAG_DISCARD) == 0;
    }

    if (!allHaveDts) {
        // Decode times from the presentation times: the i-th smallest presentation time is a
        // valid decode time of the i-th sample once moved back by the largest reorder delay.
        std::vector<std::int64_t> sorted(samples.size());
        std::transform(samples.begin(), samples.end(), sorted.begin(),
                       [](const Sample& sample) { return sample.presentationTime; });
        std::sort(sorted.begin(), sorted.end());
        std::int64_t delay = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto lead = checkedSub(sorted[i], samples[i].presentationTime);
            if (!lead) {
                throwUnusableTimestamps(file, "its timestamps are out of range");
            }
            delay = std::max(delay, *lead);
        }
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto decode = checkedSub(sorted[i], delay);
            if (!decode) {
                throwUnusableTimestamps(file, "its timestamps are out of range");
            }
            samples[i].decodeTime = *decode;
        }
    }

    // Durations: the packet's own where the container stores one, else the distance to the
    // next decode time (the last sample repeats the one before it).
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int64_t duration = 0;
        if (records[i].duration > 0) {
            // The timescale is the time base denominator, so a tick is numerator units.
            duration = checkedMul(records[i].duration, timeline.timeBaseNumerator).value_or(0);
        } else if (i + 1 < samples.size()) {
            duration = checkedSub(samples[i + 1].decodeTime, samples[i].decodeTime).value_or(0);
        } else if (i > 0) {
            duration = samples[i - 1].duration;
        }
        samples[i].duration = std::max<std::int64_t>(duration, 0);
    }

    markOpenGroupKeys(samples, stamped, result.noPresentationTimes);
    if (context.demuxerErrors() > 0) {
        countLostFrames(samples, result);
    }
    // An MXF file that lost its index gives its packets no presentation times and cannot be
    // searched by time either (the demuxer guesses a byte position from the bit rate): its
    // frames are reached by decoding from its start, where nothing depends on an earlier frame.
    if (result.noPresentationTimes && formatNameIs(*context, "mxf")) {
        for (std::size_t i = 1; i < samples.size(); ++i) {
            samples[i].fullSync = false;
        }
    }
    result.table = std::make_shared<const SampleTable>(stream.time_base.den, std::move(samples));
    return result;
}

} // namespace tallvex::media
