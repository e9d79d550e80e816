/*
 * Answers questions about a codec from FFmpeg's own tables; a sample entry code is first turned
 * into an AVCodecID, which the comparisons then use.
 */
#include "media/CodecProperties.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tallvex::media {

bool codecIdIsIntraOnly(int codecId) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

// FourCC holds the first character highest, so the bytes are reversed: "avc1", 0x61766331, becomes
// 0x31637661.
int codecIdOfSampleEntry(FourCC sampleEntryCode) {
    // The null entry ends the list for av_codec_get_id.
    const AVCodecTag* const tags[] = {avformat_get_mov_video_tags(), nullptr};
    // libavformat keeps the first character lowest.
    const unsigned int tag = (sampleEntryCode >> 24) | ((sampleEntryCode >> 8) & 0xff00u) |
                             ((sampleEntryCode << 8) & 0xff0000u) | (sampleEntryCode << 24);
    return static_cast<int>(av_codec_get_id(tags, tag));
}

bool codecPredictsFromTwoPictures(FourCC sampleEntryCode) {
    const int codecId = codecIdOfSampleEntry(sampleEntryCode);
    return codecId == AV_CODEC_ID_MPEG2VIDEO || codecId == AV_CODEC_ID_MPEG1VIDEO;
}

} // namespace tallvex::media
