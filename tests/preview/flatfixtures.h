#pragma once

// Document layers and stacks for the flat preview's tests.

#include "document/namedlayerstack.h"

#include <QColor>

#include <initializer_list>

namespace flattest {

using namespace kolvane;

// A layer whose renditions (one per scale given) are each a bitmap of one colour, of the
// frame's size times the scale; the colour of the scale's rendition is lightened by 10 per
// step of scale, so a test can tell them apart.
NamedLayerImage solidLayer(const QString& name, foundation::Rect frame, QColor color,
                           BlendMode blend = BlendMode::normal, double opacity = 1.0,
                           std::initializer_list<double> scales = {1.0});
// A layer without renditions.
NamedLayerImage emptyLayer(const QString& name, foundation::Rect frame);
// A stack of the layers (front first) on the canvas, not refitted.
NamedLayerStack stackOf(foundation::Size canvas, std::vector<NamedLayerImage> layers);
// The colour a solidLayer rendition of the scale has.
QColor renditionColor(QColor color, double scale);

} // namespace flattest
