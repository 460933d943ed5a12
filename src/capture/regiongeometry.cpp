/*
 * Pure geometry behind the selection windows, so it can be tested without them: turning drags and
 * pointer positions into rectangles, keeping squares on the still, and cutting pixels out of it.
 */
#include "regiongeometry.h"

#include <algorithm>

namespace lumenbox::RegionGeometry {

QRect dragRect(QPoint start, QPoint end)
{
    const int left = std::min(start.x(), end.x());
    const int top = std::min(start.y(), end.y());
    // The size is the plain difference, with no +1. Dragging from (10,2) to (4,8) gives the
    // rectangle (4,2) with size 6 x 6.
    return QRect(left, top, std::abs(end.x() - start.x()), std::abs(end.y() - start.y()));
}

QRect iconRect(QPoint pointer, QSize bounds)
{
    QRect square(pointer, QSize(kIconSide, kIconSide));
    // For bounds of 100 x 80 and the pointer at (90,70), the square is moved back to left 68 and
    // top 48. The left and top checks come last, so a still smaller than 32 is covered from 0 and
    // then clipped by the intersection.
    if (square.right() >= bounds.width())
        square.moveRight(bounds.width() - 1);
    if (square.bottom() >= bounds.height())
        square.moveBottom(bounds.height() - 1);
    if (square.left() < 0)
        square.moveLeft(0);
    if (square.top() < 0)
        square.moveTop(0);
    return square & QRect(QPoint(0, 0), bounds);
}

QString sizeHint(const QRect &rect)
{
    return QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height());
}

QImage cutOut(const QImage &still, const QRect &rect)
{
    // normalized() makes a rectangle with a negative width or height usable before it is clipped
    // to the still.
    const QRect inside = rect.normalized() & still.rect();
    if (inside.isEmpty())
        return QImage();
    return still.copy(inside);
}

} // namespace lumenbox::RegionGeometry
