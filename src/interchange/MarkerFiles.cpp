#include "interchange/MarkerFiles.h"

#include "core/Error.h"
#include "core/Processors.h"
#include "core/WorkerGroup.h"
#include "interchange/ContactSheet.h"
#include "interchange/CsvText.h"
#include "interchange/CutTable.h"
#include "interchange/EdlText.h"
#include "interchange/MarkerListText.h"
#include "midi/MIDIFileDocument.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace tallvex::interchange {

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Readers side by side for a video of width x height: one per processor up to eight, fewer for
// large pictures, so that the pictures their decoders hold stay within about 400 MB.
std::size_t sheetReaders(int width, int height) {
    constexpr double kPictureBudgetBytes = 400e6;
    constexpr double kPicturesPerReader = 6;  // references and those on their way out
    constexpr double kWorstBytesPerPixel = 6; // 16-bit 4:4:4
    const double pixels = width > 0 && height > 0 ? double(width) * height : 1920.0 * 1080;
    const auto fit = static_cast<std::size_t>(kPictureBudgetBytes /
                                              (pixels * kWorstBytesPerPixel * kPicturesPerReader));
    return std::clamp<std::size_t>(std::min<std::size_t>(fit, availableProcessorCount()), 1, 8);
}

// The pictures of every row of the table. The rows are dealt out in runs of neighbours, each
// run read in session order (the video's) by a reader of its own, several runs side by side.
SheetPictures sheetPictures(const CutTable& table, const MarkerVideo& video, std::stop_token stop,
                            const ProgressReporter& progress) {
    const CutPictureReader first(video.path, stop);
    SheetPictures pictures;
    pictures.width = first.width();
    pictures.height = first.height();
    pictures.cuts.resize(table.rows.size());
    const std::size_t readers = sheetReaders(first.sourceWidth(), first.sourceHeight());
    // A few runs per reader, so that one slow stretch does not hold up the end.
    const std::size_t runs = std::min(table.rows.size(), readers * 4);
    std::atomic<std::size_t> done = 0;
    runWorkerGroup(runs, readers, stop, [&](std::size_t run, std::stop_token jobStop) {
        CutPictureReader reader(first);
        const std::size_t begin = table.rows.size() * run / runs;
        const std::size_t end = table.rows.size() * (run + 1) / runs;
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t marker = table.rows[i].marker;
            const media::MediaTime time = marker < video.markerTimes.size()
                                              ? video.markerTimes[marker]
                                              : media::MediaTime::invalid();
            pictures.cuts[i] = reader.read(time, jobStop);
            const std::size_t count = ++done;
            if (progress) {
                progress(static_cast<double>(count) / static_cast<double>(table.rows.size()));
            }
        }
    });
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
