/*
 * Draws the editor's icons at run time: each glyph is painted with antialiasing onto its own
 * transparent 24x24 pixmap. The three selection shapes use a dashed pen, and the others a solid
 * one. The rotate glyphs share one arrow drawing, as do the flip glyphs, told apart by a flag.
 * toolButton builds a tab's button from an action.
 */
#include "editorglyphs.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace lumenbox {

namespace {

// A turning arrow: an open arc with its head at the end the picture turns towards.
void drawTurn(QPainter &p, bool clockwise)
{
    // Qt measures arcs in sixteenths of a degree, counter-clockwise. The arrowhead sits at the
    // arc's starting end, 120 degrees for clockwise and 60 for counter-clockwise, and the sign of
    // the span mirrors the sweep.
    p.drawArc(QRectF(5, 5, 14, 14), clockwise ? 120 * 16 : 60 * 16,
              clockwise ? 270 * 16 : -270 * 16);
    const QPointF tip = clockwise ? QPointF(8.5, 6.2) : QPointF(15.5, 6.2);
    const qreal back = clockwise ? -4 : 4;
    // Two short strokes from the tip make the barb; the sign of `back` mirrors them for the other
    // direction.
    p.drawLine(tip, tip + QPointF(back, -2));
    p.drawLine(tip, tip + QPointF(back * 0.4, 4));
}

// A mirror line with a solid triangle on one side and its outline on the other.
void drawMirror(QPainter &p, bool horizontal)
{
    // The vertical mirror is the horizontal drawing turned 90 degrees about the pixmap's centre,
    // (12, 12).
    QTransform turn;
    if (!horizontal) {
        turn.translate(12, 12);
        turn.rotate(90);
        turn.translate(-12, -12);
    }
    p.setTransform(turn);
    p.drawLine(QPointF(12, 3), QPointF(12, 21));
    const QPolygonF left({QPointF(10, 6), QPointF(10, 18), QPointF(3, 18)});
    const QPolygonF right({QPointF(14, 6), QPointF(14, 18), QPointF(21, 18)});
    // The outline is drawn first, while the painter still has no brush; setting the black brush
    // afterwards fills only the left triangle.
    p.drawPolygon(right);
    p.setBrush(Qt::black);
    p.drawPolygon(left);
}

} // namespace

QIcon glyphIcon(Glyph glyph)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dashed =
        glyph == Glyph::Rectangle || glyph == Glyph::Polygon || glyph == Glyph::Circle;
    p.setPen(QPen(Qt::black, 1.5, dashed ? Qt::DashLine : Qt::SolidLine));
    switch (glyph) {
    case Glyph::Rectangle:
        p.drawRect(QRectF(4.5, 6.5, 15, 11));
        break;
    case Glyph::Polygon:
        p.drawPolygon(QPolygonF({QPointF(4, 18), QPointF(9, 5), QPointF(20, 9), QPointF(15, 19)}));
        break;
    case Glyph::Circle:
        p.drawEllipse(QRectF(4.5, 4.5, 15, 15));
        break;
    case Glyph::Zoom:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        // A thicker pen for the lens's handle.
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(QPointF(14, 14), QPointF(20, 20));
        break;
    case Glyph::RotateLeft:
    case Glyph::RotateRight:
        drawTurn(p, glyph == Glyph::RotateRight);
        break;
    case Glyph::FlipHorizontal:
    case Glyph::FlipVertical:
        drawMirror(p, glyph == Glyph::FlipHorizontal);
        break;
    case Glyph::Curve: {
        QPainterPath path(QPointF(3, 19));
        path.lineTo(8, 7);
        path.lineTo(14, 16);
        path.lineTo(21, 5);
        p.drawPath(path);
        break;
    }
    case Glyph::Line:
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    }
    p.end();
    return QIcon(pixmap);
}

QToolButton *toolButton(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    // Text only when the action has no icon, so no empty space is kept for one.
    button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly
                                                       : Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace lumenbox
