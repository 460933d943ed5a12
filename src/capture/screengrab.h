#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

class QScreen;

namespace lumenbox {

// Pictures of what the screens show, taken through the platform's screen grab (X11;
// Wayland offers none to programs, see PortalScreenshot).
namespace ScreenGrab {

// The monitor under the mouse pointer, else the primary one.
QScreen *screenUnderPointer();

// The whole monitor in its own device pixels (the image carries the monitor's device
// pixel ratio); null when the platform gives nothing.
QImage grabScreen(QScreen *screen);

// The pixels of a rectangle in root-window (device) pixels, as X11 gives window
// frames, taken from the monitor that shows most of it and cut to that monitor.
QImage grabArea(const QRect &area);

// Whether this platform lets a program read the screen's pixels itself.
bool canGrab();

} // namespace ScreenGrab

} // namespace lumenbox
