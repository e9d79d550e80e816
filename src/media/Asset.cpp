/*
 * Opens a file into one shared AssetState, builds a Track for each index once, and answers queries
 * from those two.
 */
#include "media/Asset.h"

#include "media/AssetState.h"

#include <utility>

namespace tallvex::media {

Asset::Asset(std::shared_ptr<AssetState> state) : m_state(std::move(state)) {
    // Uses m_state because the move left the parameter null.
    m_tracks.reserve(m_state->trackCount());
    for (std::size_t i = 0; i < m_state->trackCount(); ++i) {
        m_tracks.emplace_back(m_state, i);
    }
}

Asset Asset::open(const std::filesystem::path& path, std::stop_token stop) {
    return Asset(AssetState::open(path, stop));
}

const std::filesystem::path& Asset::path() const {
    return m_state->path();
}

// Indefinite when a demuxer-opened file states no positive length.
MediaTime Asset::duration() const {
    return m_state->duration();
}

// Matches keep track order; the result is empty when none match.
std::vector<Track> Asset::tracksWithMediaType(MediaType type) const {
    std::vector<Track> matching;
    for (const Track& track : m_tracks) {
        if (track.mediaType() == type) {
            matching.push_back(track);
        }
    }
    return matching;
}

} // namespace tallvex::media
