/*
 * Paints one fixed picture with the caller's painter, in that painter's coordinates.
 */
#include "ui/RackArtView.h"

#include "ui/RackImages.h"

#include <QPainter>

namespace tallvex::ui {

void RackArtView::paint(QPainter& painter) const {
    RackImages::draw(painter, m_spec.name, m_spec.rect());
}

} // namespace tallvex::ui
