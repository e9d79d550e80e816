#include "ui/RackAccessible.h"

#include "ui/IndicatorLightView.h"
#include "ui/ProgressLEDBar.h"
#include "ui/RackButtonView.h"
#include "ui/RackVideoLabelView.h"

namespace tallvex::ui {

RackAccessible::RackAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

QString RackAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        if (const auto* button = qobject_cast<const RackButtonView*>(widget())) {
            return button->accessibleValue();
        }
        return {};
    }
    return QAccessibleWidget::text(kind);
}

QStringList RackAccessible::actionNames() const {
    if (qobject_cast<const RackButtonView*>(widget()) != nullptr) {
        return {pressAction()};
    }
    return {};
}

void RackAccessible::doAction(const QString& actionName) {
    if (auto* button = qobject_cast<RackButtonView*>(widget());
        button != nullptr && actionName == pressAction()) {
        button->activate();
    }
}

void RackAccessible::rename(QWidget& widget, const QString& name) {
    if (widget.accessibleName() == name) {
        return;
    }
    widget.setAccessibleName(name);
    QAccessibleEvent change(&widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&change);
}

void RackAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&RackAccessible::create);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* RackAccessible::create(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (qobject_cast<RackButtonView*>(widget) != nullptr) {
        return new RackAccessible(widget, QAccessible::Button); // owned by Qt's registry
    }
    if (qobject_cast<ProgressLEDBar*>(widget) != nullptr) {
        return new RackAccessible(widget, QAccessible::ProgressBar);
    }
    if (qobject_cast<IndicatorLightView*>(widget) != nullptr) {
        return new RackAccessible(widget, QAccessible::Indicator);
    }
    if (qobject_cast<RackVideoLabelView*>(widget) != nullptr) {
        return new RackAccessible(widget, QAccessible::StaticText);
    }
    return nullptr;
}

} // namespace tallvex::ui
