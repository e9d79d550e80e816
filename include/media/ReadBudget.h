#pragma once

#include "media/FourCC.h"

#include <cstdint>

namespace tallvex::media {

// What a read plan may spend: the processors, and the memory the decoded pictures take, for a
// track of this codec and picture size.
struct ReadBudget {
    unsigned processors = 1;
    // Coded picture size; 0 when unknown (then planned as 1920 x 1080).
    int width = 0;
    int height = 0;
    // No picture of the track is decoded from another (Track::isIntraOnly).
    bool intraOnly = false;
    // The track's codec (Track::mediaSubType), for the decoder options.
    FourCC codec = 0;
    // Decoded pictures held at once by every decoder of a read, at 8 bytes a pixel (the most a
    // picture takes: 4:4:4 with alpha at 16 bits a sample).
    double decodedPictureBytes = 480.0 * 1024 * 1024;
    // What the readers of a pass side by side keep of the pictures their decoders refer to and
    // their side data, at 20 bytes a pixel (a dozen pictures of 1.5 bytes a pixel and their
    // motion data: about 40 MB a reader at 1080p); at 8 for MPEG-1 and MPEG-2, whose decoders
    // refer to two pictures at most.
    double passReferenceBytes = 330.0 * 1024 * 1024;
};

} // namespace tallvex::media
