#pragma once

#include <QAccessibleWidget>

namespace tallvex::ui {

class ProgressLEDBar;

// The LED bar as a screen reader hears it: a progress bar named by its percentage, whose value
// is that whole percentage from 0 to 100. It cannot be set from outside.
class ProgressLEDBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressLEDBarAccessible(ProgressLEDBar* bar);

    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    ProgressLEDBar* bar() const;
};

} // namespace tallvex::ui
