/*
 * Writes the bytes of a MIDI file to disk, finds which of the given videos a target path would
 * replace, and proposes a file name taken from the video's.
 */
#include "midi/MIDIFileDocument.h"

#include "core/AtomicFile.h"

namespace tallvex::midi {

void MIDIFileDocument::writeTo(const std::filesystem::path& path) const {
    writeFileAtomically(path, m_data);
}

std::optional<std::filesystem::path>
videoReplacedBy(const std::filesystem::path& target,
                std::span<const std::filesystem::path> videos) {
    for (const std::filesystem::path& video : videos) {
        if (isSameFile(target, video)) {
            return video;
        }
    }
    return std::nullopt;
}

std::string videoTitle(const std::optional<std::filesystem::path>& video) {
    // "clips/reel.mov" gives "reel"; a path ending in a separator has no file name and gets the
    // fixed title.
    return video && !video->filename().empty() ? video->stem().string() : "Tallvex Edits";
}

std::string proposedMarkerFileName(const std::optional<std::filesystem::path>& video) {
    return videoTitle(video) + "_Markers";
}

} // namespace tallvex::midi
