#pragma once

// Pictures that window and pixel tests leave for a person to look at, and what the display
// shows of a widget.

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace testing_support {

// Whether pictures are kept: KOLVANE_SCREENSHOT_DIR names the folder to keep them in.
bool keepingPictures();

// Saves the picture as <name>.png in that folder (made when missing). True when kept or
// when no folder is named; false only when saving fails.
bool keepPicture(const QImage& picture, const QString& name);

// What the display shows where the widget is, in device pixels (read from the screen, so
// other windows over it and OpenGL surfaces inside it show as they are); the picture
// carries the widget's device pixel ratio.
QImage screenPicture(const QWidget* widget);

// The sum of the three colour channels' differences, 0...765.
int colourDifference(QRgb a, QRgb b);
// How many pixels of the part both pictures cover differ clearly (by more than 30).
int changedPixels(const QImage& a, const QImage& b);

} // namespace testing_support
