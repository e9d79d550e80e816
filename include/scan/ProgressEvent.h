#pragma once

#include "scan/ScanMode.h"

namespace tallvex::scan {

// What a scan tells its watcher while it runs: how far it is, or which mode it chose.
class ProgressEvent {
public:
    enum class Kind { progress, mode };

    static ProgressEvent progress(double fraction) {
        return ProgressEvent(Kind::progress, fraction, {});
    }
    static ProgressEvent modeChosen(ScanMode mode) { return ProgressEvent(Kind::mode, 0.0, mode); }

    Kind kind() const { return m_kind; }
    // The fraction of a progress event, within 0 to 1.
    double fraction() const { return m_fraction; }
    // The mode of a mode event.
    ScanMode mode() const { return m_mode; }

private:
    ProgressEvent(Kind kind, double fraction, ScanMode mode)
        : m_kind(kind), m_fraction(fraction), m_mode(mode) {}

    Kind m_kind;
    double m_fraction;
    ScanMode m_mode;
};

} // namespace tallvex::scan
