#pragma once

#include "ui/TimecodeFieldID.h"

#include <QPointer>

namespace tallvex::ui {

class NoAutoFocusTextField;

// The two timecode fields that Tab and Shift-Tab move between. Owned by the window and handed to
// each field; it holds the fields weakly, so a field that is gone is simply not found.
class KeyLoopRegistry {
public:
    // Replaces the field registered under `id`.
    void setField(TimecodeFieldID id, NoAutoFocusTextField* field);

    // The other field of the pair, or none when `field` is not (or no longer) one of the two.
    NoAutoFocusTextField* otherField(const NoAutoFocusTextField* field) const;

private:
    QPointer<NoAutoFocusTextField> m_sessionStart;
    QPointer<NoAutoFocusTextField> m_videoStart;
};

} // namespace tallvex::ui
