#include "interchange/CutPictureReader.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "interchange/CutThumbnail.h"
#include "media/AssetReader.h"
#include "media/DecodedFrame.h"
#include "media/MediaType.h"
#include "media/SampleTable.h"
#include "media/TimeRange.h"

#include <algorithm>
#include <string>

namespace tallvex::interchange {

namespace {

// One decoder thread: a run of cuts is a series of short ranges, where frame threads cost more
// work than they save time, and the sheet reads several runs side by side instead.
constexpr int kDecoderThreads = 1;

} // namespace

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
    auto presented = std::make_shared<std::vector<media::MediaTime>>();
    presented->reserve(table->size());
    for (std::uint32_t decodeIndex : table->presentationOrder()) {
        if (table->sample(decodeIndex).presented) {
            presented->push_back(table->presentationTime(decodeIndex));
        }
    }
    m_presented = std::move(presented);
    m_height = thumbnailHeight(kWidth, m_track->width(), m_track->height());
}

CutPictureReader::CutPictureReader(const CutPictureReader& other)
    : m_asset(other.m_asset), m_track(other.m_track), m_presented(other.m_presented),
      m_height(other.m_height), m_encoder(other.m_encoder.quality()) {}

std::optional<CutPictureReader::CutFrames>
CutPictureReader::framesAround(media::MediaTime cutTime) const {
    const std::vector<media::MediaTime>& presented = *m_presented;
    const auto cut = std::lower_bound(presented.begin(), presented.end(), cutTime);
    if (cut == presented.end()) {
        return std::nullopt;
    }
    CutFrames frames{std::nullopt, *cut};
    if (cut != presented.begin()) {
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
    try {
        // Up to the cut's own frame and no further: the range ends within that frame. The reads
        // come one after the other in time order on this thread, so each may go on with the
        // decoder the last one kept (seeking when its range lies further on), which spares
        // opening one for every cut. No wanted frames are given: the two frames need nearly every
        // frame before them in their GOP decoded anyway, and sorting out the others costs a
        // read of the whole file for each reader.
        media::AssetReader reader(m_asset);
        if (!reader.canAddOutput(*m_track, media::kPixelFormat420f)) {
            return pictures;
        }
        reader.addOutput(*m_track, media::kPixelFormat420f);
        media::ReadStretch stretch;
        stretch.range = media::TimeRange::fromStartEnd(
            frames->before.value_or(frames->cut),
            frames->cut + media::MediaTime::make(1, frames->cut.timescale));
        stretch.decoderThreads = kDecoderThreads;
        reader.setStretch(stretch);
        if (!reader.startReading()) {
            return pictures;
        }
        while (const media::DecodedFrame* frame = reader.copyNextSampleBuffer()) {
            if (stop.stop_requested()) {
                reader.cancelReading();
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
