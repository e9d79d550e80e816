/*
 * Shows a lamp as one of two pictures, on or off, and says the same in its accessible name.
 * setOn() changes the flag first, then renames the widget and asks for a repaint, since both the
 * name and the picture follow from the flag. Mouse events pass through it.
 */
#include "ui/IndicatorLightView.h"

#include "ui/DropShadow.h"
#include "ui/RackAccessible.h"
#include "ui/RackImages.h"
#include "ui/RackLayout.h"

#include <QPainter>

namespace tallvex::ui {

IndicatorLightView::IndicatorLightView(IndicatorSpec spec, QString label, QWidget* parent)
    : IndicatorLightView(spec.rect(), spec.nameBase + QStringLiteral("_ON"),
                         spec.nameBase + QStringLiteral("_OFF"), std::move(label), parent) {}

IndicatorLightView::IndicatorLightView(QRectF rect, QString onImage, QString offImage,
                                       QString label, QWidget* parent)
    : QWidget(parent), m_onImage(std::move(onImage)), m_offImage(std::move(offImage)),
      m_label(std::move(label)) {
    // The rectangle returned here is where paintEvent() draws, so the widget must be placed before
    // it is first painted.
    m_imageRect = rack::placeOnPixels(*this, rect);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(accessibleLabel());
    DropShadow::apply(*this);
}

void IndicatorLightView::setOn(bool on) {
    if (m_isOn == on) {
        return;
    }
    m_isOn = on;
    RackAccessible::rename(*this, accessibleLabel());
    update();
}

QString IndicatorLightView::accessibleLabel() const {
    // Joined without a space, so the label has to end in its own: "Scan " gives "Scan on".
    return m_label + (m_isOn ? QStringLiteral("on") : QStringLiteral("off"));
}

void IndicatorLightView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RackImages::draw(painter, imageName(), m_imageRect);
}

} // namespace tallvex::ui
