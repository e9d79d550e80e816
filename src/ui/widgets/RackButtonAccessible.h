#pragma once

#include <QAccessibleWidget>

namespace tallvex::ui {

class RackButtonView;

// What a screen reader is told about a rack button: its caption as its name, the hint as its
// description, whether it can be pressed now as its disabled state, and for a rate or counting
// choice whether it is the one in use (checked). A button that cannot be pressed offers no
// action, so that pressing it through a screen reader fails just as a click on it does nothing.
class RackButtonAccessible : public QAccessibleWidget {
public:
    explicit RackButtonAccessible(RackButtonView* button);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    RackButtonView* button() const;
    // Pressing a command button, toggling a choice.
    QString action() const;
};

} // namespace tallvex::ui
