#pragma once

#include <QAccessibleWidget>

namespace tallvex::ui {

// What a screen reader is told about the rack's own widgets: a button's name, hint, value and
// press action; the LED bar and the lamps as labelled indicators; the file name as text.
class RackAccessible : public QAccessibleWidget {
public:
    RackAccessible(QWidget* widget, QAccessible::Role role);

    QString text(QAccessible::Text kind) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // Renames the widget for screen readers and tells them when the name changed (Qt's own
    // setter does not).
    static void rename(QWidget& widget, const QString& name);

    // Makes Qt ask this class for the rack's widgets; safe to call more than once.
    static void install();

private:
    static QAccessibleInterface* create(const QString& className, QObject* object);
};

} // namespace tallvex::ui
