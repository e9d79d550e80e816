#include "media/IntraOnly.h"

#include "media/CodecProperties.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tallvex::media {

bool codecIsIntraOnly(FourCC sampleEntryCode) {
    const AVCodecTag* const tags[] = {avformat_get_mov_video_tags(), nullptr};
    // libavformat keeps the first character lowest.
    const unsigned int tag = (sampleEntryCode >> 24) | ((sampleEntryCode >> 8) & 0xff00u) |
                             ((sampleEntryCode << 8) & 0xff0000u) | (sampleEntryCode << 24);
    return codecIdIsIntraOnly(static_cast<int>(av_codec_get_id(tags, tag)));
}

} // namespace tallvex::media
