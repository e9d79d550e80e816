/*
 * Answers accessibility queries about the LED bar by reading the widget's progress at each call,
 * so it holds no value that could go stale.
 */
#include "ProgressLEDBarAccessible.h"

#include "ui/ProgressLEDBar.h"

namespace tallvex::ui {

ProgressLEDBarAccessible::ProgressLEDBarAccessible(ProgressLEDBar* bar)
    : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

ProgressLEDBar* ProgressLEDBarAccessible::bar() const {
    // The cast holds because the constructor accepts nothing but a ProgressLEDBar.
    return static_cast<ProgressLEDBar*>(widget());
}

void* ProgressLEDBarAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) {
        // The caller gets a bare void pointer, so it must already point at the value interface
        // base, whose address can differ from that of this object.
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QVariant ProgressLEDBarAccessible::currentValue() const {
    return ProgressLEDBar::wholePercent(bar()->progress());
}

void ProgressLEDBarAccessible::setCurrentValue(const QVariant&) {}

QVariant ProgressLEDBarAccessible::maximumValue() const {
    return 100;
}

QVariant ProgressLEDBarAccessible::minimumValue() const {
    return 0;
}

QVariant ProgressLEDBarAccessible::minimumStepSize() const {
    return 1;
}

} // namespace tallvex::ui
