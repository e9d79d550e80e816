#pragma once

#include "media/TimeRange.h"
#include "scan/CutWindowTest.h"
#include "scan/EditMarker.h"

#include <functional>
#include <optional>
#include <vector>

namespace tallvex::scan {

// Time ranges whose frames a sequential pass over the file also keeps, as luma images, so that
// the key frames can be confirmed without decoding their windows a second time, and the cuts
// they confirm are not looked for again.
struct WindowCapture {
    std::vector<media::TimeRange> windows;
    int maxFrames = 9; // per window, the first ones in presentation order
    int width = 320;
    int height = 180;
    // Filled by the pass: the images of each window, in presentation order.
    std::vector<std::vector<LumaImage>> images;

    // Called by the pass's owner once `images` are filled: confirms the key frames from them and
    // returns the markers of those that are cuts. Their cuts need no refinement of their own.
    std::function<std::vector<EditMarker>()> confirmKeyframes;
    // What confirmKeyframes returned, once it was called.
    std::optional<std::vector<EditMarker>> confirmed;
};

} // namespace tallvex::scan
