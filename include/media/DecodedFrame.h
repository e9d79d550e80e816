#pragma once

#include "media/LumaPlane.h"
#include "media/MediaTime.h"

#include <cstdint>

namespace tallvex::media {

// One decoded picture as a reader hands it out (the "sample buffer" with its image). It belongs
// to the reader and stays valid until the reader is asked for the next frame, cancelled or
// destroyed; nothing of it is copied unless the caller asks for the plane.
class DecodedFrame {
public:
    virtual ~DecodedFrame() = default;

    // On the track's timeline, in the track's timescale: the sample table's presentation time of
    // this sample.
    MediaTime presentationTime() const { return m_presentationTime; }
    // The decoder marked the picture as a key frame (decodable from itself).
    bool isKeyFrame() const { return m_keyFrame; }

    // Plane 0 as 8-bit luma in the range the reader was configured for; `base` is null when the
    // picture has no plane that can be read as luma. Converted on first request (only frames
    // that are looked at pay for a range or bit-depth conversion) and valid as long as the frame.
    virtual LumaPlane lumaPlane() const = 0;

    // The luma of the picture scaled into `destination` (width x height bytes, rows of exactly
    // width bytes) with the high-quality scaling of scalePlanar8, in the same range as
    // lumaPlane(). Readers may get there without converting the whole plane first (a 10-bit
    // picture is scaled from its own samples). False, with the destination untouched, when the
    // picture cannot be read as luma or the sizes are not usable.
    virtual bool scaledLuma(int width, int height, std::uint8_t* destination) const;
    // The means of the picture's two chroma planes over a grid of columns x rows blocks (row by
    // row, 8-bit, centred on 128), for telling shots of equal brightness apart by their colour.
    // False, with the destinations untouched, when the picture has no chroma to read.
    virtual bool chromaBlockMeans(int columns, int rows, std::uint8_t* u, std::uint8_t* v) const;

protected:
    DecodedFrame() = default;
    DecodedFrame(const DecodedFrame&) = default;
    DecodedFrame& operator=(const DecodedFrame&) = default;

    MediaTime m_presentationTime;
    bool m_keyFrame = false;
};

} // namespace tallvex::media
