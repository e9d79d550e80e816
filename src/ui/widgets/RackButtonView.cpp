/*
 * Shows a rack button as a lit or unlit picture and runs its action on a click or through
 * activate(). Lit, enabled and held are separate states: the first two are set from outside and
 * announced to screen readers and by stateChanged(), while held only follows the mouse and darkens
 * the picture. A click counts when the left button is released inside the widget while it is held.
 */
#include "ui/RackButtonView.h"

#include "ui/DropShadow.h"
#include "ui/RackImages.h"
#include "ui/RackLayout.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

namespace tallvex::ui {

RackButtonView::RackButtonView(RackButtonSpec spec, QWidget* parent)
    : QWidget(parent), m_spec(std::move(spec)) {
    m_imageRect = rack::placeOnPixels(*this, m_spec.rect());
    // Reached from the keyboard by its shortcut or its menu item; Tab is kept for the timecode
    // fields.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(rack::buttonCaption(m_spec.id));
    setAccessibleDescription(accessibleHint());
    DropShadow::apply(*this);
}

void RackButtonView::setLit(bool lit) {
    if (m_isLit == lit) {
        return;
    }
    m_isLit = lit;
    update();
    if (rack::isChoice(m_spec.id)) {
        // The event's state marks which flags changed, not their new values, so checked is true
        // here also when the light goes out.
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent change(this, checked);
        QAccessible::updateAccessibility(&change);
    }
    emit stateChanged();
}

void RackButtonView::setActionEnabled(bool enabled) {
    if (m_isEnabled == enabled) {
        return;
    }
    m_isEnabled = enabled;
    if (!enabled) {
        // Disabling the button in the middle of a press drops the hold, so the release that
        // follows does not run the action.
        setHeld(false);
    }
    setAccessibleDescription(accessibleHint());
    QAccessible::State disabled;
    disabled.disabled = true;
    QAccessibleStateChangeEvent stateChange(this, disabled);
    QAccessible::updateAccessibility(&stateChange);
    // The accessible value reads "Enabled" or "Disabled", so it changes together with the state.
    QAccessibleValueChangeEvent valueChange(this, accessibleValue());
    QAccessible::updateAccessibility(&valueChange);
    emit stateChanged();
}

void RackButtonView::activate() {
    // An empty std::function throws when called, so a button without an action must stop here.
    if (m_isEnabled && m_action) {
        m_action();
    }
}

QString RackButtonView::imageName() const {
    return m_spec.nameBase + (m_isLit ? QStringLiteral("_ON") : QStringLiteral("_OFF"));
}

QString RackButtonView::accessibleHint() const {
    return m_isEnabled ? QStringLiteral("Press to activate") : QStringLiteral("Unavailable");
}

QString RackButtonView::accessibleValue() const {
    return m_isEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

void RackButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RackImages::draw(painter, imageName(), m_imageRect);
    if (m_held) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
        // This mode keeps the alpha already painted, so the shade darkens the picture but leaves
        // its transparent parts clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.drawRect(m_imageRect);
    }
}

void RackButtonView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_isEnabled) {
        setHeld(true);
    }
    // Accepted even when the button is disabled, so that the press does not go on to the parent
    // widget.
    event->accept();
}

void RackButtonView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // Dragging out of the button lifts it and dragging back in presses it again, so a user can
        // cancel by releasing outside.
        setHeld(m_isEnabled && rect().contains(event->position().toPoint()));
    }
}

void RackButtonView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Worked out before the hold is cleared, and the hold is cleared before the action runs, so
    // the button is already up if the action takes long.
    const bool click = m_held && rect().contains(event->position().toPoint());
    setHeld(false);
    if (click) {
        activate();
    }
}

void RackButtonView::setHeld(bool held) {
    if (m_held != held) {
        m_held = held;
        update();
    }
}

} // namespace tallvex::ui
