#pragma once

#include "core/Error.h"

namespace tallvex {

// Ends work that was cancelled through its std::stop_token. Callers treat it as "stopped", never
// as a failure to show to the user.
class CancellationError : public Error {
public:
    CancellationError();
};

} // namespace tallvex
