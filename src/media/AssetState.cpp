#include "media/AssetState.h"

#include "core/CancellationError.h"
#include "core/CheckedMath.h"
#include "core/Log.h"
#include "media/CodecProperties.h"
#include "media/DecodeCounters.h"
#include "media/DecodeSession.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegInput.h"
#include "media/FileByteSource.h"
#include "media/FormatInput.h"
#include "media/IntraOnly.h"
#include "media/IsoBmffMovie.h"
#include "media/MediaError.h"
#include "media/NonReferencePictures.h"
#include "media/PacketScanTable.h"
#include "media/TimelineBounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tallvex::media {

namespace {

// A reader keeps at most this many idle sessions per track: enough for the two or three
// refinements that read one asset at once, without holding decoder memory for more.
constexpr std::size_t kMaxIdleSessionsPerTrack = 3;

constexpr FourCC kTimecodeCode = makeFourCC('t', 'm', 'c', 'd');

MediaType mediaTypeOfHandler(FourCC handler) {
    switch (handler) {
    case makeFourCC('v', 'i', 'd', 'e'):
        return MediaType::video;
    case makeFourCC('s', 'o', 'u', 'n'):
        return MediaType::audio;
    case kTimecodeCode:
        return MediaType::timecode;
    default:
        return MediaType::other;
    }
}

// libavformat's codec tags keep the first character in the lowest byte.
FourCC fourCCOfCodecTag(std::uint32_t tag) {
    return makeFourCC(static_cast<char>(tag & 0xff), static_cast<char>((tag >> 8) & 0xff),
                      static_cast<char>((tag >> 16) & 0xff), static_cast<char>(tag >> 24));
}

// The sample entry code QuickTime would give the same bitstream, for containers that store no
// code of their own (Matroska, MPEG-TS) or store the wrong kind (AVI's 'H264', 'MJPG').
FourCC fourCCOfCodec(const AVCodecParameters& parameters) {
    switch (parameters.codec_id) {
    case AV_CODEC_ID_H264:
        return makeFourCC('a', 'v', 'c', '1');
    case AV_CODEC_ID_HEVC:
        return makeFourCC('h', 'v', 'c', '1');
    case AV_CODEC_ID_MJPEG:
        return makeFourCC('j', 'p', 'e', 'g');
    case AV_CODEC_ID_DVVIDEO:
        return makeFourCC('d', 'v', 'c', ' ');
    case AV_CODEC_ID_MPEG4:
        return makeFourCC('m', 'p', '4', 'v');
    case AV_CODEC_ID_MPEG2VIDEO:
        return makeFourCC('m', 'p', '2', 'v');
    case AV_CODEC_ID_MPEG1VIDEO:
        return makeFourCC('m', 'p', '1', 'v');
    case AV_CODEC_ID_VP9:
        return makeFourCC('v', 'p', '0', '9');
    case AV_CODEC_ID_AV1:
        return makeFourCC('a', 'v', '0', '1');
    case AV_CODEC_ID_AAC:
        return makeFourCC('a', 'a', 'c', ' ');
    case AV_CODEC_ID_PRORES:
        switch (parameters.profile) {
        case FF_PROFILE_PRORES_PROXY:
            return makeFourCC('a', 'p', 'c', 'o');
        case FF_PROFILE_PRORES_LT:
            return makeFourCC('a', 'p', 'c', 's');
        case FF_PROFILE_PRORES_HQ:
            return makeFourCC('a', 'p', 'c', 'h');
        case FF_PROFILE_PRORES_4444:
            return makeFourCC('a', 'p', '4', 'h');
        case FF_PROFILE_PRORES_XQ:
            return makeFourCC('a', 'p', '4', 'x');
        default:
            return makeFourCC('a', 'p', 'c', 'n');
        }
    default:
        return parameters.codec_tag != 0 ? fourCCOfCodecTag(parameters.codec_tag) : 0;
    }
}

MediaType mediaTypeOfStream(const AVStream& stream) {
    if (stream.codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd')) {
        return MediaType::timecode;
    }
    switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // Cover art is a picture, not a video track.
        return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ? MediaType::other
                                                                       : MediaType::video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::audio;
    default:
        return MediaType::other;
    }
}

} // namespace

