/*
 * Turns the reason a marker export cannot go ahead into an error, using the kind for both code and
 * message and keeping it for callers to tell the cases apart.
 */
#include "midi/ExportError.h"

namespace tallvex::midi {

namespace {

const char* describe(ExportError::Kind kind) {
    switch (kind) {
    case ExportError::Kind::noMarkers:
        return "There are no markers to export.";
    case ExportError::Kind::invalidTimecode:
        return "Invalid timecode. Please check Session Start and Video Start.";
    }
    return "";
}

} // namespace

ExportError::ExportError(Kind kind)
    : Error("EditDetectorViewModel.ExportError", static_cast<int>(kind), describe(kind)),
      m_kind(kind) {}

} // namespace tallvex::midi
