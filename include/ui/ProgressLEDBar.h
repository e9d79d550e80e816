#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>

namespace tallvex::ui {

// A row of LED segments like a level meter: ⌊clamp(progress, 0, 1) × count⌋ of them lit from the
// left, each with the drop shadow. When the number of lit LEDs changes, the bar runs to it
// linearly over 80 ms.
class ProgressLEDBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 80;

    // Placed by its centre in the parent; `count` below 0 counts as 0.
    ProgressLEDBar(std::int64_t count, double ledW, double ledH, double gap, QPointF centre,
                   QWidget* parent);

    void setProgress(double progress);
    double progress() const { return m_progress; }

    std::int64_t count() const { return m_count; }
    // The LEDs lit for the current progress (where the animation ends).
    std::int64_t litCount() const { return litLEDs(m_progress, m_count); }
    // Whether the bar is still running to the lit count.
    bool isAnimating() const { return m_run.state() == QAbstractAnimation::Running; }
    // The bar's size in points: count LEDs and the gaps between them.
    QSizeF barSize() const;

    static std::int64_t litLEDs(double progress, std::int64_t count);
    // What a screen reader reads: the whole percentage, "42 percent" for 0.426.
    static QString accessibleLabel(double progress);
    // The bar's value for a screen reader: the whole percentage, 0 to 100.
    static int wholePercent(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t m_count;
    double m_ledW;
    double m_ledH;
    double m_gap;
    QPointF m_origin; // the bar's top-left corner in the widget's coordinates
    double m_progress = 0;
    double m_shownLevel = 0; // how many LEDs show lit, fractional while the bar runs
    QVariantAnimation m_run;
};

} // namespace tallvex::ui
