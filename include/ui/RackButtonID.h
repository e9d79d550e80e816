#pragma once

namespace tallvex::ui {

// The rack's buttons, in the order they are drawn.
enum class RackButtonID {
    selectVideo,
    startScan,
    acancel,
    exportMIDI,
    fps23976,
    fps24,
    fps25,
    fps2997,
    fps30,
    fps50,
    fps5994,
    fps60,
    DF,
    NDF,
};

} // namespace tallvex::ui
