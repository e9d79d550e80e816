/*
 * Covers the document that carries a finished MIDI file to disk and the file name proposed for it.
 * The bytes come from a real marker export, are written to two files and are read back for
 * comparison with what the document holds.
 */
#include "midi/MIDIFileDocument.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "midi/MarkerExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace tallvex::midi {
namespace {

TEST(ProposedMarkerFileName, IsTheVideosNameWithoutItsLastExtension) {
    struct Case {
        std::optional<std::filesystem::path> video;
        const char* proposed;
    };
    // Just the last extension goes, so a.b.mp4 keeps its inner dot, and a name without one stays
    // whole. With no video a fixed name takes its place.
    const Case cases[] = {
        {std::filesystem::path("/pictures/clip.mov"), "clip_Markers"},
        {std::filesystem::path("a.b.mp4"), "a.b_Markers"},
        {std::filesystem::path("reel 1"), "reel 1_Markers"},
        {std::nullopt, "Tallvex Edits_Markers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_EQ(proposedMarkerFileName(c.video), c.proposed);
    }
}

TEST(MIDIFileDocument, WritesItsBytesUnchangedEveryTime) {
    MarkerExportRequest request;
    request.markers = markersAtFrames(std::vector<std::int64_t>{25, 50});
    request.nominalFPS = 25.0f;
    const MIDIFileDocument document(exportMarkerFile(request).bytes);
    // The random part keeps test runs that share the temporary folder apart.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tallvex-doc-" + makeUuidString());
    std::filesystem::create_directories(folder);
    const auto first = folder / "first.mid";
    const auto second = folder / "second.mid";
    document.writeTo(first);
    // The second write shows that the first one did not use up the bytes.
    document.writeTo(second);
    EXPECT_EQ(readFileBytes(first), document.data());
    EXPECT_EQ(readFileBytes(second), document.data());
    EXPECT_TRUE(MIDIFileDocument().data().empty());
    // A missing parent folder is an error; it is not created.
    EXPECT_THROW(document.writeTo(folder / "no-such-folder" / "x.mid"), Error);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tallvex::midi
