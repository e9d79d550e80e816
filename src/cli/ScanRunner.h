#pragma once

#include "cuts/EditMarker.h"
#include "scan/ScanMode.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tallvex::cli {

// Exit status of a scan stopped with Ctrl-C.
inline constexpr int kInterrupted = 130;

struct ScanOutcome {
    std::vector<cuts::EditMarker> markers;
    // The last mode the scan reported; none when it stopped before choosing.
    std::optional<scan::ScanMode> mode;
    bool interrupted = false;
};

// Runs one scan of the file, drawing a progress line on stderr when stderr is a terminal, and
// cancelling cleanly on Ctrl-C. Scan errors are thrown as the scan threw them.
ScanOutcome runScan(const std::filesystem::path& file);

const char* modeName(scan::ScanMode mode);

} // namespace tallvex::cli
