#pragma once

#include "analysis/FrameScoring.h"
#include "scan/EditMarker.h"
#include "scan/ScanReporters.h"
#include "scan/WindowCapture.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stop_token>
#include <vector>

namespace tallvex::analysis {

struct FrameAnalysisOptions {
    // Processors to plan the pass and the refinements for; 0: those this process may run on.
    unsigned processorCount = 0;
    // The pass as a plain full decode: one reader over the whole track that decodes every frame,
    // also those the scoring skips and nothing depends on. The results are the same either way;
    // this only costs time (for tests and benchmarks).
    bool decodeEveryFrame = false;
    // The shortest stretch, in frames, that the pass gives a reader of its own to decode side by
    // side with the others; 0: chosen from the track's length and the processors.
    std::int64_t segmentFrames = 0;
};

// What the scoring pass found, for tests and benchmarks.
struct ScoringResult {
    std::map<std::int64_t, float>
        scores;                   // frame ordinal -> score against the frame examined before
    std::vector<float> scoreList; // the same scores in the order they were produced
    std::vector<Candidate> candidates;
};

// Finds the cuts of a file whose key frames do not mark them: decodes the video track once (in
// stretches from key frames, side by side), scores every few frames against the previous examined
// one, takes the outstanding differences as candidates and puts each on its exact frame by decoding
// a short window around it. Progress runs from 0 to 0.3 over the pass and on to 1.0 over the
// refinements. With a capture, the pass also keeps the frames of its windows as luma images (full
// range, high-quality scaling, exactly as the window reader gives them). An empty list for a file
// without a video track. Throws the media layer's errors and CancellationError.
std::vector<scan::EditMarker> detectEditsByDecoding(const std::filesystem::path& file,
                                                    const scan::ProgressReporter& progress,
                                                    std::stop_token stop,
                                                    scan::WindowCapture* capture = nullptr,
                                                    const FrameAnalysisOptions& options = {});

// The first phase alone: the scores and the candidates. Reports progress up to 0.3.
ScoringResult scoreFramesOfFile(const std::filesystem::path& file,
                                const scan::ProgressReporter& progress, std::stop_token stop,
                                const FrameAnalysisOptions& options = {});

} // namespace tallvex::analysis
