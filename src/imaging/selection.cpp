/*
 * Builds selections as two-valued Grayscale8 masks of the picture's size. Rectangles are filled
 * row by row, ellipses and polygons are painted white with QPainter and then thresholded, and the
 * magic wand floods 4-connected similar pixels from a seed. Every mask passes through the private
 * constructor, which computes the bounding rectangle once with boundsOf; contains, isRectangular
 * and inverted all rely on that stored rectangle. applySelected and cropToSelection cut the
 * bounding rectangle out of the picture, then use the mask pixel by pixel to decide what to keep
 * or to fill.
 */
#include "selection.h"

#include "filters.h"
#include "pixelloop_p.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lumenbox::imaging {

using namespace detail;

namespace {

// An empty size gives a null mask without throwing, and boundsOf turns that into an empty
// selection; a null result for a non-empty size means the allocation failed.
QImage emptyMask(QSize picture)
{
    QImage mask(picture, QImage::Format_Grayscale8);
    if (mask.isNull() && !picture.isEmpty())
        throwOutOfMemory(picture.width(), picture.height());
    mask.fill(0);
    return mask;
}

// The smallest rectangle holding every selected pixel; empty for none.
QRect boundsOf(const QImage &mask)
{
    // left starts at the width so any found column is smaller, and top stays -1 until a row with a
    // selected pixel turns up, which is also what marks "nothing selected".
    int left = mask.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *row = mask.constScanLine(y);
        const uchar *first = std::find_if(row, row + mask.width(), [](uchar v) { return v; });
        if (first == row + mask.width())
            continue;
        const uchar *last = row + mask.width() - 1;
        // This cannot run off the row start, because find_if already found a nonzero byte in it;
        // for a row 0,255,255,0 first is column 1 and last is column 2.
        while (!*last)
            --last;
        left = std::min(left, int(first - row));
        right = std::max(right, int(last - row));
        if (top < 0)
            top = y;
        bottom = y;
    }
    // The two-point QRect includes both corners, so a single selected pixel at (4,7) gives a 1×1
    // rectangle.
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

template <class Draw>
QImage painted(QSize picture, Draw draw)
{
    // A white brush with no pen marks only the filled shape, leaving the outline unstroked.
    QImage mask = emptyMask(picture);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255));
    draw(painter);
    // The painter must be ended before the scan lines are read and rewritten below.
    painter.end();
    // Antialiasing is off, but keep the mask strictly two-valued.
    for (int y = 0; y < mask.height(); ++y) {
        uchar *row = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            row[x] = row[x] >= 128 ? 255 : 0;
    }
    return mask;
}

} // namespace

Selection::Selection(QImage mask)
    : m_mask(std::move(mask))
    , m_bounds(boundsOf(m_mask))
{}

Selection Selection::rectangle(QSize picture, const QRect &rect)
{
    QImage mask = emptyMask(picture);
    // Normalizing accepts negative widths, and clipping keeps the row writes inside the mask; for
    // example, (-5,-5,10,10) on a 100×100 picture becomes columns and rows 0 to 4, and a rectangle
    // wholly outside leaves the loop empty.
    const QRect r = rect.normalized().intersected(QRect(QPoint(), picture));
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(mask.scanLine(y) + r.left(), r.width(), uchar(255));
    return Selection(std::move(mask));
}

Selection Selection::ellipse(QSize picture, const QRect &rect)
{
    const QRect r = rect.normalized();
    // The ellipse is not clipped here; the painter only draws inside the mask image.
    return Selection(painted(picture, [&](QPainter &p) { p.drawEllipse(r); }));
}

Selection Selection::polygon(QSize picture, const QPolygonF &points)
{
    // Fewer than three points enclose no area, so the result is an empty selection of the
    // picture's size.
    if (points.size() < 3)
        return Selection(emptyMask(picture));
    return Selection(
        painted(picture, [&](QPainter &p) { p.drawPolygon(points, Qt::OddEvenFill); }));
}

