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

std::string proposedMarkerFileName(const std::optional<std::filesystem::path>& video) {
    const std::string stem =
        video && !video->filename().empty() ? video->stem().string() : "Tallvex Edits";
    return stem + "_Markers";
}

} // namespace tallvex::midi
