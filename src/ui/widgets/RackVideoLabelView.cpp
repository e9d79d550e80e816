/*
 * Shows the name of the current video, with an optional status after it, on a dark plate. setUrl()
 * and setStatus() ignore an unchanged value; otherwise they store it, update the accessible name
 * and ask for a repaint. Screen readers get the full text(), while the screen gets shownText(),
 * which is shortened to fit the plate.
 */
#include "ui/RackVideoLabelView.h"

#include "ui/DarkPlate.h"
#include "ui/RackAccessible.h"
#include "ui/RackColors.h"
#include "ui/RackLayout.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <algorithm>

namespace tallvex::ui {

namespace {

constexpr double kPadding = 8;
const QString kSeparator = QStringLiteral(" \u2014 ");

QFont labelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10); // the rack is laid out in points, one logical pixel each
    font.setWeight(QFont::Light);
    return font;
}

} // namespace

RackVideoLabelView::RackVideoLabelView(QPointF centre, QWidget* parent) : QWidget(parent) {
    // DarkPlate paints its shadow outside the plate, up to kShadowReach away, so the placement is
    // given that margin.
    m_plateRect = rack::placeOnPixels(*this, rack::centredRect(centre, rack::kVideoLabelSize),
                                      DarkPlate::kShadowReach);
    setFont(labelFont());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text());

    // A hairline of light around the whole label, as if the plate sat in a lit bezel.
    auto* rim = new QGraphicsDropShadowEffect(this);
    rim->setColor(QColor::fromRgbF(1, 1, 1, 0.3f));
    rim->setBlurRadius(0);
    rim->setOffset(0, 0);
    setGraphicsEffect(rim);
}

void RackVideoLabelView::setUrl(std::optional<QUrl> url) {
    if (m_url == url) {
        return;
    }
    m_url = std::move(url);
    RackAccessible::rename(*this, text());
    update();
}

void RackVideoLabelView::setStatus(const QString& status) {
    if (m_status == status) {
        return;
    }
    m_status = status;
    RackAccessible::rename(*this, text());
    update();
}

QString RackVideoLabelView::name() const {
    if (!m_url) {
        return QStringLiteral("No video loaded");
    }
    // Both branches give only the last part of the path. For a remote address the percent escapes
    // are decoded, so "my%20clip.mov" shows as "my clip.mov".
    return m_url->isLocalFile() ? QFileInfo(m_url->toLocalFile()).fileName()
                                : m_url->fileName(QUrl::FullyDecoded);
}

QString RackVideoLabelView::text() const {
    return m_status.isEmpty() ? name() : name() + kSeparator + m_status;
}

QString RackVideoLabelView::shownText() const {
    const QFontMetrics metrics = fontMetrics();
    const int room = static_cast<int>(m_plateRect.width() - 2 * kPadding);
    if (m_status.isEmpty()) {
        // Cut in the middle, so that both the start of the name and its extension stay readable.
        return metrics.elidedText(name(), Qt::ElideMiddle, room);
    }
    // The status says what just happened; the name is on screen since the file was chosen.
    const QString tail = kSeparator + m_status;
    const int tailWidth = metrics.horizontalAdvance(tail);
    // The status is served first and the name gets what is left, but at least the width of one
    // letter, an ellipsis and another letter. With room for 200 and a tail of 150 the name gets
    // 50; with a tail of 195 it gets that minimum instead of 5.
    const int nameRoom =
        std::max(room - tailWidth, metrics.horizontalAdvance(QStringLiteral("a\u2026z")));
    const QString shortName = metrics.elidedText(name(), Qt::ElideMiddle, nameRoom);
    // When the minimum name and the tail together are too wide, the end of the status is cut.
    return metrics.elidedText(shortName + tail, Qt::ElideRight, room);
}

void RackVideoLabelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DarkPlate::paint(painter, m_plateRect);
    // DarkPlate::paint() restores the painter's state when it is done, so the text settings are
    // made here and not taken from it.
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(RackColors::green());
    const QRectF textRect = m_plateRect.adjusted(kPadding, 0, -kPadding, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace tallvex::ui
