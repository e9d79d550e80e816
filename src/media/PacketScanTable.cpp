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
    if (progress) {
        progress(1.0);
    }
    return records;
}

// Presentation timestamps in the stream's time base: the stored ones, else the decode
// timestamps, else the previous one moved on by its duration.
void fillPresentationTimestamps(const std::filesystem::path& file,
                                std::vector<PacketRecord>& records) {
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

    result.table = std::make_shared<const SampleTable>(stream.time_base.den, std::move(samples));
    return result;
}

} // namespace tallvex::media
