#pragma once

#include "interchange/CutTable.h"

#include <string>

namespace tallvex::interchange {

// An editor's tab-separated marker list: one line per cut of its name, its timecode, the track
// V1, its colour, a comment and its duration of one frame. Doubtful cuts are red and say so in
// their comment; the others are blue, without a comment.
std::string markerListText(const CutTable& table);

} // namespace tallvex::interchange
