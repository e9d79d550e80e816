#include "media/FormatInput.h"

#include "media/FfmpegInput.h"
#include "media/FileByteSource.h"
#include "media/MediaError.h"

#include "core/CancellationError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <span>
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

} // namespace

FormatInput::FormatInput() = default;
FormatInput::FormatInput(FormatInput&&) noexcept = default;
FormatInput& FormatInput::operator=(FormatInput&&) noexcept = default;
FormatInput::~FormatInput() = default;

FormatInput FormatInput::open(std::shared_ptr<FileByteSource> file, Options options) {
    routeFfmpegLog();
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
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        throw noMemory();
    }
    raw->pb = input.m_avio.get(); // custom I/O: closing the context leaves it to us
    raw->interrupt_callback.callback = interruptWhenStopped;
    raw->interrupt_callback.opaque = &io;
    raw->io_open = refuseFurtherFiles;
    raw->opaque = &io;
    // The name is only a hint for probing (its extension); nothing opens it.
    const std::string name = path.filename().string();
    const int result = avformat_open_input(&raw, name.c_str(), nullptr, nullptr);
    if (io.stop.stop_requested()) {
        FormatContextPtr opened(raw); // null when the open failed
        throw CancellationError();
    }
    if (result < 0) {
        // On failure libavformat has freed the context itself.
        if (io.refusedFurtherFile) {
            throw makeMediaError(MediaErrorCode::notMedia, path, "could not be opened",
                                 "it is a list of other files (a playlist), which are not read");
        }
        if (result == AVERROR_INVALIDDATA) {
            throw makeMediaError(MediaErrorCode::notMedia, path, "could not be opened",
                                 "it is not a movie file in a format this program can read");
        }
        throw makeMediaError(MediaErrorCode::unreadable, path, "could not be opened",
                             ffmpegErrorText(result));
    }
    input.m_context.reset(raw);
    if (!isIsoFamily(*input.m_context)) {
        const int probed = avformat_find_stream_info(input.m_context.get(), nullptr);
        if (io.stop.stop_requested()) {
            throw CancellationError();
        }
        if (probed < 0) {
            throw makeMediaError(MediaErrorCode::damaged, path, "could not be opened",
                                 "its streams could not be read (" + ffmpegErrorText(probed) + ")");
        }
    }
    return input;
}

} // namespace tallvex::media
