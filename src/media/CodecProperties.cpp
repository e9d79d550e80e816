#include "media/CodecProperties.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tallvex::media {

bool codecIdIsIntraOnly(int codecId) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

} // namespace tallvex::media
