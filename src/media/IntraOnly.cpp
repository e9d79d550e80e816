/*
 * Answers for a sample entry code by way of its codec id.
 */
#include "media/IntraOnly.h"

#include "media/CodecProperties.h"

namespace tallvex::media {

bool codecIsIntraOnly(FourCC sampleEntryCode) {
    return codecIdIsIntraOnly(codecIdOfSampleEntry(sampleEntryCode));
}

} // namespace tallvex::media
