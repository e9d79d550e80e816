#pragma once

#include "interchange/CutPictureReader.h"
#include "interchange/CutTable.h"

#include <span>
#include <string>
#include <string_view>

namespace tallvex::interchange {

// The pictures of a sheet: one entry per row of its table, each picture width × height.
struct SheetPictures {
    int width = CutPictureReader::kWidth;
    int height = 0;
    std::vector<CutPictures> cuts;
};

// One self-contained HTML page (pictures inline, no outside files, fit to open offline and to
// mail): the video's name, rate, counting, Session Start and Video Start at the top; a summary
// that lists the doubtful cuts first; then for every cut its number, session timecode, frame
// index and confidence over the last frame before it and its first frame side by side, doubtful
// cuts marked.
std::string contactSheetHtml(const CutTable& table, std::string_view videoName,
                             const SheetPictures& pictures);

} // namespace tallvex::interchange
