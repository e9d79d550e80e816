/*
 * Gives a widget a soft black shadow falling 4 pixels below it; Qt deletes any graphics effect the
 * widget had before.
 */
#include "ui/DropShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

namespace tallvex::ui {

void DropShadow::apply(QWidget& widget) {
    auto* shadow = new QGraphicsDropShadowEffect(&widget); // owned by the widget
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.8f));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    widget.setGraphicsEffect(shadow);
}

} // namespace tallvex::ui
