#pragma once

namespace tallvex::media {

// The states of one reading pass (the numbers are part of the interface).
enum class AssetReaderStatus : int {
    unknown = 0,   // made, not started
    reading = 1,   // started; frames may follow
    completed = 2, // every frame of the range was delivered
    failed = 3,    // stopped by an error (see the reader's error)
    cancelled = 4, // stopped by cancelReading
};

} // namespace tallvex::media
