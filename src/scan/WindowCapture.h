#pragma once

#include "media/TimeRange.h"
#include "scan/CutWindowTest.h"

#include <vector>

namespace tallvex::scan {

// Time ranges whose frames a sequential pass over the file also keeps, as luma images, so that
// the key frames can be confirmed without decoding their windows a second time.
struct WindowCapture {
    std::vector<media::TimeRange> windows;
    int maxFrames = 9; // per window, the first ones in presentation order
    int width = 320;
    int height = 180;
    // Filled by the pass: the images of each window, in presentation order.
    std::vector<std::vector<LumaImage>> images;
};

} // namespace tallvex::scan
