#pragma once

#include "cuts/CutWindowTest.h"
#include "media/TimeRange.h"

#include <vector>

namespace tallvex::analysis {

// Time ranges whose frames the pass also keeps, as luma images scaled exactly as the window
// reader scales them, so that the caller can judge them (the windows around the key frames)
// without decoding them a second time.
struct WindowCapture {
    std::vector<media::TimeRange> windows;
    int maxFrames = 9; // per window, the first ones in presentation order
    int width = 320;
    int height = 180;
};

// What the pass kept of a capture: one image list per window, in the capture's window order, each
// list in presentation order and at most the capture's maxFrames long.
using CapturedWindows = std::vector<std::vector<cuts::LumaImage>>;

} // namespace tallvex::analysis