std::shared_ptr<AssetState> AssetState::open(const std::filesystem::path& path,
                                             std::stop_token stop) {
    DecodeCounters::addAssetOpened();
    auto state = std::make_shared<AssetState>();
    state->m_path = path;
    state->m_file = std::make_shared<FileByteSource>(path);
    if (state->m_file->size() == 0) {
        throw makeMediaError(MediaErrorCode::empty, path, "could not be opened", "it is empty");
    }
    if (std::optional<IsoBmffMovie> movie = IsoBmffMovie::parse(*state->m_file, stop)) {
        state->openIso(std::make_unique<IsoBmffMovie>(std::move(*movie)));
    } else {
        state->openWithDemuxer(stop);
    }
    state->m_tables.resize(state->m_tracks.size());
    state->m_idleSessions.resize(state->m_tracks.size());
    return state;
}

AssetState::~AssetState() = default;

void AssetState::openIso(std::unique_ptr<IsoBmffMovie> movie) {
    m_movie = std::move(movie);
    std::int64_t longestTrack = 0;
    for (const IsoTrackInfo& info : m_movie->tracks()) {
        TrackProperties track;
        track.mediaType = mediaTypeOfHandler(info.handler);
        track.trackId = info.trackId;
        track.timescale = info.mediaTimescale;
        // Only pictures have a frame rate: the packets of sound or timecode per second are none.
        const bool pictures = track.mediaType == MediaType::video;
        if (pictures && info.sampleCount > 0 && info.sampleDeltaSum > 0) {
            track.nominalFrameRate =
                static_cast<float>(static_cast<double>(info.sampleCount) * info.mediaTimescale /
                                   static_cast<double>(info.sampleDeltaSum));
        }
        track.minFrameDuration = pictures && info.minSampleDelta > 0 && info.mediaTimescale > 0
                                     ? MediaTime::make(info.minSampleDelta, info.mediaTimescale)
                                     : MediaTime::invalid();
        track.mediaSubType = info.sampleEntryCode;
        track.codecIntraOnly = codecIsIntraOnly(info.sampleEntryCode);
        if (track.mediaType == MediaType::timecode && info.timecodeFlags) {
            track.timecodeIsDropFrame = (*info.timecodeFlags & 1u) != 0;
            track.timecodeFramesPerSecond = info.timecodeFramesPerSecond;
        }
        track.width = info.width;
        track.height = info.height;
        track.trakOffset = info.trakOffset;
        track.startPts = 0; // the demuxer maps the edit list onto the asset's timeline itself
        if (info.mediaTimescale > 0) {
            longestTrack =
                std::max(longestTrack, MediaTime::make(info.sampleDeltaSum, info.mediaTimescale)
                                           .convertScale(1'000'000)
                                           .value);
        }
        m_tracks.push_back(track);
    }
    if (m_movie->movieTimescale() > 0 && m_movie->movieDuration() > 0) {
        m_duration = MediaTime::make(m_movie->movieDuration(), m_movie->movieTimescale());
    } else {
        // Fragmented files made for streaming leave the movie duration at 0.
        m_duration = MediaTime::make(longestTrack, 1'000'000);
    }
}

