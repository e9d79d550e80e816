/*
 * Draws a row of LEDs that fills from the left as progress grows, and reports the percentage to
 * screen readers. setProgress() stores the new value and announces it at once, while the lit level
 * on screen moves there through a linear animation. The painted level therefore lags behind the
 * stored progress, and may be fractional while the animation runs.
 */
#include "ui/ProgressLEDBar.h"

#include "ui/DropShadow.h"
#include "ui/RackAccessible.h"
#include "ui/RackImages.h"
#include "ui/RackLayout.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tallvex::ui {

ProgressLEDBar::ProgressLEDBar(std::int64_t count, double ledW, double ledH, double gap,
                               QPointF centre, QWidget* parent)
    : QWidget(parent), m_count(std::max<std::int64_t>(count, 0)), m_ledW(ledW), m_ledH(ledH),
      m_gap(gap) {
    m_origin = rack::placeOnPixels(*this, rack::centredRect(centre, barSize())).topLeft();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(accessibleLabel(m_progress));
    DropShadow::apply(*this);

    m_run.setDuration(kAnimationMs);
    m_run.setEasingCurve(QEasingCurve::Linear);
    connect(&m_run, &QVariantAnimation::valueChanged, this, [this](const QVariant& level) {
        m_shownLevel = level.toDouble();
        update();
    });
}

void ProgressLEDBar::setProgress(double progress) {
    // Both old figures must be taken before m_progress is overwritten, or no change would be seen
    // below.
    const auto before = litCount();
    const int percentBefore = wholePercent(m_progress);
    m_progress = progress;
    const auto after = litCount();
    // A scan reports its progress far more often than the percentage moves; screen readers hear
    // only the moves.
    RackAccessible::rename(*this, accessibleLabel(progress));
    if (wholePercent(progress) != percentBefore) {
        QAccessibleValueChangeEvent change(this, wholePercent(progress));
        QAccessible::updateAccessibility(&change);
    }
    // With the same number of LEDs lit, a running animation is left to finish towards its
    // unchanged target.
    if (before == after) {
        return;
    }
    m_run.stop();
    // Starts from the level on screen, which may lie between two LEDs if the last run was cut
    // short.
    m_run.setStartValue(m_shownLevel);
    m_run.setEndValue(static_cast<double>(after));
    m_run.start();
}

QSizeF ProgressLEDBar::barSize() const {
    if (m_count == 0) {
        // The formula below would give an empty bar a width of minus one gap.
        return {0, m_ledH};
    }
    const auto n = static_cast<double>(m_count);
    // Gaps lie only between LEDs: 10 LEDs of width 4 with a gap of 2 take 40 + 18 = 58.
    return {n * m_ledW + (n - 1) * m_gap, m_ledH};
}

std::int64_t ProgressLEDBar::litLEDs(double progress, std::int64_t count) {
    if (count <= 0 || !(progress > 0)) { // also NaN
        return 0;
    }
    const double clamped = std::min(progress, 1.0);
    // Rounds down, so an LED counts only when its whole share is reached: 0.5 of 9 LEDs is 4.5,
    // which lights 4.
    return static_cast<std::int64_t>(std::floor(clamped * static_cast<double>(count)));
}

QString ProgressLEDBar::accessibleLabel(double progress) {
    // Not limited to 0 to 100 as wholePercent() is: 1.5 reads "150 percent" here. Infinity and NaN
    // read as 0, and the clamp keeps the cast within the range of long long.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    const auto whole = static_cast<long long>(std::clamp(percent, -1e15, 1e15));
    return QString::asprintf("%lld percent", whole);
}

int ProgressLEDBar::wholePercent(double progress) {
    if (!(progress > 0)) { // also NaN
        return 0;
    }
    return static_cast<int>(std::trunc(std::min(progress, 1.0) * 100));
}

void ProgressLEDBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::int64_t i = 0; i < m_count; ++i) {
        const QRectF led(m_origin.x() + static_cast<double>(i) * (m_ledW + m_gap), m_origin.y(),
                         m_ledW, m_ledH);
        // Each LED takes its own share of the level: at 2.4, LEDs 0 and 1 get 1, LED 2 gets 0.4
        // and the rest get 0.
        const double on = std::clamp(m_shownLevel - static_cast<double>(i), 0.0, 1.0);
        // A partly lit LED is drawn twice, the lit picture fading in over the unlit one; a fully
        // lit one needs no unlit picture below.
        if (on < 1) {
            RackImages::draw(painter, QStringLiteral("led_off"), led);
        }
        if (on > 0) {
            painter.setOpacity(on);
            RackImages::draw(painter, QStringLiteral("led_on"), led);
            painter.setOpacity(1);
        }
    }
}

} // namespace tallvex::ui
