#pragma once

#include "analysis/WindowCapture.h"
#include "media/DecodedFrame.h"
#include "media/MediaTime.h"

#include <cstdint>
#include <vector>

namespace tallvex::analysis {

// Keeps the frames of a capture's windows as one reader of the pass goes by them, in
// presentation order, into images of its own (one list per window, at most the capture's
// maxFrames each). The readers of a pass cover disjoint stretches; their lists, joined in order,
// are what one reader over the whole track keeps.
class WindowCollector {
public:
    using Images = CapturedWindows;

    // Without a capture it keeps nothing.
    WindowCollector(const WindowCapture* capture, Images& images);

    void offer(const media::DecodedFrame& frame, media::MediaTime time);

    // Joins the lists of consecutive stretches into the capture's images.
    static CapturedWindows join(const WindowCapture& capture, const std::vector<Images>& stretches);

private:
    const WindowCapture* m_capture;
    Images* m_images;
    std::vector<std::size_t> m_order; // windows by start time
    std::size_t m_first = 0;
    std::vector<std::uint8_t> m_image;
};

} // namespace tallvex::analysis
