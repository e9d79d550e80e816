/*
 * Pairs the two timecode fields, so that each can look up the other once both are registered.
 */
#include "ui/KeyLoopRegistry.h"

#include "ui/NoAutoFocusTextField.h"

namespace tallvex::ui {

void KeyLoopRegistry::setField(TimecodeFieldID id, NoAutoFocusTextField* field) {
    if (id == TimecodeFieldID::sessionStart) {
        m_sessionStart = field;
    } else {
        m_videoStart = field;
    }
}

NoAutoFocusTextField* KeyLoopRegistry::otherField(const NoAutoFocusTextField* field) const {
    // Without this check a null argument would match a slot that holds null and return the other
    // field.
    if (field == nullptr) {
        return nullptr;
    }
    if (m_sessionStart == field) {
        return m_videoStart;
    }
    if (m_videoStart == field) {
        return m_sessionStart;
    }
    return nullptr;
}

} // namespace tallvex::ui
