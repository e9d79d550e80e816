/*
 * Writes a line of tab-separated fields per row, red with a comment for doubtful cuts and blue
 * otherwise. Reading the confidence relies on a doubtful row having one.
 */
#include "interchange/MarkerListText.h"

#include "NumberText.h"

namespace tallvex::interchange {

std::string markerListText(const CutTable& table) {
    std::string text;
    for (const CutRow& row : table.rows) {
        const bool doubtful = row.doubtful();
        const std::string comment =
            doubtful ? "Look at this cut: confidence " + fixedText(*row.confidence, 2) : "";
        text += row.name + "\t" + row.timecode + "\tV1\t" + (doubtful ? "red" : "blue") + "\t" +
                comment + "\t1\n";
    }
    return text;
}

} // namespace tallvex::interchange
