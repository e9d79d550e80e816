#pragma once

namespace tallvex::media {

// How a decoder decodes the pictures of one read: cheaper than an exact decode where the frames
// are only looked at coarsely. The default is the exact decode: every picture exactly as a plain
// full decode gives it. The read plan chooses them per stretch (planDecodeOptions in ReadPlan.h).
struct DecodeOptions {
    // Skip the in-loop (deblocking) filter of H.264 and HEVC (AVCodecContext::skip_loop_filter):
    // the pictures drift slightly from the exact ones.
    bool skipLoopFilter = false;
    // Decode at 1 / 2^lowres of the coded size where the decoder can (MJPEG, MPEG-2 ...:
    // AVCodecContext::lowres, capped at the decoder's own limit); 0: full size. The frames then
    // arrive smaller: their luma plane and the reduced images are made from whatever size
    // arrives.
    int lowres = 0;
    // Let the decoder drop every non-reference picture itself (AVCodecContext::skip_frame), for
    // stretches whose wanted frames need none of them; the reader already leaves out the
    // non-reference pictures a read does not want, before they reach the decoder.
    bool skipNonReference = false;

    friend bool operator==(const DecodeOptions&, const DecodeOptions&) = default;
};

} // namespace tallvex::media
