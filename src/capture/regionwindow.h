#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

class QEventLoop;
class QScreen;
class QTimer;

namespace lumenbox {

// The full-screen window over a still of one monitor on which the user shows what to
// capture: a dragged rectangle (Region), a window by clicking it (Object) or a 32 x 32
// square (Icon). It sits on top of everything with a cross or pointing pointer, and
// draws its selection as an animated dotted outline.
class RegionWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Region, Object, Icon };

    // `still` is the monitor's picture in device pixels.
    RegionWindow(Mode mode, const QImage &still, QScreen *screen);
    ~RegionWindow() override;

    // Shows the window and returns once the user has chosen or given up. Region and
    // Icon: the chosen rectangle in the still's pixels (empty for a click without a
    // drag). Object: a 1 x 1 rectangle at the release point in global logical
    // coordinates. None when the window was closed or Escape was pressed.
    std::optional<QRect> run();

    // The rectangle being dragged or the icon square, in the window's coordinates.
    QRect selection() const { return m_selection; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void end(std::optional<QRect> result);
    void followPointer(QPoint position);
    // A rectangle of the window in the still's device pixels.
    QRect toStill(const QRect &rect) const;
    void drawHint(QPainter &painter) const;

    Mode m_mode;
    QImage m_still;
    qreal m_ratio = 1;
    bool m_dragging = false;
    QPoint m_dragStart;
    QRect m_selection;
    int m_dashOffset = 0;
    QTimer *m_animation;
    QEventLoop *m_loop = nullptr;
    std::optional<QRect> m_result;
};

} // namespace lumenbox
