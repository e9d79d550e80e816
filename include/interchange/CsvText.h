#pragma once

#include "interchange/CutTable.h"

#include <string>

namespace tallvex::interchange {

// A cut list for spreadsheets: a header, then one line per cut of its number, the frame index the
// scan found it at, its seconds from Session Start (where the MIDI file's marker sits), its
// session timecode and the scan's confidence (empty where the scan gave none). Lines end in CR
// LF, as comma-separated files do.
std::string csvText(const CutTable& table);

} // namespace tallvex::interchange
