#pragma once

#include "core/Error.h"

namespace tallvex::midi {

// Why the markers cannot be exported; the description is what the alert shows.
class ExportError : public Error {
public:
    enum class Kind {
        noMarkers,       // "There are no markers to export."
        invalidTimecode, // "Invalid timecode. Please check Session Start and Video Start."
    };

    explicit ExportError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

} // namespace tallvex::midi
