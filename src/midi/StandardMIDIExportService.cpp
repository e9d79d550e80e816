/*
 * Constructs the export service by storing the given ppq and tempo as they are.
 */
#include "midi/StandardMIDIExportService.h"

namespace tallvex::midi {

StandardMIDIExportService::StandardMIDIExportService(std::int64_t ppq,
                                                     std::int64_t tempoUSPerQuarter)
    : m_ppq(ppq), m_tempoUSPerQuarter(tempoUSPerQuarter) {}

} // namespace tallvex::midi
