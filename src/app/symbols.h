#pragma once

// Toolbar symbols, painted in the palette's button text colour. Painted rather than taken
// from the icon theme, which a bare desktop may not have.

#include <QColor>
#include <QIcon>

namespace kolvane::symbols {

enum class Symbol { leadingSidebar, trailingSidebar, lockClosed, lockOpen };

// An icon of the symbol at 1x and 2x for the size in logical pixels.
QIcon icon(Symbol symbol, const QColor& color, int size = 20);

// The warning triangle in its own colours: yellow with a dark exclamation mark.
QIcon warningIcon(int size = 16);

} // namespace kolvane::symbols
