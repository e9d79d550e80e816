#pragma once

#include "ui/RackArtSpec.h"

class QPainter;

namespace tallvex::ui {

// A legend or the logo: a static picture painted by the rack onto its faceplate, stretched to its
// rectangle, without shadow. It is no widget, so it never receives events and stays hidden from
// screen readers: it only explains the controls around it.
class RackArtView {
public:
    explicit RackArtView(RackArtSpec spec) : m_spec(std::move(spec)) {}

    const RackArtSpec& spec() const { return m_spec; }

    void paint(QPainter& painter) const;

private:
    RackArtSpec m_spec;
};

} // namespace tallvex::ui
