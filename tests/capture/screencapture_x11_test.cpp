/*
 * Runs whole captures on a real X server. The target is a pattern window shown by a second run of
 * this test program, and xdotool plays the user. SetUp starts that window under a unique title,
 * finds it with xdotool, moves and activates it, and reads its client rectangle from xwininfo.
 * captureWith runs ScreenCapture::capture and starts the scripted input only once the selection
 * window is exposed; it keeps the capture's error for the test to check. expectPattern compares
 * the picture's corners with patternColour at the matching client points. Every test skips unless
 * the platform is xcb.
 */
#include "capturetestsupport.h"
#include "clipboardpicture.h"
#include "regionwindow.h"
#include "screencapture.h"
#include "screenwindows.h"
#include "testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

const QString kXdotool = QStringLiteral("xdotool");

// Captures on a real X server with openbox (capture.X11 starts them): another
// process shows the pattern window, xdotool moves the real pointer.
class X11Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: run through capture.X11";
        // The counter gives each test a new title, so the anchored search cannot match a pattern
        // window left from an earlier test.
        const QString title = QStringLiteral("capture-pattern-%1").arg(++s_windows);
        pattern.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--pattern-window"), title});
        ASSERT_TRUE(pattern.waitForStarted());
        // --sync waits until a visible window matches. The ^ and $ anchors make the name match the
        // whole title, and only the first id printed is kept.
        windowId = runTool(kXdotool, {QStringLiteral("search"), QStringLiteral("--sync"),
                                      QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                      QLatin1Char('^') + title + QLatin1Char('$')})
                       .split(QLatin1Char('\n'))
                       .first();
        ASSERT_FALSE(windowId.isEmpty());
        runTool(kXdotool, {QStringLiteral("windowmove"), QStringLiteral("--sync"), windowId,
                           QStringLiteral("200"), QStringLiteral("150")});
        // The pattern must be the active window for ActiveWindowIsCopiedWithItsFrame and
        // WindowFramesFromTheServer.
        runTool(kXdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
        // xwininfo, not xdotool: xdotool counts the frame's offset twice under openbox.
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
        // Each xwininfo line is split at its first colon into a label and a number. Values that
        // are not plain numbers read as 0, and only the four labels below are used.
        QHash<QString, int> values;
        for (const QString &line : info.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(),
                          line.section(QLatin1Char(':'), 1).trimmed().toInt());
        client =
            QRect(values.value(QStringLiteral("Absolute upper-left X")),
                  values.value(QStringLiteral("Absolute upper-left Y")),
                  values.value(QStringLiteral("Width")), values.value(QStringLiteral("Height")));
        // A rectangle of any other size means the window found is not the pattern window.
        ASSERT_EQ(client.size(), QSize(kPatternWidth, kPatternHeight));
    }

    void TearDown() override
    {
        // Kill only a running pattern process, and wait so it is gone before the next test starts
        // its own.
        if (pattern.state() != QProcess::NotRunning) {
            pattern.kill();
            pattern.waitForFinished();
        }
    }

    // Captures while xdotool plays the user's part once the selection window is up.
    QImage captureWith(CaptureKind kind, const QStringList &user)
    {
        // The poll timer starts on selectionShown and checks every 20 ms until the selection
        // window is exposed. Only then does xdotool start, so its moves reach that window. The
        // timer can fire during the blocking capture() only because that call keeps processing
        // events.
        ScreenCapture capture;
        QProcess input;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            RegionWindow *window = capture.selectionWindow();
            if (!window || !window->windowHandle() || !window->windowHandle()->isExposed())
                return;
            poll.stop();
            // onShown runs before any input, while the program is in its capturing state.
            if (onShown)
                onShown();
            input.start(kXdotool, user);
        });
        QObject::connect(&capture, &ScreenCapture::selectionShown, &poll,
                         qOverload<>(&QTimer::start));
        const QImage picture = capture.capture(kind);
        // Waits so the QProcess is not destroyed while xdotool is still running.
        input.waitForFinished();
        error = capture.error();
        return picture;
    }

    QString at(int x, int y) const
    {
        return QString::number(x) + QLatin1Char(' ') + QString::number(y);
    }

    // xdotool's words for moving to a point of the pattern window.
    QStringList moveTo(QPoint inClient) const
    {
        // Turns a client point into a screen point by adding the client's screen position from
        // SetUp. The 0.1 second sleep lets each move arrive before the next command.
        return {QStringLiteral("mousemove"), QString::number(client.x() + inClient.x()),
                QString::number(client.y() + inClient.y()), QStringLiteral("sleep"),
                QStringLiteral("0.1")};
    }

    // Checks that the picture shows the pattern with its client point `origin` at the
    // picture's top-left.
    void expectPattern(const QImage &picture, QPoint origin) const
    {
        ASSERT_FALSE(picture.isNull());
        // Only the four corners are checked. Corners that fall outside the pattern, as with a
        // framed window's border, are skipped.
        for (QPoint p :
             {QPoint(0, 0), QPoint(picture.width() - 1, 0), QPoint(0, picture.height() - 1),
              QPoint(picture.width() - 1, picture.height() - 1)}) {
            const QPoint inClient = origin + p;
            if (inClient.x() < 0 || inClient.y() < 0 || inClient.x() >= kPatternWidth ||
                inClient.y() >= kPatternHeight)
                continue;
            EXPECT_TRUE(sameColour(picture.pixel(p), patternColour(inClient.x(), inClient.y())))
                << "at " << p.x() << "," << p.y() << ": " << std::hex << picture.pixel(p);
        }
    }

    // Counts pattern windows over the whole run, for the unique titles.
    static int s_windows;
    QProcess pattern;
    QString windowId, error;
    QRect client;
    std::function<void()> onShown;
};