namespace {

// How long the container says the stream is, in units of its time base denominator: the longest
// of its own duration field (AVI, MXF), the frame count of its header at its frame rate (AVI,
// whose duration field follows its index), and the DURATION tag Matroska writers put on each
// track. None of them is estimated from the packets, so a file cut short still tells its full
// length.
std::optional<std::int64_t> declaredStreamLength(const AVStream& stream) {
    std::optional<std::int64_t> length;
    auto consider = [&length](std::optional<std::int64_t> candidate) {
        if (candidate && *candidate > 0 && (!length || *candidate > *length)) {
            length = candidate;
        }
    };
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        consider(checkedMul(stream.duration, std::int64_t{stream.time_base.num}));
    }
    const AVRational rate = stream.avg_frame_rate;
    if (stream.nb_frames > 0 && rate.num > 0 && rate.den > 0) {
        // frames / rate seconds, in 1/den units
        const double units =
            static_cast<double>(stream.nb_frames) * rate.den / rate.num * stream.time_base.den;
        if (units < 9.0e18) {
            consider(static_cast<std::int64_t>(std::llround(units)));
        }
    }
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    unsigned hours = 0;
    unsigned minutes = 0;
    double seconds = 0.0;
    if (tag != nullptr && std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) == 3 &&
        minutes < 60 && seconds >= 0.0 && seconds < 60.0 && hours <= 1000) {
        const double total = hours * 3600.0 + minutes * 60.0 + seconds;
        consider(static_cast<std::int64_t>(std::llround(total * stream.time_base.den)));
    }
    return length;
}

// The usual distance between the presentation times of the stream's first packets (the most
// common one), in its time base; none when they are too few or carry no times. Reads up to
// kSpacingPackets packets of the stream, most of them still buffered from the stream probe.
std::optional<std::int64_t> measuredFrameSpacing(AVFormatContext& context, int streamIndex) {
    constexpr int kSpacingPackets = 48;
    constexpr int kMostPacketsRead = 4096; // of all streams, for a video stream that is rare
    PacketPtr packet = makePacket();
    std::vector<std::int64_t> times;
    for (int read = 0; read < kMostPacketsRead && static_cast<int>(times.size()) < kSpacingPackets;
         ++read) {
        if (av_read_frame(&context, packet.get()) < 0) {
            break;
        }
        const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == streamIndex && time != AV_NOPTS_VALUE) {
            times.push_back(time);
        }
        av_packet_unref(packet.get());
    }
    if (times.size() < 8) {
        return std::nullopt;
    }
    std::sort(times.begin(), times.end());
    return mostCommonStep(times);
}

// The rate the container states (its average frame rate), unless its frames say otherwise: a
// container that states none, or a rate faster than its frames come (a Matroska default
// duration that lies, a field rate for frames), gets the rate its frames' times show, and the
// stated one is kept for a warning. A stated rate slower than the frames is a variable rate's
// average, and stays.
void setFrameRate(TrackProperties& track, const AVStream& stream, AVFormatContext& context,
                  int streamIndex) {
    constexpr double kSlack = 0.9;
    const AVRational rate = stream.avg_frame_rate;
    const bool stated = rate.num > 0 && rate.den > 0;
    const std::optional<std::int64_t> spacing = measuredFrameSpacing(context, streamIndex);
    const AVRational base = stream.time_base;
    if (spacing && base.num > 0 && base.den > 0) {
        const double measuredSeconds = static_cast<double>(*spacing) * base.num / base.den;
        const double statedSeconds = stated ? static_cast<double>(rate.den) / rate.num : 0.0;
        if (!stated || statedSeconds < kSlack * measuredSeconds) {
            if (stated) {
                track.statedFrameRate = static_cast<float>(1.0 / statedSeconds);
            }
            track.nominalFrameRate = static_cast<float>(1.0 / measuredSeconds);
            track.minFrameDuration = MediaTime::make(*spacing * base.num, base.den);
            return;
        }
    }
    if (stated) {
        track.nominalFrameRate = static_cast<float>(static_cast<double>(rate.num) / rate.den);
        track.minFrameDuration = MediaTime::make(rate.den, rate.num);
    }
}

} // namespace

