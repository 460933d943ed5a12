/*
 * Takes the pictures behind the capture commands. capture() first asks unavailableReason() whether
 * this desktop offers the kind, then minimises or hides the program's visible top-level windows
 * and waits the delay. It then takes the picture from X11 screen grabs or through the Wayland
 * screenshot portal, restores the windows and, when enabled, copies the result to the clipboard.
 * On X11 the region, object and icon kinds run a selection window over a still of the monitor
 * under the pointer; the object kind then asks the X server which window lies under the chosen
 * point. The windows saved in m_minimised are restored by capture() and again by the destructor.
 */
#include "screencapture.h"

#include "clipboardpicture.h"
#include "portalscreenshot.h"
#include "regiongeometry.h"
#include "regionwindow.h"
#include "screengrab.h"
#include "screenwindows.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace lumenbox {

ScreenCapture::ScreenCapture(QObject *parent)
    : QObject(parent)
{}

// If the object is destroyed with windows still listed, they are brought back here;
// restoreProgram() empties the list, so after a finished capture this does nothing.
ScreenCapture::~ScreenCapture()
{
    restoreProgram();
}

RegionWindow *ScreenCapture::selectionWindow() const
{
    return m_window.data();
}

// When the screen can be grabbed every kind is available; under Wayland only Region and Screen
// are, the two the portal offers. The final return covers a value outside the enum.
QString ScreenCapture::unavailableReason(CaptureKind kind)
{
    if (ScreenGrab::canGrab())
        return QString();
    switch (kind) {
    case CaptureKind::Region:
    case CaptureKind::Screen:
        return QString();
    case CaptureKind::ActiveWindow:
        return tr("This desktop (Wayland) does not let programs capture the active window. "
                  "Use Capture Screen and choose the window in the desktop's screenshot "
                  "dialog.");
    case CaptureKind::Object:
        return tr("This desktop (Wayland) does not let programs capture the window under "
                  "the pointer. Use Capture Screen and choose the window in the desktop's "
                  "screenshot dialog.");
    case CaptureKind::Icon:
        return tr("This desktop (Wayland) does not let programs capture an icon-sized "
                  "area. Use Capture Screen and choose the area in the desktop's "
                  "screenshot dialog.");
    }
    return QString();
}

QImage ScreenCapture::capture(CaptureKind kind)
{
    // An available kind gives an empty string, so this also clears the error of an earlier
    // capture.
    m_error = unavailableReason(kind);
    if (!m_error.isEmpty())
        return QImage();
    // The delay runs after the windows are minimised or hidden, so the picture is taken with them
    // out of the way.
    minimiseProgram();
    wait(m_delay);
    QImage picture;
    if (ScreenGrab::canGrab())
        picture = captureOnX11(kind);
    else
        picture = captureThroughPortal(kind);
    // The windows are restored before the size check, so they come back on every path, including
    // an empty picture.
    restoreProgram();
    if (picture.width() < 1 || picture.height() < 1)
        return QImage();
    // The ratio is reset to 1, so later code sees the picture's device pixels as its size.
    picture.setDevicePixelRatio(1);
    if (m_copyToClipboard)
        ClipboardPicture::write(QGuiApplication::clipboard(), picture);
    return picture;
}

// Screen grabs the whole monitor under the pointer, and ActiveWindow grabs the focused window's
// frame from the monitor that shows most of it. The three selection kinds go through
// runSelection().
QImage ScreenCapture::captureOnX11(CaptureKind kind)
{
    switch (kind) {
    case CaptureKind::Screen:
        return ScreenGrab::grabScreen(ScreenGrab::screenUnderPointer());
    case CaptureKind::ActiveWindow: {
        ScreenWindows windows;
        const std::optional<QRect> frame = windows.activeWindowFrame();
        if (!frame) {
            // A missing frame with a working connection means no window had the focus, which sets
            // no error; only an unreadable window list does.
            if (!windows.isConnected())
                m_error = tr("The window list of the X server cannot be read.");
            return QImage();
        }
        return ScreenGrab::grabArea(*frame);
    }
    case CaptureKind::Region:
    case CaptureKind::Object:
    case CaptureKind::Icon:
        return runSelection(kind);
    }
    return QImage();
}

