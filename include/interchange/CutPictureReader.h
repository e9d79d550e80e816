#pragma once

#include "interchange/JpegEncoder.h"
#include "media/Asset.h"
#include "media/MediaTime.h"
#include "media/Track.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tallvex::interchange {

// The two frames a person compares to judge a cut, as JPEG files; empty where the frame could
// not be had (a cut on the first frame has nothing before it, a damaged frame does not decode).
struct CutPictures {
    std::vector<std::uint8_t> before; // the last frame before the cut
    std::vector<std::uint8_t> after;  // the cut's own first frame
};

// Reads the frames either side of cuts of one video, decoding no more than a short range around
// each: from the key frame before the cut's previous frame to the cut, and for cuts read in time
// order going on from where the last read stopped. One thread at a time.
class CutPictureReader {
public:
    static constexpr int kWidth = 320;

    // Opens the video and its first video track. Throws the media layer's Error (missing,
    // unreadable, damaged file), Error for a file without a video track, or CancellationError.
    explicit CutPictureReader(const std::filesystem::path& video, std::stop_token stop = {});
    // Another reader of the same opened video, for another thread.
    CutPictureReader(const CutPictureReader& other);
    CutPictureReader& operator=(const CutPictureReader&) = delete;

    // The pictures of the cut whose first frame is shown at `cutTime` (the marker's time). A
    // time between frames takes the first frame after it. Throws CancellationError once `stop`
    // is requested; a frame that does not decode is left out rather than thrown.
    CutPictures read(media::MediaTime cutTime, std::stop_token stop = {});

    // The size of the pictures.
    int width() const { return kWidth; }
    int height() const { return m_height; }
    // The size of the video's own pictures; 0 when unknown.
    int sourceWidth() const { return m_track->width(); }
    int sourceHeight() const { return m_track->height(); }

private:
    // The presentation times of the presented frame before the cut (none for the first) and of
    // the cut's own frame, from the sample table.
    struct CutFrames {
        std::optional<media::MediaTime> before;
        media::MediaTime cut;
    };
    std::optional<CutFrames> framesAround(media::MediaTime cutTime) const;

    media::Asset m_asset;
    std::optional<media::Track> m_track;
    // Every presented frame's time, ascending.
    std::shared_ptr<const std::vector<media::MediaTime>> m_presented;
    int m_height = 0;
    JpegEncoder m_encoder;
};

} // namespace tallvex::interchange
