#pragma once

#include <cstdint>

namespace tallvex::midi {

// The interface under which the controller holds its MIDI export service. The export itself goes
// through buildMarkerFile, which writes the same division and tempo that the service reports.
class MIDIExportService {
public:
    virtual ~MIDIExportService() = default;

    // Ticks per quarter note.
    virtual std::int64_t ppq() const = 0;
    // Microseconds per quarter note.
    virtual std::int64_t tempoUSPerQuarter() const = 0;
};

} // namespace tallvex::midi
