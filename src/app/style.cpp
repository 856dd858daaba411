/*
 * Derives the panel fonts from the application font and the colours from the palette the caller
 * passes in. Fonts go through scaled() and mixed colours through blend(). Nothing is cached: a
 * result kept by a widget stays as it was until the function is asked again, for example after a
 * theme change. Palette colours are read from the active group, so they do not shift when the
 * window loses the focus.
 */
#include "app/style.h"

#include <QApplication>

namespace kolvane::style {

namespace {
// A font has its size in points or in pixels, and pointSizeF() is -1 for one set in pixels. Pixel
// sizes are whole, so 13 pixels times 0.92 gives 12; the floor of 1 keeps the size valid.
QFont scaled(qreal factor, bool bold = false) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    font.setBold(bold);
    return font;
}

// alpha is the share of over, and the result is opaque whatever alpha the inputs have. Black over
// white at 0.18 gives 255 * 0.82 = 209.1, so 209 in each channel.
QColor blend(const QColor& over, const QColor& under, qreal alpha) {
    auto mix = [alpha](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

constexpr qreal kSeparatorAlpha = 0.18;
constexpr qreal kSidebarTintAlpha = 0.3;
constexpr qreal kSecondaryLabelAlpha = 0.6;
constexpr qreal kFieldShadowAlpha = 0.33;
constexpr qreal kTertiaryLabelAlpha = 0.35;
constexpr qreal kPopoverBaseAlpha = 0.6;
constexpr qreal kPopoverBorderAlpha = 0.35;
} // namespace

QFont headlineFont() {
    return scaled(1.0, true);
}

QFont subheadlineFont() {
    return scaled(0.92);
}

QFont captionFont() {
    return scaled(0.82);
}

QFont largeTitleFont() {
    return scaled(1.9);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor separatorColor(const QPalette& palette) {
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), kSeparatorAlpha);
}

QColor sidebarDividerColor(const QPalette& palette) {
    return isDark(palette) ? QColor(Qt::black) : separatorColor(palette);
}

QColor sidebarBackgroundColor(const QPalette& palette) {
    return blend(palette.color(QPalette::Active, QPalette::Base),
                 palette.color(QPalette::Active, QPalette::Window), kSidebarTintAlpha);
}

QColor secondaryLabelColor(const QPalette& palette) {
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), kSecondaryLabelAlpha);
}

QColor accentColor(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor controlBackgroundColor(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Base);
}

// Real transparency instead of a blend, so the shadow darkens whatever is painted beneath it.
QColor fieldShadowColor() {
    QColor shadow(Qt::black);
    shadow.setAlphaF(kFieldShadowAlpha);
    return shadow;
}

QColor tertiaryLabelColor(const QPalette& palette) {
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), kTertiaryLabelAlpha);
}

QColor popoverBackgroundColor(const QPalette& palette) {
    return blend(palette.color(QPalette::Active, QPalette::Base),
                 palette.color(QPalette::Active, QPalette::Window), kPopoverBaseAlpha);
}

QColor popoverBorderColor(const QPalette& palette) {
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), kPopoverBorderAlpha);
}

// Changes its own copy of the palette. Roles outside this list, such as the highlight, keep their
// inactive colours.
QPalette windowPalette(QPalette palette) {
    for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                      QPalette::Button, QPalette::ButtonText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    return palette;
}

} // namespace kolvane::style
