/*
 * Shows a modal, frameless, full-screen window over a still of one monitor and blocks in run()
 * until the user picks something or gives up. Mouse events keep m_selection up to date in the
 * window's logical coordinates, and paintEvent shades the rest of the still and draws a marching
 * outline that a timer moves. end() stores the result and quits run()'s local event loop. Results
 * for Region and Icon are converted to the still's device pixels using the screen's pixel ratio.
 */
#include "regionwindow.h"

#include "regiongeometry.h"

#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace lumenbox {

namespace {

// The dotted outline marches by one step this often.
constexpr int kAnimationMs = 80;
// Dashes and gaps are each 4 px long, so the offset cycles from 0 to 7 and the pattern repeats
// with no jump.
constexpr int kDashLength = 4;
// The still outside the selection is shaded so the selection stands out.
const QColor kShade(0, 0, 0, 80);

} // namespace

RegionWindow::RegionWindow(Mode mode, const QImage &still, QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_mode(mode)
    , m_still(still)
    , m_animation(new QTimer(this))
{
    setObjectName(QStringLiteral("RegionWindow"));
    setWindowTitle(QStringLiteral("Lumenbox capture"));
    // paintEvent covers the whole window with the still, so no background needs to be cleared
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowModality(Qt::ApplicationModal);
    setMouseTracking(true);
    // Without a screen, the ratio stays 1 and the geometry is left to showFullScreen.
    if (screen) {
        setScreen(screen);
        m_ratio = screen->devicePixelRatio();
        setGeometry(screen->geometry());
    }
    // Setting the ratio makes drawImage at (0,0) lay the device pixels onto the logical window. At
    // ratio 2, a 3840-pixel-wide still fills 1920 logical pixels.
    m_still.setDevicePixelRatio(m_ratio);
    setCursor(mode == Mode::Object ? Qt::PointingHandCursor : Qt::CrossCursor);
    m_animation->setInterval(kAnimationMs);
    connect(m_animation, &QTimer::timeout, this, [this] {
        // The offset always moves, but a repaint is asked for only when there is an outline to
        // draw.
        m_dashOffset = (m_dashOffset + 1) % (2 * kDashLength);
        if (!m_selection.isNull())
            update();
    });
}

RegionWindow::~RegionWindow() = default;

std::optional<QRect> RegionWindow::run()
{
    // Cleared so a second run does not return the previous choice.
    m_result.reset();
    showFullScreen();
    raise();
    activateWindow();
    m_animation->start();
    QEventLoop loop;
    m_loop = &loop;
    // Blocks here until end() quits the loop through m_loop. The pointer is cleared afterwards, so
    // a later end() only stores a result.
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    m_animation->stop();
    return m_result;
}

void RegionWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The icon square shows at the pointer at once, before the first mouse move.
    if (m_mode == Mode::Icon)
        followPointer(mapFromGlobal(QCursor::pos()));
}

void RegionWindow::end(std::optional<QRect> result)
{
    m_result = result;
    if (m_loop)
        m_loop->quit();
}

QRect RegionWindow::toStill(const QRect &rect) const
{
    // Position and size are rounded separately. At ratio 1.5, (1,1) with size 3 x 3 becomes (2,2)
    // with size 5 x 5.
    const QPoint topLeft(qRound(rect.x() * m_ratio), qRound(rect.y() * m_ratio));
    const QSize size(qRound(rect.width() * m_ratio), qRound(rect.height() * m_ratio));
    return QRect(topLeft, size);
}

void RegionWindow::followPointer(QPoint position)
{
    if (m_mode != Mode::Icon)
        return;
    // The square is fitted in device pixels, then scaled back to logical ones for painting. At
    // ratio 2, the 32-pixel square is drawn 16 logical pixels wide.
    const QPoint device(qRound(position.x() * m_ratio), qRound(position.y() * m_ratio));
    const QRect square = RegionGeometry::iconRect(device, m_still.size());
    m_selection = QRect(QPoint(qRound(square.x() / m_ratio), qRound(square.y() / m_ratio)),
                        QSize(qRound(square.width() / m_ratio), qRound(square.height() / m_ratio)));
    update();
}

void RegionWindow::mousePressEvent(QMouseEvent *event)
{
    if (m_mode == Mode::Region && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStart = event->position().toPoint();
        // A zero-sized rectangle is null, so nothing is drawn until the pointer moves.
        m_selection = QRect(m_dragStart, QSize(0, 0));
        update();
    }
}

void RegionWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    if (m_mode == Mode::Region && m_dragging) {
        m_selection = RegionGeometry::dragRect(m_dragStart, position);
        update();
    } else if (m_mode == Mode::Icon) {
        followPointer(position);
    }
}

void RegionWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    switch (m_mode) {
    case Mode::Region:
        // The m_dragging check ignores a release whose press this window never saw.
        if (event->button() == Qt::LeftButton && m_dragging) {
            m_dragging = false;
            const QRect dragged = RegionGeometry::dragRect(m_dragStart, position);
            // A click without a drag gives an empty rectangle, not nullopt, so the caller can tell
            // it from giving up.
            end(dragged.isEmpty() ? QRect() : toStill(dragged));
        }
        break;
    case Mode::Icon:
        if (event->button() == Qt::LeftButton) {
            const QPoint device(qRound(position.x() * m_ratio), qRound(position.y() * m_ratio));
            // The square is computed again from the release point in device pixels, not taken from
            // m_selection, which was rounded to logical pixels.
            end(RegionGeometry::iconRect(device, m_still.size()));
        }
        break;
    case Mode::Object:
        // Any button ends it.
        end(QRect(event->globalPosition().toPoint(), QSize(1, 1)));
        break;
    }
}

void RegionWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        end(std::nullopt);
    else
        QWidget::keyPressEvent(event);
}

void RegionWindow::closeEvent(QCloseEvent *event)
{
    end(std::nullopt);
    QWidget::closeEvent(event);
}

void RegionWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_still);
    // Nothing is drawn over the still until there is a selection; in Region mode, only while the
    // button is held.
    if (m_selection.isNull() || (m_mode == Mode::Region && !m_dragging))
        return;
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    inside.addRect(m_selection);
    // Subtracting the selection from the whole window shades everything except the selection.
    painter.fillPath(outside.subtracted(inside), kShade);

    // Marching ants: a white line under a black dashed one that moves along.
    const QRect outline = m_selection.adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(outline);
    QPen dashes(Qt::black, 1, Qt::CustomDashLine);
    dashes.setDashPattern({qreal(kDashLength), qreal(kDashLength)});
    dashes.setDashOffset(m_dashOffset);
    painter.setPen(dashes);
    painter.drawRect(outline);
    if (m_mode == Mode::Region)
        drawHint(painter);
}

void RegionWindow::drawHint(QPainter &painter) const
{
    // Shows the size in still pixels: at ratio 2, a 100 x 50 drag reads "200 x 100".
    const QString text = RegionGeometry::sizeHint(toStill(m_selection));
    const QFontMetrics metrics = painter.fontMetrics();
    QRect box = metrics.boundingRect(text).adjusted(-4, -2, 4, 2);
    // Placed 6 pixels below and to the right of the selection's bottom-right corner.
    box.moveTopLeft(m_selection.bottomRight() + QPoint(6, 6));
    // Kept on the screen: beside the rectangle's inner corner at the screen's edge.
    if (box.right() > width())
        box.moveRight(m_selection.right() - 6);
    if (box.bottom() > height())
        box.moveBottom(m_selection.bottom() - 6);
    painter.fillRect(box, QColor(255, 255, 225));
    painter.setPen(Qt::black);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace lumenbox