void AssetState::openWithDemuxer(std::stop_token stop) {
    FormatInput::Options options;
    options.stop = stop;
    FormatInput context = FormatInput::open(m_file, std::move(options));
    if (context->nb_streams == 0) {
        throw makeMediaError(MediaErrorCode::notMedia, m_path, "could not be opened",
                             "it lists no video or sound (its header may be damaged)");
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& stream = *context->streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        TrackProperties track;
        track.mediaType = mediaTypeOfStream(stream);
        track.trackId = static_cast<std::uint32_t>(stream.id);
        track.streamIndex = static_cast<int>(i);
        track.timescale = stream.time_base.den;
        if (track.mediaType == MediaType::video) {
            setFrameRate(track, stream, *context, static_cast<int>(i));
        }
        track.mediaSubType = fourCCOfCodec(parameters);
        track.codecIntraOnly = codecIdIsIntraOnly(parameters.codec_id);
        if (track.mediaType == MediaType::timecode && parameters.extradata != nullptr &&
            parameters.extradata_size >= 8) {
            // The timecode sample description's flags follow its reserved word.
            track.timecodeIsDropFrame = (AV_RB32(parameters.extradata + 4) & 1u) != 0;
        }
        track.width = parameters.width;
        track.height = parameters.height;
        if (stream.start_time != AV_NOPTS_VALUE) {
            track.startPts = stream.start_time;
        }
        track.declaredLength = declaredStreamLength(stream);
        m_tracks.push_back(track);
    }
    m_duration = context->duration != AV_NOPTS_VALUE && context->duration > 0
                     ? MediaTime::make(context->duration, AV_TIME_BASE)
                     : MediaTime::indefinite();
}

std::shared_ptr<const SampleTable> AssetState::sampleTable(std::size_t index, std::stop_token stop,
                                                           const ProgressReporter& progress) {
    const TrackProperties& properties = m_tracks.at(index);
    std::lock_guard lock(m_tableMutex);
    TableSlot& slot = m_tables[index];
    if (!slot.built) {
        try {
            std::optional<MediaTime> stated;
            if (m_movie) {
                slot.table = m_movie->sampleTable(index, stop);
                // A fragmented movie's length is what its fragments add up to, not a statement.
                if (!m_movie->isFragmented() && m_movie->movieTimescale() > 0 &&
                    m_movie->movieDuration() > 0) {
                    stated = MediaTime::make(m_movie->movieDuration(), m_movie->movieTimescale());
                }
            } else {
                PacketScanResult scan = scanPacketTable(m_file, properties.streamIndex,
                                                        properties.startPts, stop, progress);
                slot.table = std::move(scan.table);
                slot.scannedStartPts = scan.startPts;
                slot.cutShort = scan.cutShort;
                slot.noPresentationTimes = scan.noPresentationTimes;
                slot.lostFrames = scan.lostFrames;
                slot.firstLostTime = scan.firstLostTime;
                if (properties.declaredLength && properties.timescale > 0) {
                    stated = MediaTime::make(*properties.declaredLength, properties.timescale);
                }
            }
            if (slot.table && properties.mediaType == MediaType::video) {
                checkTimelineBounds(*slot.table, stated, m_path);
                slot.table = withTrueSyncFlags(index, std::move(slot.table));
                slot.timeline = std::make_shared<const PresentationTimeline>(*slot.table);
            }
        } catch (const CancellationError&) {
            throw; // not the table's fault: the next caller tries again
        } catch (const Error& error) {
            slot.error = error;
        }
        slot.built = true;
    }
    if (slot.error) {
        throw *slot.error;
    }
    return slot.table;
}

