#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallvex::midi {

// The finished marker file on its way to the save dialog: write-only, one regular file holding
// the bytes exactly as the writer returned them. The system never opens MIDI files, so there is
// nothing to read: a document made without bytes is empty.
class MIDIFileDocument {
public:
    static constexpr std::string_view kFileExtension = "mid";
    static constexpr std::string_view kMimeType = "audio/midi";

    MIDIFileDocument() = default;
    explicit MIDIFileDocument(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}

    const std::vector<std::uint8_t>& data() const { return m_data; }

    // Writes the bytes, unchanged, as the file at `path`, atomically. Throws Error with the
    // reason when the file system refuses.
    void writeTo(const std::filesystem::path& path) const;

private:
    std::vector<std::uint8_t> m_data;
};

// The video's file name without its last extension, or "Tallvex Edits" without a video: what
// marker files are named after.
std::string videoTitle(const std::optional<std::filesystem::path>& video);

// The name the save dialog proposes, without the extension the dialog adds: the video's title
// followed by "_Markers", so "Tallvex Edits_Markers" without a video.
std::string proposedMarkerFileName(const std::optional<std::filesystem::path>& video);

// The video among `videos` that a marker file saved at `target` would replace: the same existing
// file, reached through any path or link. Saving there would destroy the picture, so every way of
// saving asks this first.
std::optional<std::filesystem::path> videoReplacedBy(const std::filesystem::path& target,
                                                     std::span<const std::filesystem::path> videos);

} // namespace tallvex::midi
