#pragma once

#include "media/SampleCursor.h"
#include "scan/SyncSample.h"

#include <functional>
#include <optional>
#include <vector>

namespace tallvex::scan {

// Every full sync sample of a track, in decode order, from its sample table alone: no sample is
// decoded and no sample data is read. Empty when the track offers no cursor.
std::vector<SyncSample>
collectSyncSamplesFast(bool canProvideSampleCursors,
                       const std::function<std::optional<media::SampleCursor>()>& makeCursor);

} // namespace tallvex::scan
