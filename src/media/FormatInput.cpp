#include "media/FormatInput.h"

#include "media/FfmpegInput.h"
#include "media/FileByteSource.h"
#include "media/MediaError.h"

#include "core/CancellationError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tallvex::media {

namespace {

// Large enough that the demuxers' many small reads of one region cost one read of the file.
constexpr int kIoBufferBytes = 64 * 1024;

constexpr std::array<std::uint8_t, 4> kFreeType = {'f', 'r', 'e', 'e'};

} // namespace

struct FormatInput::Io {
    std::shared_ptr<FileByteSource> file;
    std::stop_token stop;
    std::vector<std::int64_t> hiddenBoxes; // sorted offsets of box headers
    std::int64_t position = 0;
    bool refusedFurtherFile = false;
    bool reachedEnd = false; // a read asked for bytes beyond the end of the file
    // Errors the demuxer reported; written by the thread that uses the context, read by it too.
    std::atomic<int> demuxerErrors{0};

    // The bytes at [offset, offset + out.size()) as the demuxer is to see them.
    void hide(std::int64_t offset, std::span<std::uint8_t> out) const {
        const std::int64_t end = offset + static_cast<std::int64_t>(out.size());
        // A box's type lies 4 to 8 bytes after its start; only boxes starting before `end`
        // and less than 8 bytes before `offset` can overlap.
        auto it = std::lower_bound(hiddenBoxes.begin(), hiddenBoxes.end(), offset - 7);
        for (; it != hiddenBoxes.end() && *it + 4 < end; ++it) {
            for (std::int64_t i = 0; i < 4; ++i) {
                const std::int64_t at = *it + 4 + i;
                if (at >= offset && at < end) {
                    out[static_cast<std::size_t>(at - offset)] = kFreeType[i];
                }
            }
        }
    }
};

namespace {

extern "C" int readFromFile(void* opaque, std::uint8_t* buffer, int size) {
    auto& io = *static_cast<FormatInput::Io*>(opaque);
    if (io.stop.stop_requested()) {
        return AVERROR_EXIT;
    }
    const std::int64_t left = io.file->size() - io.position;
    if (left <= 0 || size <= 0) {
        io.reachedEnd = io.reachedEnd || left <= 0;
        return AVERROR_EOF;
    }
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size, left));
    const std::span<std::uint8_t> out(buffer, length);
    try {
        io.file->read(io.position, out);
    } catch (const std::exception&) {
        return AVERROR(EIO); // a file that became shorter or unreadable since it was opened
    }
    io.hide(io.position, out);
    io.position += static_cast<std::int64_t>(length);
    return static_cast<int>(length);
}

extern "C" std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    auto& io = *static_cast<FormatInput::Io*>(opaque);
    const std::int64_t size = io.file->size();
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = io.position + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0) {
        return AVERROR(EINVAL);
    }
    io.position = target;
    return target;
}

extern "C" int interruptWhenStopped(void* opaque) {
    return static_cast<const FormatInput::Io*>(opaque)->stop.stop_requested() ? 1 : 0;
}

// Demuxers that would read other files (playlists, concatenation lists, image sequences,
// references to media elsewhere) get none: the user chose one file.
extern "C" int refuseFurtherFiles(AVFormatContext* context, AVIOContext**, const char*, int,
                                  AVDictionary**) {
    // Nested contexts of a demuxer share the opaque field of the one we opened.
    if (context != nullptr && context->opaque != nullptr) {
        static_cast<FormatInput::Io*>(context->opaque)->refusedFurtherFile = true;
    }
    return AVERROR(EPERM);
}

// The containers a picture reference comes in, by libavformat's demuxer names. Any other demuxer
// is refused before it reads a byte of its own: among the others are those that open network
// connections (session descriptions, RTSP), read other files (playlists, concatenation lists,
// image sequences) or take still pictures, text or sound for a video.
constexpr std::array<std::string_view, 11> kVideoDemuxers = {
    "mov", "matroska", "avi", "mxf", "mpegts", "mpeg", "mpegvideo", "dv", "ogg", "asf", "flv",
};

