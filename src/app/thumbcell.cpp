#include "thumbcell.h"

#include "fileentry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenbox {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kGrey(204, 204, 204);
const QColor kSelectedOuter(15, 127, 255);
const QColor kSelectedInner(183, 215, 255);
const QColor kUploading(204, 255, 153);
const QColor kFailedOuter(204, 0, 0);
const QColor kAttention(255, 204, 102); // no thumbnail, or failed
const QColor kUploadedOuter(0, 153, 0);
const QColor kUploadedInner(153, 204, 51);
const QColor kShadowNear(234, 234, 234);
const QColor kShadowFar(248, 248, 248);
const QColor kProgress(38, 130, 38);

// The first colour that applies: selected, then the upload state.
QColor outerFrameColor(const TFileEntry &entry, bool selected)
{
    if (selected)
        return kSelectedOuter;
    switch (entry.state()) {
    case TFileEntry::State::Uploading:
        return kUploading;
    case TFileEntry::State::Failed:
        return kFailedOuter;
    case TFileEntry::State::Uploaded:
        return kUploadedOuter;
    case TFileEntry::State::Pending:
        break;
    }
    return kGrey;
}

// As the outer frame, with a missing thumbnail ranking right after the selection.
QColor innerFrameColor(const TFileEntry &entry, bool selected)
{
    if (selected)
        return kSelectedInner;
    if (entry.Thumbnail.isNull())
        return kAttention;
    switch (entry.state()) {
    case TFileEntry::State::Uploading:
        return kUploading;
    case TFileEntry::State::Failed:
        return kAttention;
    case TFileEntry::State::Uploaded:
        return kUploadedInner;
    case TFileEntry::State::Pending:
        break;
    }
    return kWhite;
}

// A line from (x0, y) right to the corner (x1, y), then up to (x1, yEnd): the
// starting point is painted, the end point (x1, yEnd) is not. The corner belongs to
// the vertical part.
void drawShadowLine(QPainter &painter, int x0, int y, int x1, int yEnd, const QColor &color)
{
    detail::fillEdges(painter, x0, y, x1, y + 1, color);
    detail::fillEdges(painter, x1, yEnd + 1, x1 + 1, y + 1, color);
}

// The track is the 1-pixel frame on L + 6, B - 21, L + 47, B - 10 (border pixels
// x = L + 6 and L + 46, y = B - 21 and B - 11); the bar fills from x = L + 7 up to
// (not including) L + 7 + width, y from B - 20 up to (not including) B - 10, so a
// full bar covers the track's right and bottom border in the same colour.
void drawProgress(QPainter &painter, int l, int b, int width)
{
    detail::fillEdges(painter, l + 7, b - 20, l + 7 + width, b - 10, kProgress);
    detail::frameEdges(painter, l + 6, b - 21, l + 7 + kProgressTrackWidth, b - 10, kProgress);
}

} // namespace

namespace detail {

void fillEdges(QPainter &painter, int l, int t, int r, int b, const QColor &color)
{
    if (r > l && b > t)
        painter.fillRect(QRect(l, t, r - l, b - t), color);
}

void frameEdges(QPainter &painter, int l, int t, int r, int b, const QColor &color)
{
    if (r <= l || b <= t)
        return;
    fillEdges(painter, l, t, r, t + 1, color);
    fillEdges(painter, l, b - 1, r, b, color);
    fillEdges(painter, l, t, l + 1, b, color);
    fillEdges(painter, r - 1, t, r, b, color);
}

} // namespace detail

int ProgressBarWidth(const TFileEntry &entry)
{
    if (!entry.Uploading || entry.ProgressTotal <= 0)
        return -1;
    // In floating point: byte counts of large files overflow done * 40 in 32 bits.
    const double width = double(entry.ProgressDone) * kProgressTrackWidth / entry.ProgressTotal;
    return int(std::clamp(std::round(width), 0.0, double(kProgressTrackWidth)));
}

void DrawThumbnailCell(QPainter &painter, const QRect &cell, const TFileEntry &entry, bool selected,
                       const QImage &serviceIcon, const QColor &listBackground)
{
    // Right and bottom are the exclusive edges: the cell covers x in [l, r), y in [t, b).
    const int l = cell.left();
    const int t = cell.top();
    const int r = cell.left() + cell.width();
    const int b = cell.top() + cell.height();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    detail::fillEdges(painter, l, t, r, b + 2, listBackground);
    detail::fillEdges(painter, l + 2, t + 2, r - 8, b - 8, kWhite);

    // Pictures made for a denser screen are placed by their logical size and drawn
    // with all their pixels.
    const QImage &thumbnail = entry.Thumbnail;
    if (!thumbnail.isNull()) {
        const QSize size = LogicalSize(thumbnail);
        // Integer division truncates toward zero, also for thumbnails wider than the cell.
        const int x = l + 5 + (r - l - 10 - size.width()) / 2 - 2;
        const int y = t + 5 + (b - t - 10 - size.height()) / 2 - 2;
        painter.drawImage(QRect(QPoint(x, y), size), thumbnail);
    }
    if (!serviceIcon.isNull()) {
        const QSize size = LogicalSize(serviceIcon);
        const int x = r - 31;
        const int y = b - 31;
        painter.drawImage(QRect(QPoint(x, y), size), serviceIcon);
        detail::frameEdges(painter, x - 1, y - 1, x + size.width() + 1, y + size.height() + 1,
                           kGrey);
    }

    // The frame F: border pixels x = fl and fr - 1, y = ft and fb - 1.
    const int fl = l + 2;
    const int ft = t + 2;
    const int fr = r - 5;
    const int fb = b - 5;
    detail::frameEdges(painter, fl, ft, fr, fb, outerFrameColor(entry, selected));

    // The shadow runs just outside F's bottom and right borders, then one pixel further.
    drawShadowLine(painter, fl + 2, fb, fr, ft + 2, kShadowNear);
    drawShadowLine(painter, fl + 4, fb + 1, fr + 1, ft + 4, kShadowFar);

    const int progress = ProgressBarWidth(entry);
    if (progress >= 0)
        drawProgress(painter, l, b, progress);

    const QColor inner = innerFrameColor(entry, selected);
    detail::frameEdges(painter, fl + 1, ft + 1, fr - 1, fb - 1, inner);
    detail::frameEdges(painter, fl + 2, ft + 2, fr - 2, fb - 2, inner);

    painter.restore();
}

QSize LogicalSize(const QImage &picture)
{
    return picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize();
}

QImage RedAsTransparent(const QImage &icon)
{
    QImage result = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if ((line[x] & 0x00ffffffu) == 0x00ff0000u)
                line[x] = 0;
        }
    }
    return result;
}

void DrawServiceBoxItem(QPainter &painter, const QRect &rect, const QString &text,
                        const QImage &icon, const QColor &background, const QColor &textColor)
{
    painter.save();
    painter.fillRect(rect, background);
    int textLeft = rect.left() + 6;
    if (!icon.isNull()) {
        const QSize size = LogicalSize(icon);
        painter.drawImage(QRect(rect.topLeft() + QPoint(2, 1), size), RedAsTransparent(icon));
        textLeft += size.width();
    }
    painter.setPen(textColor);
    const QRect textRect(QPoint(textLeft, rect.top()), rect.bottomRight());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace lumenbox
