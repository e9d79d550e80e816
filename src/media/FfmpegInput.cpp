#include "media/FfmpegInput.h"

#include "media/MediaError.h"

#include "core/CancellationError.h"
#include "core/Log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <array>
#include <cstdarg>
#include <cstring>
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
extern "C" void forwardFfmpegLog(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) {
        return;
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
        logLine("ffmpeg: " + text);
    }
}

extern "C" int interruptWhenStopped(void* opaque) {
    return static_cast<const std::stop_token*>(opaque)->stop_requested() ? 1 : 0;
}

void routeFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forwardFfmpegLog); });
}

} // namespace

FormatContextPtr openFormatInput(const std::filesystem::path& file,
                                 const std::stop_token* interrupt) {
    routeFfmpegLog();
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        throw makeMediaError(MediaErrorCode::unreadable, file, "could not be opened",
                             "there is not enough memory");
    }
    if (interrupt != nullptr) {
        raw->interrupt_callback.callback = interruptWhenStopped;
        raw->interrupt_callback.opaque = const_cast<std::stop_token*>(interrupt);
    }
    // On failure libavformat frees the context itself.
    int result = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
    if (interrupt != nullptr && interrupt->stop_requested()) {
        FormatContextPtr opened(raw); // null when the open failed
        throw CancellationError();
    }
    if (result < 0) {
        if (result == AVERROR_INVALIDDATA) {
            throw makeMediaError(MediaErrorCode::notMedia, file, "could not be opened",
                                 "it is not a movie file in a format this program can read");
        }
        if (result == AVERROR(ENOENT)) {
            throw makeMediaError(MediaErrorCode::missing, file, "could not be opened",
                                 "there is no such file");
        }
        throw makeMediaError(MediaErrorCode::unreadable, file, "could not be opened",
                             ffmpegErrorText(result));
    }
    FormatContextPtr context(raw);
    if (!isIsoFamily(*context)) {
        result = avformat_find_stream_info(context.get(), nullptr);
        if (interrupt != nullptr && interrupt->stop_requested()) {
            throw CancellationError();
        }
        if (result < 0) {
            throw makeMediaError(MediaErrorCode::damaged, file, "could not be opened",
                                 "its streams could not be read (" + ffmpegErrorText(result) + ")");
        }
    }
    return context;
}

bool isIsoFamily(const AVFormatContext& context) {
    return formatNameContains(context, "mov");
}

bool needsByteSeeks(const AVFormatContext& context) {
    return formatNameContains(context, "mpegts") || formatNameContains(context, "mpeg");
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