// Demuxers of files that stand for streams or files elsewhere, with what the file is, in words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kReferenceDemuxers = {{
    {"sdp", "a session description (SDP) of a network stream"},
    {"rtsp", "a description of a network stream (RTSP)"},
    {"rtp", "a description of a network stream (RTP)"},
    {"sap", "an announcement of a network stream (SAP)"},
    {"hls", "a playlist of other files (HLS)"},
    {"dash", "a playlist of other files (DASH)"},
    {"concat", "a list of other files to join (concat)"},
}};

// Demuxers of files that hold sound alone.
constexpr std::array<std::string_view, 21> kSoundDemuxers = {
    "wav", "w64", "mp3", "flac", "aac",    "ac3", "eac3", "aiff", "caf",  "au",   "amr",
    "ape", "wv",  "tta", "dts",  "truehd", "mlp", "voc",  "mpc",  "mpc8", "loas",
};

// The first name of a demuxer ("mov" of "mov,mp4,m4a,3gp,3g2,mj2").
std::string_view firstName(const AVInputFormat& format) {
    const std::string_view names = format.name != nullptr ? format.name : "";
    return names.substr(0, names.find(','));
}

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Whether the bytes read like text (printable ASCII or UTF-8, with line breaks and tabs).
bool looksLikeText(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return false;
    }
    for (std::uint8_t byte : bytes) {
        const bool control =
            byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f';
        if (control || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

bool startsWithText(FileByteSource& file) {
    std::array<std::uint8_t, 4096> head{};
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(file.size(), static_cast<std::int64_t>(head.size())));
    try {
        file.read(0, std::span(head.data(), length));
    } catch (const std::exception&) {
        return false;
    }
    return looksLikeText(std::span(head.data(), length));
}

constexpr std::string_view kNotVideo = "is not a video file";

// Why a file that libavformat recognises as `format` (with the probe's `score`) is not read, as
// an error naming the file; none for the containers of video. Text is told apart first, where a
// demuxer claims it by its name alone (a weak score): no container's content reads as text.
std::optional<Error> refusalOf(const AVInputFormat& format, int score, FileByteSource& file) {
    const std::filesystem::path& path = file.path();
    const std::string_view name = firstName(format);
    for (const auto& [demuxer, what] : kReferenceDemuxers) {
        if (name == demuxer) {
            return makeMediaError(MediaErrorCode::notMedia, path, kNotVideo,
                                  "it is " + std::string(what) +
                                      ", and this program reads only the video file itself, "
                                      "never the network or other files");
        }
    }
    if (name == "tty" || (score <= AVPROBE_SCORE_EXTENSION && startsWithText(file))) {
        return makeMediaError(MediaErrorCode::notMedia, path, kNotVideo, "it holds text");
    }
    if (isOneOf(name, kVideoDemuxers)) {
        return std::nullopt;
    }
    if (isOneOf(name, kSoundDemuxers)) {
        return makeMediaError(MediaErrorCode::notMedia, path, "has no video track",
                              "it holds only sound (" + upperCase(name) + ")");
    }
    constexpr std::string_view kPipe = "_pipe";
    if (name == "image2" || (name.size() > kPipe.size() && name.ends_with(kPipe))) {
        const std::string kind =
            name == "image2" ? ""
                             : " (" + upperCase(name.substr(0, name.size() - kPipe.size())) + ")";
        return makeMediaError(MediaErrorCode::notMedia, path, kNotVideo,
                              "it is a still picture" + kind);
    }
    const std::string kind = format.long_name != nullptr ? format.long_name : std::string(name);
    return makeMediaError(MediaErrorCode::notMedia, path, kNotVideo,
                          "it is a file of another kind (" + kind + ")");
}

// The demuxer names kVideoDemuxers allows, as libavformat's format_whitelist takes them.
std::string videoDemuxerList() {
    std::string list;
    for (std::string_view name : kVideoDemuxers) {
        list += list.empty() ? "" : ",";
        list += name;
    }
    return list;
}

} // namespace

int FormatInput::demuxerErrors() const {
    return m_io->demuxerErrors.load();
}

void FormatInput::noteDemuxerError(const AVFormatContext& context) {
    // Only our contexts have their opaque field set, always to their Io, and only while open.
    if (context.io_open == refuseFurtherFiles && context.opaque != nullptr) {
        ++static_cast<Io*>(context.opaque)->demuxerErrors;
    }
}

