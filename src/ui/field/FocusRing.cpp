#include "ui/FocusRing.h"

#include "ui/RackColors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace tallvex::ui {

namespace {

// The window the ring lives in, or none while the target is not inside one.
QWidget* hostOf(QWidget* target) {
    QWidget* window = target->window();
    return window == target ? nullptr : window;
}

} // namespace

QColor FocusRing::ringColor() {
    return RackColors::green(0.4f);
}

QMargins FocusRing::reach() {
    const int horizontal = static_cast<int>(std::ceil(kRingOutset + kRingWidth / 2 + kGlowRadius));
    const int vertical =
        static_cast<int>(std::ceil(kRingOutset / 2 + kRingWidth / 2 + kGlowRadius));
    return {horizontal, vertical, horizontal, vertical};
}

FocusRing::FocusRing(QWidget* target)
    : QWidget(hostOf(target)), m_target(target), m_glow(new QGraphicsDropShadowEffect(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Explicitly hidden, so that showing the window does not show the ring with it.
    hide();

    m_glow->setOffset(0, 0);
    m_glow->setBlurRadius(kGlowRadius);
    m_glow->setColor(Qt::transparent);
    setGraphicsEffect(m_glow);

    follow();
}

FocusRing::~FocusRing() {
    for (const QPointer<QWidget>& widget : m_watched) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
}

void FocusRing::setRingVisible(bool visible) {
    m_ringVisible = visible;
    m_shadowOpacity = visible ? kGlowOpacity : 0.0;
    QColor glow = ringColor();
    glow.setAlphaF(glow.alphaF() * static_cast<float>(m_shadowOpacity));
    m_glow->setColor(glow);
    place();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent* /*event*/) {
    if (!m_target) {
        return;
    }
    const QMargins margins = reach();
    const QRectF ring = QRectF(margins.left(), margins.top(), m_target->width(), m_target->height())
                            .adjusted(-kRingOutset, -kRingOutset / 2, kRingOutset, kRingOutset / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ringColor(), kRingWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, kRingCorner, kRingCorner);
}

// Moves into the target's current window and watches the chain from the target up to it.
void FocusRing::follow() {
    for (const QPointer<QWidget>& widget : m_watched) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
    m_watched.clear();
    if (!m_target) {
        return;
    }
    QWidget* host = hostOf(m_target);
    if (parentWidget() != host) {
        setParent(host);
    }
    // The host too: when it is put into another window (a view built on its own and then
    // handed to a main window), the ring moves on to that window.
    for (QWidget* widget = m_target; widget != nullptr; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.emplace_back(widget);
        if (widget == host) {
            break;
        }
    }
    place();
}

void FocusRing::place() {
    QWidget* host = parentWidget();
    const bool shown = m_ringVisible && m_target && host != nullptr && m_target->isVisibleTo(host);
    if (!shown) {
        hide();
        return;
    }
    const QPoint origin = m_target->mapTo(host, QPoint(0, 0));
    setGeometry(QRect(origin, m_target->size()).marginsAdded(reach()));
    if (isHidden()) {
        // Above whatever was added to the window since it last showed.
        raise();
        show();
    }
}

} // namespace tallvex::ui
