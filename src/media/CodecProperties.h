#pragma once

// What libavcodec says of a codec, by its AVCodecID. Internal to src/media.

#include "media/FourCC.h"

namespace tallvex::media {

// Whether libavcodec calls the codec intra-only (every picture coded on its own); false for
// AV_CODEC_ID_NONE and unknown ids. The one place the media layer asks (see IntraOnly.h).
bool codecIdIsIntraOnly(int codecId);

// The AVCodecID libavformat gives the codec of this QuickTime sample entry code (the code the
// media layer names every track's codec by); AV_CODEC_ID_NONE for codes it does not know.
int codecIdOfSampleEntry(FourCC sampleEntryCode);

// Whether the codec predicts a picture from the last two key or predicted pictures before it in
// decode order at most (MPEG-1 and MPEG-2 video): its decoder holds few pictures, and decoding
// may start at a recovery point (an open-GOP key frame) for the frames shown from it on, since
// only the leading pictures of an open GOP (decoded after its key frame, shown before it) refer
// to the GOP before.
bool codecPredictsFromTwoPictures(FourCC sampleEntryCode);

} // namespace tallvex::media
