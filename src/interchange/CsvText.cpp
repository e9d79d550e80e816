/*
 * Writes the cut table as CSV, a header and then a line per row, each ending in CRLF. Fields are
 * not quoted, and a missing confidence leaves the last field empty.
 */
#include "interchange/CsvText.h"

#include "NumberText.h"

namespace tallvex::interchange {

std::string csvText(const CutTable& table) {
    std::string text = "Cut,Frame Index,Seconds from Session Start,Session Timecode,Confidence\r\n";
    for (const CutRow& row : table.rows) {
        text += std::to_string(row.number) + "," + std::to_string(row.frameIndex) + "," +
                fixedText(row.sessionSeconds, 6) + "," + row.timecode + "," +
                (row.confidence ? fixedText(*row.confidence, 3) : "") + "\r\n";
    }
    return text;
}

} // namespace tallvex::interchange
