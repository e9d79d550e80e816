#include "ui/RackImages.h"

#include <QHash>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cstdio>
#include <memory>

namespace tallvex::ui {

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/art/%1.svg").arg(name);
}

// Renderers stay loaded for the life of the program; the rack has a few dozen small pictures.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    static QSet<QString> reported;
    auto found = renderers.find(name);
    if (found == renderers.end()) {
        auto loaded = std::make_shared<QSvgRenderer>(resourcePath(name));
        if (!loaded->isValid()) {
            loaded.reset();
            if (!reported.contains(name)) {
                reported.insert(name);
                std::fprintf(stderr, "tallvex: the picture \"%s\" is missing from the program\n",
                             qPrintable(name));
            }
        }
        found = renderers.insert(name, loaded);
    }
    return found->get();
}

} // namespace

bool RackImages::contains(const QString& name) {
    return QSvgRenderer(resourcePath(name)).isValid();
}

void RackImages::draw(QPainter& painter, const QString& name, const QRectF& target) {
    if (auto* svg = renderer(name)) {
        svg->render(&painter, target);
    }
}

QPixmap RackImages::pixmap(const QString& name, const QSize& size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1@%2x%3@%4")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    if (auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    auto* svg = renderer(name);
    if (svg == nullptr) {
        return {};
    }
    QPixmap rendered(size * devicePixelRatio);
    rendered.setDevicePixelRatio(devicePixelRatio);
    rendered.fill(Qt::transparent);
    {
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    cache.insert(key, rendered);
    return rendered;
}

} // namespace tallvex::ui
