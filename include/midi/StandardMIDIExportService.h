#pragma once

#include "midi/MIDIExportService.h"

#include <cstdint>

namespace tallvex::midi {

// The default MIDI export service: 19200 ticks per quarter note at one quarter note per second,
// so one tick is exactly 1/19200 second.
class StandardMIDIExportService : public MIDIExportService {
public:
    static constexpr std::int64_t kDefaultPpq = 19200;
    static constexpr std::int64_t kDefaultTempoUSPerQuarter = 1'000'000;

    StandardMIDIExportService(std::int64_t ppq = kDefaultPpq,
                              std::int64_t tempoUSPerQuarter = kDefaultTempoUSPerQuarter);

    std::int64_t ppq() const override { return m_ppq; }
    std::int64_t tempoUSPerQuarter() const override { return m_tempoUSPerQuarter; }

private:
    std::int64_t m_ppq;
    std::int64_t m_tempoUSPerQuarter;
};

} // namespace tallvex::midi
