/*
 * Helpers for the X11 capture tests: the four-colour pattern a separate process shows in a window,
 * a tolerant colour match for captured pixels, and a runner for outside tools. runPatternWindow
 * paints patternColour's quadrants into a fixed-size window and blocks in the event loop; without
 * LUMENBOX_CAPTURE_WIDGETS it returns 1 at once.
 */
#include "capturetestsupport.h"

#include <QProcess>

#ifdef LUMENBOX_CAPTURE_WIDGETS
#include <QApplication>
#include <QPainter>
#include <QWidget>
#endif

namespace lumenbox::test {

QRgb patternColour(int x, int y)
{
    // For the 300x200 pattern, (150, 99) is in the top right and gives green, while (149, 100) is
    // in the bottom left and gives blue.
    const bool right = x >= kPatternWidth / 2;
    const bool bottom = y >= kPatternHeight / 2;
    if (!bottom)
        return right ? qRgb(0, 255, 0) : qRgb(255, 0, 0);
    return right ? qRgb(255, 255, 0) : qRgb(0, 0, 255);
}

bool sameColour(QRgb a, QRgb b)
{
    // Each channel may differ by at most 7: red 250 against 255 matches, 247 against 255 does not.
    return std::abs(qRed(a) - qRed(b)) < 8 && std::abs(qGreen(a) - qGreen(b)) < 8 &&
           std::abs(qBlue(a) - qBlue(b)) < 8;
}

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A run longer than 30 s or a non-zero exit gives the same empty string as a tool that printed
    // nothing; only standard output is read.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

#ifdef LUMENBOX_CAPTURE_WIDGETS
namespace {

class PatternWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int w = kPatternWidth / 2, h = kPatternHeight / 2;
        // Asking patternColour at each quadrant's top-left corner gives that quadrant's colour, so
        // the painted window and patternColour agree at every pixel.
        for (int qx : {0, w})
            for (int qy : {0, h})
                painter.fillRect(QRect(qx, qy, w, h), QColor(patternColour(qx, qy)));
    }
};

} // namespace

int runPatternWindow(const QString &title)
{
    PatternWindow window;
    window.setWindowTitle(title);
    window.setFixedSize(kPatternWidth, kPatternHeight);
    window.show();
    // Blocks until the application quits and returns the event loop's exit code.
    return QApplication::exec();
}
#else
int runPatternWindow(const QString &)
{
    return 1;
}
#endif

} // namespace lumenbox::test
