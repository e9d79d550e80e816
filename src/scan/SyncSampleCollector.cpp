/*
 * Walks a track's samples in decode order through a cursor and returns the full sync samples among
 * them, without decoding a picture. A track that offers no cursor gives an empty list.
 */
#include "scan/SyncSampleCollector.h"

#include "core/Log.h"
#include "core/NumberFormat.h"

#include <string>

namespace tallvex::scan {

std::vector<SyncSample>
collectSyncSamplesFast(bool canProvideSampleCursors,
                       const std::function<std::optional<media::SampleCursor>()>& makeCursor) {
    std::vector<SyncSample> syncs;
    if (!canProvideSampleCursors) {
        return syncs;
    }
    std::optional<media::SampleCursor> cursor = makeCursor ? makeCursor() : std::nullopt;
    if (!cursor) {
        return syncs;
    }
    // The position counts every sample, not only the syncs: full syncs on the first, 51st and
    // 101st samples get the indices 0, 50 and 100.
    for (std::int64_t position = 0;; ++position) {
        if (cursor->currentSampleSyncInfo().sampleIsFullSync) {
            syncs.push_back({position, cursor->presentationTimeStamp(), std::nullopt});
        }
        // The step comes after the look at the current sample, so the first and last ones are
        // examined too.
        if (cursor->stepInDecodeOrderByCount(1) == 0) {
            break;
        }
    }

    if (syncs.empty()) {
        logLine(LogTopic::scan, "collectSyncSamplesFast: found 0 syncs.");
    } else {
        logLine(LogTopic::scan, "collectSyncSamplesFast: found " + std::to_string(syncs.size()) +
                                    " syncs. first=(idx:" + std::to_string(syncs.front().index) +
                                    " t:" + shortestDecimal(syncs.front().time.seconds()) +
                                    ") last=(idx:" + std::to_string(syncs.back().index) +
                                    " t:" + shortestDecimal(syncs.back().time.seconds()) + ")");
    }
    return syncs;
}

} // namespace tallvex::scan
