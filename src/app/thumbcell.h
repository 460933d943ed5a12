#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace lumenbox {

class TFileEntry;

// The width of the upload progress track of a cell, in pixels.
inline constexpr int kProgressTrackWidth = 40;

// Draws one cell of the thumbnail view: the background, the thumbnail centred in
// the cell, the service icon in the lower right corner, the frames whose colours
// tell the upload state, the shadow and, while uploading, the progress bar.
// `cell` is the cell's picture rectangle as the list gives it: left L, top T,
// right R = left + width and bottom B = top + height, right and bottom exclusive.
// The background reaches 2 pixels below B. A null `serviceIcon` draws no icon.
void DrawThumbnailCell(QPainter &painter, const QRect &cell, const TFileEntry &entry, bool selected,
                       const QImage &serviceIcon, const QColor &listBackground);

// The length of the progress bar of an uploading entry: ProgressDone * 40 /
// ProgressTotal to the nearest integer, kept within the track; -1 when the cell
// shows no progress (not uploading, or no total yet).
int ProgressBarWidth(const TFileEntry &entry);

// Draws one item of the service box: fills `rect` with `background`, draws the
// icon at its own size 2 pixels right of and 1 pixel below the top-left corner with
// pure red, RGB(255,0,0), transparent, and the text top-aligned at the left plus the
// icon's width plus 6 (plus 6 alone without an icon). The text uses the painter's font.
void DrawServiceBoxItem(QPainter &painter, const QRect &rect, const QString &text,
                        const QImage &icon, const QColor &background, const QColor &textColor);

// The size a picture covers on screen: its pixels divided by its device pixel ratio.
QSize LogicalSize(const QImage &picture);

// `icon` with every pixel of pure red colour made fully transparent.
QImage RedAsTransparent(const QImage &icon);

namespace detail {

// Pixel-exact drawing on rectangles given as left, top, right, bottom with right and
// bottom exclusive. fillEdges paints x in [l, r), y in [t, b); frameEdges paints the
// border pixels x = l, x = r - 1, y = t and y = b - 1. Empty rectangles draw nothing.
void fillEdges(QPainter &painter, int l, int t, int r, int b, const QColor &color);
void frameEdges(QPainter &painter, int l, int t, int r, int b, const QColor &color);

} // namespace detail

} // namespace lumenbox
