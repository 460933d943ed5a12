#pragma once

#include <QImage>

namespace lumenbox::imaging {

enum class ResampleFilter { Triangle, Hermite };

// Resamples to exactly width × height with a separable filter. When shrinking,
// the filter is widened by the reduction factor, so large pictures shrink without
// aliasing. Transparent pictures are filtered premultiplied. Opaque pictures come
// back as Format_RGB888, transparent ones as Format_ARGB32_Premultiplied. A width or
// height below 1 is taken as 1; a null picture gives a null picture.
QImage resample(const QImage &image, int width, int height, ResampleFilter filter);

// Turns the picture by `degrees`, counter-clockwise positive. Multiples of 90 are
// exact pixel moves; other angles are anti-aliased and the canvas grows to hold
// the turned picture, the uncovered corners white (transparent pictures keep
// their alpha; the corners are then opaque white as well). Multiples of 90 give
// Format_RGB888 for opaque pictures and, with alpha, Format_ARGB32_Premultiplied for
// premultiplied inputs, Format_ARGB32 for the others; a multiple of 360 returns the
// picture itself when it is in that format already. Other angles give Format_RGB888
// or Format_ARGB32_Premultiplied. Raises lumenbox::Error for an angle that is not a
// finite number.
QImage rotateImage(const QImage &image, double degrees);

// Mirrors left to right (horizontal) and/or upside down (vertical). Exact; the
// formats are those of quarter turns.
QImage mirrorImage(const QImage &image, bool horizontal, bool vertical);

// Composes a transparent picture onto white and drops the alpha channel
// (Format_RGB888). Opaque pictures come back as they are, converted to RGB888.
QImage blendOntoWhite(const QImage &image);

// At most `maxColors` (2..256) colours by median cut, as Format_Indexed8. Fully
// transparent pixels (alpha < 128) share one palette entry of alpha 0.
QImage quantize(const QImage &image, int maxColors = 256);

} // namespace lumenbox::imaging
