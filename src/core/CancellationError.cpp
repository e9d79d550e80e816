/*
 * Gives every cancellation one fixed domain, code and description through the base Error.
 */
#include "core/CancellationError.h"

namespace tallvex {

CancellationError::CancellationError()
    : Error("Cancellation", -999, "The operation was cancelled.") {}

} // namespace tallvex
