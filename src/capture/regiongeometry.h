#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace lumenbox {

// The geometry of the selection windows, apart from the windows so it can be tested:
// which pixels a drag, a pointer position or a window frame stands for on a still.
namespace RegionGeometry {

// The side of the icon kind's square.
inline constexpr int kIconSide = 32;

// The rectangle between where the drag started and where it is now, corners in any
// order. The end point is not part of it: a click without a drag is empty.
QRect dragRect(QPoint start, QPoint end);

// The icon kind's square with its top-left corner at the pointer, moved back inside a
// still of `bounds` where it would stick out (a still smaller than the square clips it).
QRect iconRect(QPoint pointer, QSize bounds);

// The size hint shown beside a dragged rectangle.
QString sizeHint(const QRect &rect);

// The pixels of `rect` (in the still's own pixels) that lie on the still; null when
// none do.
QImage cutOut(const QImage &still, const QRect &rect);

} // namespace RegionGeometry

} // namespace lumenbox
