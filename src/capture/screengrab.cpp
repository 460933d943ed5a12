/*
 * Reads screen pixels through Qt. It finds the monitor under the cursor, tells whether the
 * platform lets a program grab at all, and grabs either a whole monitor or a device-pixel
 * rectangle cut from the monitor that covers most of it.
 */
#include "screengrab.h"

#include "regiongeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace lumenbox::ScreenGrab {

namespace {

// A monitor's rectangle in device pixels: Qt places monitors in logical pixels, the
// X server in device pixels.
QRect deviceGeometry(const QScreen *screen)
{
    // Example: a monitor at logical (1280,0) sized 1280x800 with ratio 1.5 gives (1920,0) sized
    // 1920x1200.
    const QRect logical = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

} // namespace

QScreen *screenUnderPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

bool canGrab()
{
    // Every platform name other than "wayland" or one starting with "wayland-" counts as able to
    // grab.
    return QGuiApplication::platformName() != QLatin1String("wayland") &&
           !QGuiApplication::platformName().startsWith(QLatin1String("wayland-"));
}

QImage grabScreen(QScreen *screen)
{
    if (!screen)
        return QImage();
    // Window id 0 asks Qt for the whole screen.
    QImage picture = screen->grabWindow(0).toImage();
    return picture;
}

QImage grabArea(const QRect &area)
{
    QScreen *best = nullptr;
    qint64 bestShare = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = deviceGeometry(screen) & area;
        const qint64 share = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        // The strict comparison keeps the first monitor on a tie, and it leaves best null when no
        // monitor overlaps the area.
        if (share > bestShare) {
            best = screen;
            bestShare = share;
        }
    }
    if (!best)
        return QImage();
    const QImage still = grabScreen(best);
    // The area is moved into the chosen monitor's own pixel coordinates before it is cut out.
    QImage picture =
        RegionGeometry::cutOut(still, area.translated(-deviceGeometry(best).topLeft()));
    picture.setDevicePixelRatio(1);
    return picture;
}

} // namespace lumenbox::ScreenGrab
