#pragma once

#include <QImage>
#include <QPolygonF>
#include <QRect>

#include <functional>

namespace lumenbox::imaging {

// A region of a picture: a mask of the picture's size (Format_Grayscale8, 255
// inside, 0 outside) and its bounding rectangle. An empty selection selects nothing
// and means "the whole picture" to applySelected().
class Selection
{
public:
    Selection() = default;

    static Selection rectangle(QSize picture, const QRect &rect);
    // The ellipse inscribed in `rect`.
    static Selection ellipse(QSize picture, const QRect &rect);
    // A closed polygon (also a freehand lasso path), odd-even filled.
    static Selection polygon(QSize picture, const QPolygonF &points);
    // The 4-connected pixels around `seed` whose every channel differs from the seed's
    // by at most `tolerance`.
    static Selection magicWand(const QImage &picture, QPoint seed, int tolerance);

    bool isEmpty() const { return m_bounds.isEmpty(); }
    QRect boundingRect() const { return m_bounds; }
    const QImage &mask() const { return m_mask; }
    bool contains(QPoint p) const;
    // True when the selection is exactly its bounding rectangle.
    bool isRectangular() const;
    // Every pixel of the picture that is not selected; empty when that is none or all.
    Selection inverted() const;

private:
    explicit Selection(QImage mask);

    QImage m_mask;
    QRect m_bounds;
};

// Runs `op` on the picture, or, with a selection, on the part under the selection's
// bounding rectangle, and keeps the result only inside the selection. `op` must keep
// the size of what it gets. The result is in the editing layout of filters.h.
QImage applySelected(const QImage &picture, const Selection &selection,
                     const std::function<QImage(const QImage &)> &op);

// The selection's bounding rectangle cut out of the picture; pixels of that rectangle
// outside the selection take `background`.
QImage cropToSelection(const QImage &picture, const Selection &selection, QRgb background);

} // namespace lumenbox::imaging
