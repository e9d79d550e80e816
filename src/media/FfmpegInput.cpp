#include "media/FfmpegInput.h"

#include "core/Log.h"
#include "media/DecodeSession.h"
#include "media/FormatInput.h"
#include "media/MediaLimits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace tallvex::media {

namespace {

bool formatNameContains(const AVFormatContext& context, const char* name) {
    return context.iformat != nullptr && context.iformat->name != nullptr &&
           std::strstr(context.iformat->name, name) != nullptr;
}

// FFmpeg's own messages go to our diagnostic log, errors only: a damaged frame is reported to
// the user through the reader's error, and the decoders' chatter would drown everything else.
// What a decoder says of damage is counted for its session too.
extern "C" void forwardFfmpegLog(void* context, int level, const char* format, va_list arguments) {
    if (context != nullptr && *static_cast<const AVClass* const*>(context) == avcodec_get_class()) {
        DecodeSession::noteDecoderMessage(*static_cast<const AVCodecContext*>(context), level,
                                          format);
    }
    if (level > AV_LOG_ERROR) {
        return;
    }
    // A demuxer's error is the sign that it met damage and skipped over it (resynchronised).
    if (context != nullptr &&
        *static_cast<const AVClass* const*>(context) == avformat_get_class()) {
        FormatInput::noteDemuxerError(*static_cast<const AVFormatContext*>(context));
    }
    std::array<char, 1024> line{};
    int printPrefix = 1;
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(context, level, format, copy, line.data(), static_cast<int>(line.size()),
                        &printPrefix);
    va_end(copy);
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (!text.empty()) {
        logLine(LogTopic::media, "ffmpeg: " + text);
    }
}

} // namespace

void setUpFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(forwardFfmpegLog);
        // A damaged header can ask libavformat for a block of gigabytes (a count of entries
        // read from the file); no file this layer accepts needs one larger than this.
        av_max_alloc(static_cast<std::size_t>(kMaxFfmpegBlockBytes));
    });
}

bool formatNameIs(const AVFormatContext& context, std::string_view name) {
    if (context.iformat == nullptr || context.iformat->name == nullptr) {
        return false;
    }
    const std::string_view names = context.iformat->name;
    return names.substr(0, names.find(',')) == name;
}

bool isIsoFamily(const AVFormatContext& context) {
    return formatNameContains(context, "mov");
}

bool needsByteSeeks(const AVFormatContext& context) {
    return formatNameContains(context, "mpegts") || formatNameContains(context, "mpeg");
}

std::optional<std::int64_t> mostCommonStep(std::span<const std::int64_t> sortedTimes) {
    std::map<std::int64_t, std::size_t> steps;
    for (std::size_t i = 1; i < sortedTimes.size(); ++i) {
        if (sortedTimes[i] > sortedTimes[i - 1]) {
            ++steps[sortedTimes[i] - sortedTimes[i - 1]];
        }
    }
    if (steps.empty()) {
        return std::nullopt;
    }
    return std::max_element(steps.begin(), steps.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

StreamTimeline makeStreamTimeline(const AVStream& stream, std::int32_t timescale,
                                  std::int64_t startPts) {
    StreamTimeline timeline;
    timeline.timeBaseNumerator = stream.time_base.num;
    timeline.timeBaseDenominator = stream.time_base.den;
    timeline.timescale = timescale;
    timeline.startPts = startPts;
    return timeline;
}

} // namespace tallvex::media
