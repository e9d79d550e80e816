#pragma once

namespace tallvex::scan {

// How a scan finds the cuts: from the key frames the encoder placed at them, or by decoding and
// comparing frames.
enum class ScanMode {
    trustedKeyframes,
    noKeyframes,
};

} // namespace tallvex::scan
