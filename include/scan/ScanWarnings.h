#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tallvex::scan {

// What a scan could not read of a damaged file whose markers still came: one sentence each,
// written for the person who reads them. The scan adds them before its task ends; its owner
// reads them once the task has ended. Safe from any thread.
class ScanWarnings {
public:
    void add(std::string warning);
    std::vector<std::string> list() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_warnings;
};

} // namespace tallvex::scan
