#pragma once

namespace tallvex::media {

// What a track carries. Timecode tracks ('tmcd') are told apart from other data tracks because
// the probing of a file reads the drop-frame flag from them.
enum class MediaType { video, audio, timecode, other };

} // namespace tallvex::media
