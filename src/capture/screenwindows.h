#pragma once

#include <QList>
#include <QRect>

#include <memory>
#include <optional>

namespace lumenbox {

// The windows on an X11 screen, asked of the X server directly: where the focused
// window is and which window lies under a point, each as its outer rectangle (the
// window manager's frame included) in root-window pixels.
class ScreenWindows
{
public:
    using WindowId = quint32;

    // Connects to the display named by $DISPLAY; isConnected() says whether it worked.
    ScreenWindows();
    ~ScreenWindows();
    ScreenWindows(const ScreenWindows &) = delete;
    ScreenWindows &operator=(const ScreenWindows &) = delete;

    bool isConnected() const;

    // The outer rectangle of the window that has the focus (_NET_ACTIVE_WINDOW, else
    // the input focus); none when no window has it.
    std::optional<QRect> activeWindowFrame();
    // The outer rectangle of the top-most mapped window containing the point, leaving
    // out the top-level windows of `excluded` (the capture's own windows). The whole
    // root window when the point is on the bare desktop; none outside the screen.
    std::optional<QRect> windowFrameAt(QPoint point, const QList<WindowId> &excluded = {});
    // The child of the root window that holds `window`: its frame under a reparenting
    // window manager, else the window itself. 0 when there is none.
    WindowId topLevelOf(WindowId window);

private:
    struct Connection;
    std::unique_ptr<Connection> d;
};

} // namespace lumenbox