FormatInput::FormatInput() = default;
FormatInput::FormatInput(FormatInput&&) noexcept = default;
FormatInput& FormatInput::operator=(FormatInput&&) noexcept = default;
FormatInput::~FormatInput() = default;

FormatInput FormatInput::open(std::shared_ptr<FileByteSource> file, Options options) {
    setUpFfmpeg();
    const std::filesystem::path path = file->path();
    auto noMemory = [&]() {
        return makeMediaError(MediaErrorCode::unreadable, path, "could not be opened",
                              "there is not enough memory");
    };
    FormatInput input;
    input.m_io = std::make_unique<Io>();
    Io& io = *input.m_io;
    io.file = std::move(file);
    io.stop = options.stop;
    io.hiddenBoxes = std::move(options.hiddenBoxOffsets);
    std::sort(io.hiddenBoxes.begin(), io.hiddenBoxes.end());

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) {
        throw noMemory();
    }
    input.m_avio.reset(
        avio_alloc_context(buffer, kIoBufferBytes, 0, &io, readFromFile, nullptr, seekInFile));
    if (!input.m_avio) {
        av_free(buffer);
        throw noMemory();
    }
    // The name is only a hint for probing (its extension); nothing opens it.
    const std::string name = path.filename().string();
    const AVInputFormat* format = nullptr;
    const int score =
        av_probe_input_buffer2(input.m_avio.get(), &format, name.c_str(), nullptr, 0, 0);
    if (io.stop.stop_requested()) {
        throw CancellationError();
    }
    if (score < 0 || format == nullptr) {
        throw makeMediaError(MediaErrorCode::notMedia, path, kNotVideo,
                             startsWithText(*io.file)
                                 ? "it holds text"
                                 : "no video format this program reads recognises its content");
    }
    if (std::optional<Error> refusal = refusalOf(*format, score, *io.file)) {
        throw *refusal;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        throw noMemory();
    }
    raw->pb = input.m_avio.get(); // custom I/O: closing the context leaves it to us
    raw->interrupt_callback.callback = interruptWhenStopped;
    raw->interrupt_callback.opaque = &io;
    raw->io_open = refuseFurtherFiles;
    raw->opaque = &io;
    // Belt and braces for the demuxers allowed: no other demuxer and no protocol at all, so that
    // nothing a file says can open a connection, a device or a file.
    DictionaryPtr settings;
    av_dict_set(settings.slot(), "format_whitelist", videoDemuxerList().c_str(), 0);
    av_dict_set(settings.slot(), "protocol_whitelist", "", 0);
    const int result = avformat_open_input(&raw, name.c_str(), format, settings.slot());
    if (io.stop.stop_requested()) {
        FormatContextPtr opened(raw); // null when the open failed
        throw CancellationError();
    }
    if (result < 0) {
        // On failure libavformat has freed the context itself.
        if (io.refusedFurtherFile) {
            throw makeMediaError(MediaErrorCode::notMedia, path, "could not be opened",
                                 "it refers to other files, which are not read");
        }
        // A format guessed from the name alone that then finds nothing of its own in the file.
        if (score <= AVPROBE_SCORE_EXTENSION) {
            throw makeMediaError(MediaErrorCode::notMedia, path, kNotVideo,
                                 "its content is not that of a video file, whatever its name says");
        }
        throw makeMediaError(MediaErrorCode::damaged, path, "could not be opened",
                             io.reachedEnd ? "it ends before its header does (it is cut short)"
                                           : ffmpegFailureReason(result));
    }
    input.m_context.reset(raw);
    if (!isIsoFamily(*input.m_context)) {
        const int probed = avformat_find_stream_info(input.m_context.get(), nullptr);
        if (io.stop.stop_requested()) {
            throw CancellationError();
        }
        if (probed < 0) {
            throw makeMediaError(MediaErrorCode::damaged, path, "could not be opened",
                                 io.reachedEnd && probed != AVERROR_INVALIDDATA
                                     ? "it ends before its first frames (it is cut short)"
                                     : ffmpegFailureReason(probed));
        }
    }
    return input;
}

} // namespace tallvex::media
