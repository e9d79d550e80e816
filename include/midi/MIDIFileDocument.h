#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The name the save dialog proposes, without the extension the dialog adds: the video's file
// name without its last extension followed by "_Markers", or "Tallvex Edits_Markers" without a
// video.
std::string proposedMarkerFileName(const std::optional<std::filesystem::path>& video);

} // namespace tallvex::midi
