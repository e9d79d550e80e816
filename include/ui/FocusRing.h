#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <vector>

class QGraphicsDropShadowEffect;

namespace tallvex::ui {

// The soft green ring with its glow around a focused field. A widget cannot paint outside its
// own rectangle, so the ring is a layer of its own: a child of the target's window, above its
// siblings, transparent for the mouse, following the target wherever the target or one of its
// ancestors moves, resizes, hides or changes parent.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    // The ring: rounded corners, stroke width and how far it lies outside the target left and
    // right (half as far at the top and bottom).
    static constexpr double kRingCorner = 6.0;
    static constexpr double kRingWidth = 1.0;
    static constexpr double kRingOutset = 5.0;
    // The glow: the ring's colour at this opacity, blurred with this radius.
    static constexpr double kGlowOpacity = 0.35;
    static constexpr double kGlowRadius = 6.0;

    // System green at 0.4.
    static QColor ringColor();

    // Follows `target`; hidden until told to show.
    explicit FocusRing(QWidget* target);
    ~FocusRing() override;

    void setRingVisible(bool visible);
    bool ringVisible() const { return m_ringVisible; }
    // The glow's opacity: kGlowOpacity while the ring shows, 0 otherwise.
    double shadowOpacity() const { return m_shadowOpacity; }

    // How far this widget reaches beyond the target on each side to hold the ring and its glow.
    static QMargins reach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void place();

    QPointer<QWidget> m_target;
    // The target and its ancestors up to the window: their moves move the target, their new
    // parents may mean a new window.
    std::vector<QPointer<QWidget>> m_watched;
    QGraphicsDropShadowEffect* m_glow;
    bool m_ringVisible = false;
    double m_shadowOpacity = 0;
};

} // namespace tallvex::ui
