#pragma once

#include "ui/RackButtonSpec.h"

#include <QWidget>

#include <functional>

namespace tallvex::ui {

// A backlit rack button: the picture `nameBase`_ON when lit, `nameBase`_OFF when not, with the
// drop shadow. The picture depends only on whether it is lit; a disabled button looks the same
// and a click on it does nothing. While held down it darkens slightly, as a pressed cap does.
class RackButtonView : public QWidget {
    Q_OBJECT

public:
    RackButtonView(RackButtonSpec spec, QWidget* parent);

    const RackButtonSpec& spec() const { return m_spec; }

    void setLit(bool lit);
    bool isLit() const { return m_isLit; }

    // Whether a click runs the action (kept apart from QWidget's enabled state, which would
    // also change how Qt delivers events and dims nothing here anyway).
    void setActionEnabled(bool enabled);
    bool isActionEnabled() const { return m_isEnabled; }

    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // Runs the action if the button is enabled: what a click, the accessibility press action
    // and the button's shortcut do.
    void activate();

    QString imageName() const;

    // What a screen reader reads besides the caption, which is the button's accessible name.
    QString accessibleHint() const;
    QString accessibleValue() const;

signals:
    // The button was lit or put out, enabled or disabled.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHeld(bool held);

    RackButtonSpec m_spec;
    QRectF m_imageRect; // the layout record's rectangle in the widget's coordinates
    bool m_isLit = false;
    bool m_isEnabled = false;
    bool m_held = false;
    std::function<void()> m_action;
};

} // namespace tallvex::ui
