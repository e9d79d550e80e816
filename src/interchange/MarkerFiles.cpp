#include "interchange/MarkerFiles.h"

#include "core/Error.h"
#include "interchange/CsvText.h"
#include "interchange/CutTable.h"
#include "interchange/EdlText.h"
#include "interchange/MarkerListText.h"
#include "midi/MIDIFileDocument.h"

#include <vector>

namespace tallvex::interchange {

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace

midi::MarkerFile exportMarkers(MarkerFormat format, const midi::MarkerExportRequest& request,
                               const std::optional<std::filesystem::path>& video) {
    if (format == MarkerFormat::mid) {
        return midi::exportMarkerFile(request);
    }
    const CutTable table = makeCutTable(request);
    switch (format) {
    case MarkerFormat::edl:
        return describedFile(table, bytesOf(edlText(table, midi::videoTitle(video))));
    case MarkerFormat::markers:
        return describedFile(table, bytesOf(markerListText(table)));
    case MarkerFormat::csv:
        return describedFile(table, bytesOf(csvText(table)));
    default:
        break;
    }
    throw Error("Export", -1,
                std::string("There is no writer for ") +
                    std::string(markerFormatInfo(format).description) + ".");
}

std::string proposedFileName(MarkerFormat format,
                             const std::optional<std::filesystem::path>& video) {
    return midi::proposedMarkerFileName(video) + "." +
           std::string(markerFormatInfo(format).extension);
}

} // namespace tallvex::interchange
