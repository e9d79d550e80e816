#pragma once

#include "midi/MarkerExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The cuts of an export as every format beside the MIDI file writes them: the same markers on the
// same session timeline, numbered and named as the MIDI file has them.
namespace tallvex::interchange {

// Below this confidence a cut is worth a person's look. A first choice until the scan's
// confidence has been measured against material with known cuts.
inline constexpr float kDoubtfulConfidence = 0.5f;

struct CutRow {
    // Counted from 1 in session order, as the MIDI file's markers.
    std::size_t number = 0;
    // The request's marker it stands for.
    std::size_t marker = 0;
    // The frame the scan numbered the cut with, at the video's own rate.
    std::int64_t frameIndex = 0;
    // Frames from Session Start at the export rate.
    std::int64_t sessionFrame = 0;
    // Seconds from Session Start: where the MIDI file's marker sits.
    double sessionSeconds = 0.0;
    // The session timecode label, "01:00:20:00" (';' before the frames in drop-frame).
    std::string timecode;
    // The marker's name in the request's style.
    std::string name;
    std::optional<float> confidence;

    // Whether the scan is unsure of this cut.
    bool doubtful() const { return confidence && *confidence < kDoubtfulConfidence; }
};

struct CutTable {
    midi::MarkerPlacement placement;
    // The snapped rate and its exact frames per second (30000/1001 for 29.97).
    float rate = 29.97f;
    double framesPerSecond = 30000.0 / 1001;
    // The two start timecodes as labels.
    std::string sessionStart;
    std::string videoStart;
    std::vector<CutRow> rows;
};

// The table for the request. Throws ExportError noMarkers (tested first) or invalidTimecode, or
// Error for a marker that cannot be placed.
CutTable makeCutTable(const midi::MarkerExportRequest& request);

// What a table's rows tell of the file they make, for the caller's messages.
midi::MarkerFile describedFile(const CutTable& table, std::vector<std::uint8_t> bytes);

} // namespace tallvex::interchange
