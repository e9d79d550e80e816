#pragma once

#include "media/FourCC.h"
#include "media/SampleTable.h"

namespace tallvex::media {

// Intra-only: no picture of a track is decoded from another, so that any frame decodes on its own
// and a reader may leave out every frame nobody wants. A track is intra-only when its codec codes
// every picture on its own (ProRes, MJPEG, DNxHD, DV ...: the codecs libavcodec calls
// intra-only), or when its sample table marks every sample a full sync sample (all-intra H.264).
// Track::isIntraOnly answers for a track; these are the two halves of the one test.

// Whether the codec with this QuickTime sample entry code codes every picture on its own. False
// for codecs that decode most pictures from others, and for codes libavcodec does not know.
bool codecIsIntraOnly(FourCC sampleEntryCode);

// Whether a track of this table, whose codec is or is not intra-only, is intra-only.
inline bool isIntraOnly(const SampleTable& table, bool codecIntraOnly) {
    return codecIntraOnly || table.everySampleIsFullSync();
}

} // namespace tallvex::media
