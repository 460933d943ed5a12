#pragma once

#include "capturerequest.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace lumenbox {

class RegionWindow;

// Captures the screen the way the program's capture commands need it: the program's
// windows get out of the way (minimised, then restored whatever happens), the capture
// waits the delay, takes its picture and puts it on the clipboard too. On X11 the
// pictures come from screen grabs, the selection windows and the X server's window
// tree; under Wayland only the desktop's screenshot portal may read the screen, which
// offers the region (in its own dialog) and the whole screen.
class ScreenCapture : public QObject
{
    Q_OBJECT
public:
    explicit ScreenCapture(QObject *parent = nullptr);
    ~ScreenCapture() override;

    // Milliseconds between hiding the program and taking the picture.
    void setDelay(int ms) { m_delay = ms; }
    int delay() const { return m_delay; }
    // Whether a successful capture is also put on the clipboard (on by default).
    void setCopyToClipboard(bool copy) { m_copyToClipboard = copy; }

    // Takes a picture of the kind; null when the user gave up, the selection was empty
    // or the kind failed (error() then says why).
    QImage capture(CaptureKind kind);
    // Why the last capture gave nothing, when that was not the user's choice.
    QString error() const { return m_error; }

    // Why this desktop cannot offer the kind; empty when it can.
    static QString unavailableReason(CaptureKind kind);

    // The selection window while it is open (tests drive it).
    RegionWindow *selectionWindow() const;

Q_SIGNALS:
    // The selection window is on screen.
    void selectionShown();

private:
    QImage captureOnX11(CaptureKind kind);
    QImage captureThroughPortal(CaptureKind kind);
    QImage runSelection(CaptureKind kind);
    void wait(int ms);
    void minimiseProgram();
    void restoreProgram();

    int m_delay = 0;
    bool m_copyToClipboard = true;
    QString m_error;
    QPointer<RegionWindow> m_window;
    struct Minimised
    {
        QPointer<QWidget> window;
        Qt::WindowStates state;
    };
    QList<Minimised> m_minimised;
};

} // namespace lumenbox
