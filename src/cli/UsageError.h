#pragma once

#include <stdexcept>

namespace tallvex::cli {

// A command line that cannot be carried out as given: an option's value, or an output that
// cannot be written. main() reports it with the command's help hint and exit status 2. The
// message names the option and the reason on one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tallvex::cli
