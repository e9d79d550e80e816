#include "interchange/CutPictureReader.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "interchange/CutThumbnail.h"
#include "media/AssetReader.h"
#include "media/DecodedFrame.h"
#include "media/FrameReader.h"
#include "media/MediaType.h"
#include "media/SampleTable.h"

#include <algorithm>
#include <string>

namespace tallvex::interchange {

CutPictureReader::CutPictureReader(const std::filesystem::path& video, std::stop_token stop)
    : m_asset(media::Asset::open(video, stop)) {
    std::vector<media::Track> tracks = m_asset.tracksWithMediaType(media::MediaType::video);
    if (tracks.empty()) {
        throw Error("ContactSheet", -1,
                    video.filename().string() + " has no video track, so there are no frames to "
                                                "show.");
    }
    m_track = tracks.front(); // the track the scan reads
    m_track->loadSampleTable(stop);
    const std::shared_ptr<const media::SampleTable> table = m_track->sampleTable();
    m_presented.reserve(table->size());
    for (std::uint32_t decodeIndex : table->presentationOrder()) {
        if (table->sample(decodeIndex).presented) {
            m_presented.push_back(table->presentationTime(decodeIndex));
        }
    }
    m_height = thumbnailHeight(kWidth, m_track->width(), m_track->height());
}

std::optional<CutPictureReader::CutFrames>
CutPictureReader::framesAround(media::MediaTime cutTime) const {
    const auto cut = std::lower_bound(m_presented.begin(), m_presented.end(), cutTime);
    if (cut == m_presented.end()) {
        return std::nullopt;
    }
    CutFrames frames{std::nullopt, *cut};
    if (cut != m_presented.begin()) {
        frames.before = *(cut - 1);
    }
    return frames;
}

CutPictures CutPictureReader::read(media::MediaTime cutTime, std::stop_token stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    CutPictures pictures;
    const std::optional<CutFrames> frames =
        cutTime.isNumeric() ? framesAround(cutTime) : std::nullopt;
    if (!frames) {
        return pictures;
    }
    const auto wanted = [frames = *frames](media::MediaTime time) {
        return time == frames.cut || (frames.before && time == *frames.before);
    };
    // Up to the cut's own frame and no further: the range ends within that frame.
    const media::MediaTime end = frames->cut + media::MediaTime::make(1, frames->cut.timescale);
    try {
        std::unique_ptr<media::AssetReader> reader =
            media::makeRefinementReader(m_asset, *m_track, frames->before.value_or(frames->cut),
                                        end, 0, wanted, media::kPixelFormat420f);
        while (const media::DecodedFrame* frame =
                   reader ? reader->copyNextSampleBuffer() : nullptr) {
            if (stop.stop_requested()) {
                reader->cancelReading();
                throw CancellationError();
            }
            const media::MediaTime time = frame->presentationTime();
            std::vector<std::uint8_t>& picture =
                time == frames->cut ? pictures.after : pictures.before;
            if (!wanted(time) || !picture.empty()) {
                continue;
            }
            if (auto thumbnail = thumbnailOf(*frame, kWidth, m_height)) {
                picture = m_encoder.encode(*thumbnail);
            }
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const Error&) {
        // A damaged stretch costs this cut its pictures, not the sheet its other cuts.
    }
    return pictures;
}

} // namespace tallvex::interchange
