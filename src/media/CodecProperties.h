#pragma once

// What libavcodec says of a codec, by its AVCodecID. Internal to src/media.

namespace tallvex::media {

// Whether libavcodec calls the codec intra-only (every picture coded on its own); false for
// AV_CODEC_ID_NONE and unknown ids. The one place the media layer asks (see IntraOnly.h).
bool codecIdIsIntraOnly(int codecId);

} // namespace tallvex::media