std::shared_ptr<const SampleTable>
AssetState::withTrueSyncFlags(std::size_t index, std::shared_ptr<const SampleTable> table) {
    // A few pictures spread over the track tell; a picture larger than this is left unread.
    constexpr std::size_t kPicturesLookedAt = 16;
    constexpr std::int64_t kLargestPictureRead = std::int64_t{1} << 20;
    const TrackProperties& properties = m_tracks.at(index);
    if (!table->everySampleIsFullSync() || table->size() < 3 || properties.codecIntraOnly) {
        return table;
    }
    // The pictures' own headers need the stream's description (how its units are delimited).
    DecodeSession::StreamChoice choice = streamChoice(index);
    FormatInput::Options options;
    options.hiddenBoxOffsets = choice.hiddenBoxOffsets;
    std::optional<NonReferencePictures> headers;
    try {
        const FormatInput input = FormatInput::open(m_file, options);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream& stream = *input->streams[i];
            if (choice.byTrackId ? stream.id == static_cast<int>(choice.trackId)
                                 : static_cast<int>(i) == choice.streamIndex) {
                headers = NonReferencePictures::forStream(*stream.codecpar);
                break;
            }
        }
    } catch (const Error&) {
        return table; // the decode sessions will say what is wrong
    }
    if (!headers) {
        return table;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t n = 1; n <= kPicturesLookedAt; ++n) {
        const Sample& sample = table->sample(n * (table->size() - 1) / kPicturesLookedAt);
        if (sample.fileOffset < 0 || sample.size <= 0 || sample.size > kLargestPictureRead ||
            sample.fileOffset > m_file->size() - sample.size) {
            continue;
        }
        bytes.resize(static_cast<std::size_t>(sample.size));
        try {
            m_file->read(sample.fileOffset, bytes);
        } catch (const Error&) {
            continue;
        }
        if (headers->isPredicted(bytes)) {
            // The container calls every picture a key frame, and this one is decoded from
            // others: the flags say nothing, and decoding may only start at the first picture.
            logLine(LogTopic::media,
                    "⚠️ " + m_path.filename().string() +
                        ": its container marks every picture as a key frame, but they are not; "
                        "it is decoded from its start");
            std::vector<Sample> samples = table->samples();
            for (std::size_t i = 1; i < samples.size(); ++i) {
                samples[i].fullSync = false;
            }
            return std::make_shared<const SampleTable>(table->timescale(), std::move(samples));
        }
    }
    return table;
}

std::int64_t AssetState::fileSize() const {
    return m_file->size();
}

bool AssetState::indexCutShort(std::size_t index) {
    sampleTable(index);
    if (m_movie) {
        return m_movie->fragmentCutShort();
    }
    std::lock_guard lock(m_tableMutex);
    return m_tables.at(index).cutShort;
}

std::pair<std::int64_t, std::optional<std::int64_t>> AssetState::lostFrames(std::size_t index) {
    sampleTable(index);
    std::lock_guard lock(m_tableMutex);
    const TableSlot& slot = m_tables.at(index);
    return {slot.lostFrames, slot.firstLostTime};
}

bool AssetState::stampsInOutputOrder(std::size_t index) {
    sampleTable(index);
    std::lock_guard lock(m_tableMutex);
    return m_tables.at(index).noPresentationTimes;
}

bool AssetState::needsPacketScan(std::size_t index) {
    std::lock_guard lock(m_tableMutex);
    return !m_movie && !m_tables.at(index).built;
}

std::shared_ptr<const PresentationTimeline> AssetState::timeline(std::size_t index) {
    sampleTable(index);
    std::lock_guard lock(m_tableMutex);
    return m_tables.at(index).timeline;
}

std::shared_ptr<const SampleTable> AssetState::availableSampleTable(std::size_t index) {
    {
        std::lock_guard lock(m_tableMutex);
        const TableSlot& slot = m_tables.at(index);
        if (slot.built || !m_movie) {
            return slot.table; // null when it failed or was never built
        }
    }
    try {
        return sampleTable(index);
    } catch (const Error&) {
        return nullptr;
    }
}

std::int64_t AssetState::startPts(std::size_t index) {
    if (const auto known = m_tracks.at(index).startPts) {
        return *known;
    }
    sampleTable(index);
    std::lock_guard lock(m_tableMutex);
    return m_tables[index].scannedStartPts.value_or(0);
}

