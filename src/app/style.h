#pragma once

// The window's look: the semantic fonts and colours the panels use, derived from the
// application font and palette so they follow the desktop's theme.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace kolvane::style {

// Bold body text: section titles.
QFont headlineFont();
// Smaller than body text: sub-section titles, field captions.
QFont subheadlineFont();
QFont captionFont();
// Large callouts, such as the empty layer list's.
QFont largeTitleFont();

// A palette counts as dark when its window colour is darker than mid-grey.
bool isDark(const QPalette& palette);
// Thin lines between areas: the text colour faded into the window colour.
QColor separatorColor(const QPalette& palette);
// The 1-pixel line between a sidebar and the preview area: black in a dark palette.
QColor sidebarDividerColor(const QPalette& palette);
// The tint of a sidebar: the control background at 30 % over the window.
QColor sidebarBackgroundColor(const QPalette& palette);
QColor secondaryLabelColor(const QPalette& palette);
// Focus rings and selected frames: the palette's highlight.
QColor accentColor(const QPalette& palette);
// The fill of a text field's box.
QColor controlBackgroundColor(const QPalette& palette);
// The soft shadow under a field's box.
QColor fieldShadowColor();
// Fainter than the secondary colour: outlines of empty places.
QColor tertiaryLabelColor(const QPalette& palette);

// A popover: a little lighter than the window, with a clear edge.
QColor popoverBackgroundColor(const QPalette& palette);
QColor popoverBorderColor(const QPalette& palette);

// The opaque window background, the same whether or not the window is active.
QPalette windowPalette(QPalette palette);

} // namespace kolvane::style
