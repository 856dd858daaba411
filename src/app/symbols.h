#pragma once

// Toolbar and list symbols, painted in a given colour. Painted rather than taken from the
// icon theme, which a bare desktop may not have.

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace kolvane::symbols {

enum class Symbol {
    leadingSidebar,
    trailingSidebar,
    plus,
    minus,
    star,
    // A picture in front of a second frame: a layer's renditions, all slots filled or not.
    pictureOnRectangle,
    pictureOnRectangleFilled,
    crossMark,
    lockClosed,
    lockOpen,
};

// An icon of the symbol at 1x and 2x for the size in logical pixels.
QIcon icon(Symbol symbol, const QColor& color, int size = 20);
// Paints the symbol into the box (a square works best).
void paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);

// The warning triangle in its own colours: yellow with a dark exclamation mark.
QIcon warningIcon(int size = 16);

} // namespace kolvane::symbols