std::optional<TimecodeSample> AssetState::firstTimecode(std::size_t index) {
    const TrackProperties& properties = m_tracks.at(index);
    if (!m_movie || properties.mediaType != MediaType::timecode ||
        !properties.timecodeIsDropFrame || !properties.timecodeFramesPerSecond) {
        return std::nullopt;
    }
    const std::shared_ptr<const SampleTable> table = availableSampleTable(index);
    if (!table || table->empty()) {
        return std::nullopt;
    }
    const Sample& first = table->sample(0);
    if (first.fileOffset < 0 || first.size < 4) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> bytes{};
    try {
        m_file->read(first.fileOffset, bytes);
    } catch (const Error&) {
        return std::nullopt; // a file that changed or went away since it was opened
    }
    TimecodeSample timecode;
    timecode.frameNumber = AV_RB32(bytes.data()); // an unsigned big-endian counter
    timecode.framesPerSecond = *properties.timecodeFramesPerSecond;
    timecode.dropFrame = *properties.timecodeIsDropFrame;
    return timecode;
}

std::unique_ptr<DecodeSession>
AssetState::takeSession(std::size_t index, bool fresh,
                        const std::function<bool(const DecodeSession&)>& preferred, int threadCount,
                        const DecodeOptions& options) {
    {
        std::lock_guard lock(m_sessionMutex);
        auto& idle = m_idleSessions.at(index);
        auto fits = [&](const DecodeSession& session) {
            return session.threadCount() == threadCount && session.decodeOptions() == options;
        };
        auto usable = idle.end();
        if (preferred) {
            usable = std::find_if(idle.begin(), idle.end(), [&](const auto& session) {
                return fits(*session) && preferred(*session);
            });
        }
        if (usable == idle.end()) {
            usable = std::find_if(idle.begin(), idle.end(), [&](const auto& session) {
                return fits(*session) && (!fresh || session->isAtStart());
            });
        }
        if (usable != idle.end()) {
            std::unique_ptr<DecodeSession> session = std::move(*usable);
            idle.erase(usable);
            return session;
        }
    }
    DecodeSession::StreamChoice choice = streamChoice(index);
    {
        std::lock_guard lock(m_tableMutex);
        choice.stampInOutputOrder = m_tables.at(index).noPresentationTimes;
    }
    return std::make_unique<DecodeSession>(m_file, choice, threadCount, options);
}

DecodeSession::StreamChoice AssetState::streamChoice(std::size_t index) const {
    const TrackProperties& properties = m_tracks.at(index);
    DecodeSession::StreamChoice choice;
    choice.byTrackId = isIsoFamily();
    choice.trackId = properties.trackId;
    choice.streamIndex = properties.streamIndex;
    if (isIsoFamily()) {
        // The demuxer of a session indexes only the track it decodes: the others are hidden
        // from it, so that each session costs what one track's index costs.
        for (const TrackProperties& other : m_tracks) {
            if (&other != &properties && other.trakOffset >= 0) {
                choice.hiddenBoxOffsets.push_back(other.trakOffset);
            }
        }
    }
    return choice;
}

void AssetState::returnSession(std::size_t index, std::unique_ptr<DecodeSession> session) {
    if (!session) {
        return;
    }
    session->setPacketFilter({}); // it refers to the reader that is done with the session
    if (!session->position().known || session->inputEnded()) {
        session->resetDecoder();
    }
    std::unique_ptr<DecodeSession> closing; // closed after the lock is released
    std::lock_guard lock(m_sessionMutex);
    auto& idle = m_idleSessions.at(index);
    if (idle.size() >= kMaxIdleSessionsPerTrack) {
        closing = std::move(idle.front()); // the one idle longest
        idle.erase(idle.begin());
    }
    idle.push_back(std::move(session));
}

} // namespace tallvex::media
