/*
 * Loads SVG pictures from the program's resources by name and draws them, either directly through
 * a painter or as cached pixmaps. Each name is parsed on first use and its renderer kept in one
 * shared catalogue, which draw() and pixmap() both go through. A name that fails to load is
 * remembered too, and drawing it does nothing.
 */
#include "ui/RackImages.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <memory>

namespace tallvex::ui {

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/art/%1.svg").arg(name);
}

// What has been loaded and rendered. It stays for the life of the application (the rack has a few
// dozen small pictures) and goes with it, as pixmaps must not outlive the application object.
struct Catalogue {
    // A null pointer stands for a picture that failed to load, as opposed to a name not yet tried.
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    QHash<QString, QPixmap> pixmaps;
};

std::unique_ptr<Catalogue>& catalogueSlot() {
    static std::unique_ptr<Catalogue> slot;
    return slot;
}

Catalogue& catalogue() {
    auto& slot = catalogueSlot();
    if (!slot) {
        slot = std::make_unique<Catalogue>();
        // Runs while the application object is being destroyed, ahead of the static slot's own
        // destructor, which would come too late for the pixmaps.
        qAddPostRoutine([] { catalogueSlot().reset(); });
    }
    return *slot;
}

QSvgRenderer* renderer(const QString& name) {
    auto& loaded = catalogue();
    auto found = loaded.renderers.find(name);
    if (found == loaded.renderers.end()) {
        auto svg = std::make_shared<QSvgRenderer>(resourcePath(name));
        if (!svg->isValid()) {
            // Kept as missing, so that it is reported once.
            svg.reset();
            std::fprintf(stderr, "tallvex: the picture \"%s\" is missing from the program\n",
                         qPrintable(name));
        }
        found = loaded.renderers.insert(name, svg);
    }
    // The catalogue keeps ownership; the pointer is good until the catalogue is reset.
    return found->get();
}

} // namespace

bool RackImages::contains(const QString& name) {
    // Parses the picture anew outside the catalogue, so a check for a missing name prints no
    // message and leaves no entry.
    return QSvgRenderer(resourcePath(name)).isValid();
}

void RackImages::draw(QPainter& painter, const QString& name, const QRectF& target) {
    if (auto* svg = renderer(name)) {
        svg->render(&painter, target);
    }
}

QPixmap RackImages::pixmap(const QString& name, const QSize& size, qreal devicePixelRatio) {
    auto& cache = catalogue().pixmaps;
    // Size and pixel ratio are part of the key, as each needs its own rendering: "led_on@10x6@2"
    // and "led_on@10x6@1" are separate entries.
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
    // Sized in device pixels: 10x6 at a ratio of 2 gives 20x12. Once the ratio is set, the painter
    // below works in logical units again and so draws into 10x6.
    QPixmap rendered(size * devicePixelRatio);
    rendered.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, which would show through the picture's transparent
    // parts.
    rendered.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is copied into the cache.
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    cache.insert(key, rendered);
    return rendered;
}

} // namespace tallvex::ui
