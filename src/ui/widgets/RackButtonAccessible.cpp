/*
 * Translates between a rack button and assistive technology. The role chosen at construction
 * decides the rest: a choice reports a checked state and offers the toggle action, a command
 * offers the press action. State, value and actions are read from the button at each call, and a
 * requested action ends in the same activate() that a mouse click uses.
 */
#include "RackButtonAccessible.h"

#include "ui/RackButtonView.h"
#include "ui/RackLayout.h"

namespace tallvex::ui {

RackButtonAccessible::RackButtonAccessible(RackButtonView* button)
    : QAccessibleWidget(button, rack::isChoice(button->spec().id) ? QAccessible::RadioButton
                                                                  : QAccessible::Button) {}

RackButtonView* RackButtonAccessible::button() const {
    return static_cast<RackButtonView*>(widget());
}

QString RackButtonAccessible::action() const {
    return role() == QAccessible::RadioButton ? toggleAction() : pressAction();
}

QString RackButtonAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return button()->accessibleValue();
    }
    return QAccessibleWidget::text(kind);
}

QAccessible::State RackButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (!button()->isActionEnabled()) {
        state.disabled = true;
    }
    if (role() == QAccessible::RadioButton) {
        state.checkable = true;
        // A choice is checked while its button is lit, so setLit() on the button is what moves the
        // check mark.
        state.checked = button()->isLit();
    }
    return state;
}

QStringList RackButtonAccessible::actionNames() const {
    if (!button()->isActionEnabled()) {
        return {};
    }
    return {action()};
}

void RackButtonAccessible::doAction(const QString& actionName) {
    // Other action names are ignored, among them the press action on a choice.
    if (actionName == action()) {
        button()->activate(); // does nothing while the button is disabled
    }
}

} // namespace tallvex::ui
