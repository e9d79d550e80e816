#pragma once

#include "interchange/CutTable.h"

#include <string>
#include <string_view>

namespace tallvex::interchange {

// A CMX 3600 EDL holding one timeline marker per cut, as colour and picture tools import them:
// each marker an event of one frame at the cut's record timecode, followed by a line with its
// colour, its name and its duration of one frame. Doubtful cuts are red, the others blue. The
// list's TITLE is `title`, cut to the 70 characters the format allows.
std::string edlText(const CutTable& table, std::string_view title);

} // namespace tallvex::interchange
