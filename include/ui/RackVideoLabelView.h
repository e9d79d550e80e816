#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

namespace tallvex::ui {

// The file name display: the chosen file's name on a dark plate, in small green monospaced
// letters, shortened in the middle when it is too long; "No video loaded" without a file. After
// the name comes what there is to say of the file ("reel1.mp4 — 12 cuts"); the name gives way
// first when both do not fit.
class RackVideoLabelView : public QWidget {
    Q_OBJECT

public:
    // Placed by its centre in the parent.
    RackVideoLabelView(QPointF centre, QWidget* parent);

    void setUrl(std::optional<QUrl> url);
    // What follows the name; empty for the name alone.
    void setStatus(const QString& status);

    // The whole text, and the text as it fits on the plate.
    QString text() const;
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF m_plateRect; // in the widget's coordinates
    QString name() const;

    std::optional<QUrl> m_url;
    QString m_status;
};

} // namespace tallvex::ui