Selection Selection::magicWand(const QImage &picture, QPoint seed, int tolerance)
{
    QImage mask = emptyMask(picture.size());
    // A seed outside the picture gives an all-zero mask, that is an empty selection.
    if (!QRect(QPoint(), picture.size()).contains(seed))
        return Selection(std::move(mask));
    const QImage source = editingCopy(picture);
    const Channels c = channelsOf(source);
    auto pixel = [&](int x, int y) { return source.constScanLine(y) + x * c.step; };
    const uchar *s = pixel(seed.x(), seed.y());
    const int sr = s[c.r], sg = s[c.g], sb = s[c.b];
    // Each channel is compared separately: with seed (100,50,20) and tolerance 10, the pixel
    // (108,45,30) matches but (111,50,20) does not; a negative tolerance selects only the seed.
    auto similar = [&](int x, int y) {
        const uchar *p = pixel(x, y);
        return std::abs(p[c.r] - sr) <= tolerance && std::abs(p[c.g] - sg) <= tolerance &&
               std::abs(p[c.b] - sb) <= tolerance;
    };
    // An explicit stack keeps deep regions off the call stack, and marking a pixel when it is
    // pushed, not popped, puts each pixel on the stack at most once.
    std::vector<QPoint> stack{seed};
    // The seed is selected whatever its neighbours are.
    mask.scanLine(seed.y())[seed.x()] = 255;
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint n = p + d;
            if (n.x() < 0 || n.y() < 0 || n.x() >= source.width() || n.y() >= source.height())
                continue;
            uchar &m = mask.scanLine(n.y())[n.x()];
            if (!m && similar(n.x(), n.y())) {
                m = 255;
                stack.push_back(n);
            }
        }
    }
    return Selection(std::move(mask));
}

bool Selection::contains(QPoint p) const
{
    // The bounds test comes first, so points outside the picture never reach scanLine.
    return m_bounds.contains(p) && m_mask.constScanLine(p.y())[p.x()];
}

bool Selection::isRectangular() const
{
    for (int y = m_bounds.top(); y <= m_bounds.bottom(); ++y) {
        const uchar *row = m_mask.constScanLine(y) + m_bounds.left();
        if (std::find(row, row + m_bounds.width(), uchar(0)) != row + m_bounds.width())
            return false;
    }
    // For an empty selection the loop does not run, and this check is what makes it
    // non-rectangular.
    return !isEmpty();
}

Selection Selection::inverted() const
{
    if (m_mask.isNull())
        return {};
    QImage mask = m_mask.copy();
    for (int y = 0; y < mask.height(); ++y) {
        uchar *row = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            row[x] = 255 - row[x];
    }
    Selection result(std::move(mask));
    // Everything selected is no selection at all.
    if (result.m_bounds == QRect(QPoint(), result.m_mask.size()) && result.isRectangular())
        return {};
    return result;
}

QImage applySelected(const QImage &picture, const Selection &selection,
                     const std::function<QImage(const QImage &)> &op)
{
    if (picture.isNull())
        return {};
    // A selection made for a different picture size is ignored, and op then runs on the whole
    // picture.
    if (selection.isEmpty() || selection.mask().size() != picture.size())
        return editingCopy(op(editingCopy(picture)));
    const QRect r = selection.boundingRect();
    // op sees only the bounding rectangle's pixels, not the whole picture.
    const QImage part = editingCopy(op(editingCopy(picture).copy(r)));
    QImage result = writableCopy(picture);
    // If op changed the size, the picture comes back unchanged, as a writable copy.
    if (part.size() != r.size())
        return result;
    // The changed part is converted to the result's format so both use the same bytes per pixel,
    // which the copy below depends on. For r = (10,20) 5×3, output row 0 reads mask row 20 from
    // column 10.
    const QImage changed = converted(part, result.format());
    const int bytes = channelsOf(result).step;
    for (int y = 0; y < r.height(); ++y) {
        const uchar *m = selection.mask().constScanLine(r.top() + y) + r.left();
        const uchar *from = changed.constScanLine(y);
        uchar *to = result.scanLine(r.top() + y) + r.left() * bytes;
        for (int x = 0; x < r.width(); ++x)
            if (m[x])
                std::copy_n(from + x * bytes, bytes, to + x * bytes);
    }
    return result;
}

QImage cropToSelection(const QImage &picture, const Selection &selection, QRgb background)
{
    // With no selection, the whole picture comes back in the editing layout.
    if (picture.isNull() || selection.isEmpty())
        return editingCopy(picture);
    const QRect r = selection.boundingRect();
    QImage result = writableCopy(editingCopy(picture).copy(r));
    const Channels c = channelsOf(result);
    for (int y = 0; y < r.height(); ++y) {
        const uchar *m = selection.mask().constScanLine(r.top() + y) + r.left();
        uchar *p = result.scanLine(y);
        for (int x = 0; x < r.width(); ++x, p += c.step) {
            if (m[x])
                continue;
            p[c.r] = uchar(qRed(background)), p[c.g] = uchar(qGreen(background));
            p[c.b] = uchar(qBlue(background));
            // With four bytes per pixel, the fourth byte is also set to 255.
            if (c.step == 4)
                p[3] = 255;
        }
    }
    return result;
}

} // namespace lumenbox::imaging
