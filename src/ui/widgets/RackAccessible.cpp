#include "ui/RackAccessible.h"

#include "ProgressLEDBarAccessible.h"
#include "RackButtonAccessible.h"
#include "ui/IndicatorLightView.h"
#include "ui/ProgressLEDBar.h"
#include "ui/RackButtonView.h"
#include "ui/RackVideoLabelView.h"

#include <QAccessibleWidget>

namespace tallvex::ui {

namespace {

// The interfaces made here are owned by Qt's registry.
QAccessibleInterface* create(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (auto* button = qobject_cast<RackButtonView*>(widget)) {
        return new RackButtonAccessible(button);
    }
    if (auto* bar = qobject_cast<ProgressLEDBar*>(widget)) {
        return new ProgressLEDBarAccessible(bar);
    }
    if (qobject_cast<IndicatorLightView*>(widget) != nullptr) {
        // A lamp tells a state, which its name reads out ("Scan on"); Qt's indicator role
        // reaches screen readers on Linux as "unknown".
        return new QAccessibleWidget(widget, QAccessible::StatusBar);
    }
    if (qobject_cast<RackVideoLabelView*>(widget) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    }
    return nullptr;
}

} // namespace

void RackAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&create);
        return true;
    }();
    (void)installed;
}

void RackAccessible::rename(QWidget& widget, const QString& name) {
    // Qt announces every name it is given, also an unchanged one.
    if (widget.accessibleName() != name) {
        widget.setAccessibleName(name);
    }
}

} // namespace tallvex::ui
