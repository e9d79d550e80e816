#pragma once

#include "cuts/EditMarker.h"
#include "scan/ScanMode.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallvex::cli {

struct ScanOutcome {
    std::vector<cuts::EditMarker> markers;
    // The last mode the scan reported; none when it stopped before choosing.
    std::optional<scan::ScanMode> mode;
    bool interrupted = false;
    // What could not be read of a damaged file whose markers still came (also on stderr).
    std::vector<std::string> warnings;
};

// Runs one scan of the file, drawing a progress line on stderr when stderr is a terminal (after
// `label`, which names the file in a batch), and cancelling cleanly on Ctrl-C when the caller
// holds an InterruptGuard, and printing the scan's warnings on stderr. Scan errors are thrown as
// the scan threw them.
ScanOutcome runScan(const std::filesystem::path& file, const std::string& label = {});

const char* modeName(scan::ScanMode mode);

// "[2/5] reel2.mov ", the label of a batch's progress bar.
std::string progressLabel(std::size_t index, std::size_t count, const std::string& file);

} // namespace tallvex::cli
