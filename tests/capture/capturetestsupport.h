#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace lumenbox::test {

// The pattern window another process shows for the X11 captures: four quadrants of
// plain colours, so a captured picture says which part of the window it holds.
inline constexpr int kPatternWidth = 300;
inline constexpr int kPatternHeight = 200;
QRgb patternColour(int x, int y); // the colour at a point of the window's client area
int runPatternWindow(const QString &title);

// Whether the pixel is the colour, give or take a little for the X server's depth.
bool sameColour(QRgb a, QRgb b);

// Runs a program to its end and returns what it wrote; empty on failure.
QString runTool(const QString &program, const QStringList &arguments);

} // namespace lumenbox::test
