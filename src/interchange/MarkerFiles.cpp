#include "interchange/MarkerFiles.h"

#include "core/Error.h"
#include "interchange/ContactSheet.h"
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

// The pictures of every row of the table, read in session order, which is the video's.
SheetPictures sheetPictures(const CutTable& table, const MarkerVideo& video, std::stop_token stop,
                            const ProgressReporter& progress) {
    CutPictureReader reader(video.path, stop);
    SheetPictures pictures;
    pictures.width = reader.width();
    pictures.height = reader.height();
    pictures.cuts.reserve(table.rows.size());
    for (const CutRow& row : table.rows) {
        const media::MediaTime time = row.marker < video.markerTimes.size()
                                          ? video.markerTimes[row.marker]
                                          : media::MediaTime::invalid();
        pictures.cuts.push_back(reader.read(time, stop));
        if (progress) {
            progress(static_cast<double>(pictures.cuts.size()) /
                     static_cast<double>(table.rows.size()));
        }
    }
    return pictures;
}

} // namespace

midi::MarkerFile exportMarkers(MarkerFormat format, const midi::MarkerExportRequest& request,
                               const std::optional<MarkerVideo>& video, std::stop_token stop,
                               const ProgressReporter& progress) {
    if (format == MarkerFormat::mid) {
        return midi::exportMarkerFile(request);
    }
    const CutTable table = makeCutTable(request);
    const std::optional<std::filesystem::path> path =
        video ? std::optional(video->path) : std::nullopt;
    switch (format) {
    case MarkerFormat::edl:
        return describedFile(table, bytesOf(edlText(table, midi::videoTitle(path))));
    case MarkerFormat::markers:
        return describedFile(table, bytesOf(markerListText(table)));
    case MarkerFormat::csv:
        return describedFile(table, bytesOf(csvText(table)));
    case MarkerFormat::html:
        if (!video) {
            throw Error("Export", -1, "A contact sheet needs the video the cuts came from.");
        }
        return describedFile(
            table, bytesOf(contactSheetHtml(table, video->path.filename().string(),
                                            sheetPictures(table, *video, stop, progress))));
    case MarkerFormat::mid:
        break;
    }
    return midi::exportMarkerFile(request);
}

std::string proposedFileName(MarkerFormat format,
                             const std::optional<std::filesystem::path>& video) {
    return midi::proposedMarkerFileName(video) + "." +
           std::string(markerFormatInfo(format).extension);
}

} // namespace tallvex::interchange