// The still is grabbed before the selection window opens, and the selection is cut from that
// frozen picture rather than from the live screen.
QImage ScreenCapture::runSelection(CaptureKind kind)
{
    QScreen *screen = ScreenGrab::screenUnderPointer();
    const QImage still = ScreenGrab::grabScreen(screen);
    if (still.isNull())
        return QImage();
    const RegionWindow::Mode mode = kind == CaptureKind::Region ? RegionWindow::Mode::Region
                                    : kind == CaptureKind::Icon ? RegionWindow::Mode::Icon
                                                                : RegionWindow::Mode::Object;
    auto window = std::make_unique<RegionWindow>(mode, still, screen);
    // m_window is a QPointer, so selectionWindow() and the deferred lambda see null once the
    // window is destroyed.
    m_window = window.get();
    // Deferred to the event loop; if the window is gone by then, the pointer is null and no signal
    // goes out.
    QTimer::singleShot(0, this, [this] {
        if (m_window)
            Q_EMIT selectionShown();
    });
    const std::optional<QRect> chosen = window->run();
    QImage picture;
    if (chosen && mode == RegionWindow::Mode::Object) {
        // The window under the pointer at the release, found while the still covers the
        // screen: the selection window itself is left out of the search.
        const qreal ratio = screen->devicePixelRatio();
        const QPoint origin(qRound(screen->geometry().x() * ratio),
                            qRound(screen->geometry().y() * ratio));
        const QPoint inScreen = chosen->topLeft() - screen->geometry().topLeft();
        const QPoint device =
            origin + QPoint(qRound(inScreen.x() * ratio), qRound(inScreen.y() * ratio));
        ScreenWindows windows;
        // The selection window's id is excluded; windowFrameAt() maps it to its top-level, so the
        // window covering the screen is skipped.
        const std::optional<QRect> frame =
            windows.windowFrameAt(device, {ScreenWindows::WindowId(window->winId())});
        if (frame)
            picture = RegionGeometry::cutOut(still, frame->translated(-origin));
    } else if (chosen) {
        picture = RegionGeometry::cutOut(still, *chosen);
    }
    window->hide();
    window.reset();
    return picture;
}

// Waits for the portal's answer in a local event loop that holds back user input; only a Region
// request passes true to the portal.
QImage ScreenCapture::captureThroughPortal(CaptureKind kind)
{
    PortalScreenshot portal;
    QEventLoop loop;
    PortalOutcome outcome;
    connect(&portal, &PortalScreenshot::finished, &loop, [&](const PortalOutcome &answer) {
        outcome = answer;
        loop.quit();
    });
    portal.request(kind == CaptureKind::Region);
    // The loop runs only while the request is pending; a request that finished at once has already
    // filled outcome through the lambda, and exec() would otherwise wait for a signal that does
    // not come.
    if (portal.isBusy())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Only Failed sets an error; any other outcome that is not Captured returns a null image
    // without one.
    if (outcome.kind == PortalOutcome::Kind::Failed)
        m_error = outcome.error;
    return outcome.kind == PortalOutcome::Kind::Captured ? outcome.picture : QImage();
}

// A zero or negative delay returns at once. Otherwise a local loop runs until the timer fires, so
// window-system and paint events still go through while keyboard and mouse input is held back.
void ScreenCapture::wait(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Hidden, already minimised, popup and tooltip windows are left alone. Each saved state is put
// back later, so a maximised or full-screen window returns as it was.
void ScreenCapture::minimiseProgram()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        m_minimised.append({window, window->windowState()});
        // Wayland lets a program minimise its window but not bring it back: there the
        // windows are hidden instead and shown again.
        if (ScreenGrab::canGrab())
            window->showMinimized();
        else
            window->hide();
    }
}

void ScreenCapture::restoreProgram()
{
    // std::exchange empties m_minimised before the loop, so a second call finds nothing. A window
    // destroyed in the meantime leaves a null QPointer and is skipped.
    for (const Minimised &m : std::exchange(m_minimised, {})) {
        if (!m.window)
            continue;
        m.window->setWindowState(m.state);
        m.window->show();
        m.window->raise();
        m.window->activateWindow();
    }
}

} // namespace lumenbox
