#pragma once

#include "core/ProgressPhase.h"
#include "scan/ScanMode.h"

namespace tallvex::scan {

// How a scan's progress runs from 0 to 1 over its stages: the one place where the shares are set.
struct ScanPhases {
    // Opening: the pass over the packets of a container that stores no sample table (Matroska,
    // MPEG-TS, AVI, MXF) reads the whole file, so it gets a share of its own; nothing elsewhere.
    ProgressPhase opening;
    // The frame analysis's pass; in a scan that only confirms its key frames, their windows.
    ProgressPhase pass;
    // The frame analysis's refinements; empty in a scan that only confirms its key frames.
    ProgressPhase refinements;

    // The opening's share: `indexes` when the file's packets must be read to build its table.
    static ProgressPhase openingPhase(bool indexes);
    // The phases of a scan in `mode` after `opening`; `analysisRuns` unless a key-frame scan only
    // confirms its key frames.
    static ScanPhases of(ProgressPhase opening, ScanMode mode, bool analysisRuns);
};

} // namespace tallvex::scan
