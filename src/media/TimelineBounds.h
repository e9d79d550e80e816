#pragma once

// Whether a track's sample table places its frames on a timeline a video can have. Internal to
// src/media.

#include "media/MediaTime.h"
#include "media/SampleTable.h"

#include <filesystem>
#include <optional>

namespace tallvex::media {

// Throws a damaged-file Media error naming the file when the table's presented frames are timed
// beyond what the file states as its length (`statedLength`, when it states one) or beyond a day,
// when more than a few of them share one time (durations of 0), or when the table has frames but
// shows none of them (an edit list past its media). Costs one pass over the table.
void checkTimelineBounds(const SampleTable& table, std::optional<MediaTime> statedLength,
                         const std::filesystem::path& file);

} // namespace tallvex::media
