#pragma once

namespace tallvex {

// The processors this process may run on (its CPU affinity where the system has one), at least 1.
unsigned availableProcessorCount();

} // namespace tallvex
