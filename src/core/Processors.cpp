/*
 * Counts the processors the calling thread may run on under Linux, else the hardware's; an unknown
 * count of 0 becomes 1.
 */
#include "core/Processors.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tallvex {

unsigned availableProcessorCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

} // namespace tallvex
