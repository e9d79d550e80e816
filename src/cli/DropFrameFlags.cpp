/*
 * Turns two mutually exclusive flags into one three-way choice and rejects that choice at rates
 * where it would change nothing. The parser fills the members that addTo registers, so choice and
 * requireCountingAt have an answer only after parsing.
 */
#include "DropFrameFlags.h"

#include "CliArguments.h"

#include "timecode/TimecodeModel.h"

#include <string>

namespace tallvex::cli {

void DropFrameFlags::addTo(CLI::App& command) {
    // The parser keeps references to these members, so the object must stay at its address until
    // parsing is done.
    auto* df = command.add_flag("--df", m_dropFrame,
                                "Count in drop-frame timecode (29.97 and 59.94 fps only)");
    auto* ndf = command.add_flag("--ndf", m_nonDropFrame,
                                 "Count in non-drop-frame timecode (29.97 and 59.94 fps only)");
    // Parsing fails when both are given, so the order of the tests in choice does not matter.
    df->excludes(ndf);
    ndf->excludes(df);
}

std::optional<bool> DropFrameFlags::choice() const {
    if (m_dropFrame) {
        return true;
    }
    if (m_nonDropFrame) {
        return false;
    }
    return std::nullopt;
}

void DropFrameFlags::requireCountingAt(float rate, std::string_view origin) const {
    // Elsewhere every rate counts its frames one way only, so a choice there would be ignored
    // without a word.
    if (!choice() || timecode::isDropFrameCapable(rate)) {
        return;
    }
    std::string message = m_dropFrame ? "--df" : "--ndf";
    message += ": drop-frame counting exists only at 29.97 and 59.94 fps, not at " +
               rateText(rate) + " fps";
    if (!origin.empty()) {
        message += " (" + std::string(origin) + ")";
    }
    throw UsageError(message + ".");
}

} // namespace tallvex::cli