int X11Capture::s_windows = 0;

TEST_F(X11Capture, RegionIsTheDraggedRectangle)
{
    struct Drag
    {
        const char *name;
        QPoint from, to;
        QRect expected; // in client coordinates; empty: nothing captured
    };
    const Drag drags[] = {
        {"down right", {10, 20}, {160, 120}, QRect(10, 20, 150, 100)},
        // Across the quadrants' meeting point: a pixel off shows in a corner's colour.
        {"up left", {160, 110}, {140, 90}, QRect(140, 90, 20, 20)},
        {"click without a drag", {50, 50}, {50, 50}, QRect()},
    };
    // Each drag presses at from, steps 3 pixels, then moves to the target and releases. An empty
    // expected rectangle means the capture must return a null image.
    for (const Drag &drag : drags) {
        SCOPED_TRACE(drag.name);
        const QImage picture = captureWith(
            CaptureKind::Region, moveTo(drag.from) +
                                     QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} +
                                     moveTo(drag.from + QPoint(3, 3)) + moveTo(drag.to) +
                                     QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
        if (drag.expected.isEmpty()) {
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        ASSERT_EQ(picture.size(), drag.expected.size());
        expectPattern(picture, drag.expected.topLeft());
        // The capture is on the clipboard too.
        EXPECT_EQ(ClipboardPicture::read(QGuiApplication::clipboard())
                      .convertToFormat(QImage::Format_RGB32),
                  picture.convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(X11Capture, IconIsTheSquareAtThePointer)
{
    // A click at client (140,90) gives a 32 x 32 square whose top-left is that point, so its
    // corners match the pattern from (140,90).
    const QImage inside =
        captureWith(CaptureKind::Icon,
                    moveTo({140, 90}) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(inside.size(), QSize(32, 32));
    expectPattern(inside, {140, 90});

    // At the screen's corner the square stays whole, on the screen.
    const QImage corner = captureWith(
        CaptureKind::Icon, {QStringLiteral("mousemove"), QStringLiteral("1279"),
                            QStringLiteral("899"), QStringLiteral("sleep"), QStringLiteral("0.1"),
                            QStringLiteral("click"), QStringLiteral("1")});
    // Point (1279,899) is the last pixel of the 1280 x 900 screen, so the square must be moved
    // back to stay whole.
    EXPECT_EQ(corner.size(), QSize(32, 32));
}

TEST_F(X11Capture, ObjectIsTheFramedWindowUnderThePointer)
{
    // Any button ends it: here the right one.
    const QImage picture =
        captureWith(CaptureKind::Object,
                    moveTo({30, 30}) + QStringList{QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_FALSE(picture.isNull());
    // The frame: the same border left, right and below, the title bar above.
    const int border = (picture.width() - kPatternWidth) / 2;
    const int title = picture.height() - kPatternHeight - border;
    ASSERT_GE(border, 0);
    ASSERT_GT(title, border) << "no title bar in " << picture.width() << "x" << picture.height();
    const QImage inner = picture.copy(QRect(QPoint(border, title), client.size()));
    expectPattern(inner, {0, 0});
}

TEST_F(X11Capture, ActiveWindowIsCopiedWithItsFrame)
{
    // ScreenWindows reads frames from the X server. The active frame must contain the client and
    // be taller than it, for the title bar.
    ScreenWindows windows;
    ASSERT_TRUE(windows.isConnected());
    const std::optional<QRect> frame = windows.activeWindowFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->contains(client))
        << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height()
        << " client " << client.x() << "," << client.y();
    EXPECT_GT(frame->height(), client.height());

    ScreenCapture capture;
    const QImage picture = capture.capture(CaptureKind::ActiveWindow);
    ASSERT_EQ(picture.size(), frame->size());
    // The client's place inside the frame is the difference of their screen positions.
    const QImage inner = picture.copy(QRect(client.topLeft() - frame->topLeft(), client.size()));
    expectPattern(inner, {0, 0});
}

TEST_F(X11Capture, WindowFramesFromTheServer)
{
    ScreenWindows windows;
    const std::optional<QRect> active = windows.activeWindowFrame();
    ASSERT_TRUE(active);
    // Under the pattern's centre the topmost frame is the active one.
    EXPECT_EQ(windows.windowFrameAt(client.center()), active);
    // The bare desktop is the whole root window; off the screen there is nothing.
    EXPECT_EQ(windows.windowFrameAt({5, 890}), QRect(0, 0, 1280, 900));
    EXPECT_FALSE(windows.windowFrameAt({-5, 10}));
    EXPECT_FALSE(windows.windowFrameAt({1280, 10}));
    // The capture's own windows are looked through.
    EXPECT_EQ(windows.windowFrameAt(client.center(), {windowId.toUInt()}), QRect(0, 0, 1280, 900));
}

TEST_F(X11Capture, TheProgramMakesWayAndComesBack)
{
    // A real main window, shown and exposed, to see how the capture treats the program's own
    // windows.
    QWidget main;
    main.setWindowTitle(QStringLiteral("capture main"));
    main.resize(200, 100);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    bool minimisedDuring = false;
    // Records whether the main window is minimised at the moment the selection window is exposed.
    onShown = [&] { minimisedDuring = main.isMinimized(); };
    // Escape gives up: nothing captured, the window back as it was.
    const QImage picture =
        captureWith(CaptureKind::Region, {QStringLiteral("key"), QStringLiteral("Escape")});
    // Escape gives a null picture and no error. Afterwards the main window is visible again and
    // not minimised.
    EXPECT_TRUE(picture.isNull());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(minimisedDuring);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
}

} // namespace
