/*
 * Collects warnings under a mutex; list() returns a copy, so later additions do not disturb its
 * caller.
 */
#include "scan/ScanWarnings.h"

#include <utility>

namespace tallvex::scan {

void ScanWarnings::add(std::string warning) {
    std::lock_guard lock(m_mutex);
    m_warnings.push_back(std::move(warning));
}

std::vector<std::string> ScanWarnings::list() const {
    std::lock_guard lock(m_mutex);
    return m_warnings;
}

} // namespace tallvex::scan
