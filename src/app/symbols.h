#pragma once

// Toolbar symbols, painted in the palette's button text colour. Painted rather than taken
// from the icon theme, which a bare desktop may not have.

#include <QColor>
#include <QIcon>

namespace kolvane::symbols {

enum class Symbol { leadingSidebar, trailingSidebar };

// An icon of the symbol at 1x and 2x for the size in logical pixels.
QIcon icon(Symbol symbol, const QColor& color, int size = 20);

} // namespace kolvane::symbols
