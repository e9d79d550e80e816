#pragma once

#include "media/MediaTime.h"
#include "media/MediaType.h"
#include "media/Track.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace tallvex::media {

class AssetState;

// An opened movie file: its duration and its tracks. QuickTime / ISO-BMFF files (mov, mp4, m4v)
// are read by our own box reader; every other container through libavformat. Timing is always
// precise (exact rational times from the container), so there is no option to ask for it.
// A cheap handle: copies share the opened state, including the decoders its readers keep for
// reuse. Safe to use from several threads at once.
class Asset {
public:
    // Opens and examines the file. Throws tallvex::Error naming the file and the reason: a Media
    // error (missing, unreadable, empty, not a movie file, damaged) or the box reader's error for
    // a damaged QuickTime / ISO file. Throws CancellationError once `stop` is requested.
    static Asset open(const std::filesystem::path& path, std::stop_token stop = {});

    const std::filesystem::path& path() const;
    // The presentation duration: the movie header's for QuickTime / ISO files, the container's
    // (microsecond precision) elsewhere; indefinite when the container does not say.
    MediaTime duration() const;
    // Every track, in track order.
    const std::vector<Track>& tracks() const { return m_tracks; }
    // The tracks of one type, in track order; possibly none.
    std::vector<Track> tracksWithMediaType(MediaType type) const;

    // For the media layer's own readers.
    const std::shared_ptr<AssetState>& state() const { return m_state; }

private:
    explicit Asset(std::shared_ptr<AssetState> state);

    std::shared_ptr<AssetState> m_state;
    std::vector<Track> m_tracks;
};

} // namespace tallvex::media
