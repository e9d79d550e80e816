#pragma once

#include "core/Error.h"

namespace tallvex::cli {

// What a command prints on standard output must arrive, or the command fails: a full disk or a
// closed standard output is an error, not a silent success.
class StandardOutput {
public:
    // Gives standard input, output and error a descriptor each when the process was started
    // without one (`>&-`), one that refuses writes: a file opened later then cannot take that
    // number and receive what was meant for the terminal, and printing fails as it should.
    static void reserveClosedDescriptors();

    // Flushes what was printed; throws Error("Output") saying why when it could not be written.
    static void requireWritten();
    // That error, for the system's error number of the write that failed.
    static Error writeFailure(int error);
};

} // namespace tallvex::cli
