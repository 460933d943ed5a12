#pragma once

#include <QImage>
#include <QRect>

namespace lumenbox::imaging {

// Hiding part of a picture for good, for screenshots that are about to be shared.
// Both operations replace every pixel of `area` (clipped to the picture) by values
// that depend only on the means of the `block` × `block` squares the area is cut
// into, counted from its top-left corner (the last row and column of squares may be
// smaller). Whatever lay inside one square in finer detail than that — text, faces,
// numbers — is gone, not merely faint: two pictures with the same square means give
// the same result. All channels are replaced, alpha included, so a transparent pixel
// keeps no colour of its own either. Pixels outside `area` stay as they are. The
// result is in the editing layout of filters.h.

// Smallest square side either operation works with: below it, a square of text
// stays readable.
inline constexpr int kMinObscureBlock = 8;

// Each square takes its mean.
QImage pixelate(const QImage &image, const QRect &area, int block);
// A smooth picture made from the square means alone: interpolated between the
// centres of the squares, then softened by a box of one square's side.
QImage obscureBlur(const QImage &image, const QRect &area, int block);

} // namespace lumenbox::imaging
