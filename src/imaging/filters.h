#pragma once

#include <QImage>
#include <QPointF>

#include <array>

namespace lumenbox::imaging {

// The picture operations of the image editor. Each takes a picture and returns the
// changed copy in the editing layout: Format_RGB888 for opaque pictures,
// Format_ARGB32 (not premultiplied) for pictures with alpha, which every operation
// leaves as it is. A null picture gives a null picture. Limiting an operation to a
// selection is applySelected() in selection.h.

// The picture in the editing layout (a shared copy when it is in it already).
QImage editingCopy(const QImage &image);

// --- Colour operations ---------------------------------------------------------------

// Grey from the luminance 0.299 R + 0.587 G + 0.114 B.
QImage convertToGray(const QImage &image);
// Every colour channel inverted.
QImage negative(const QImage &image);
// Colour toning: every pixel takes `hue` (0..359) and `saturation` (0..99), with its
// brightness (21 R + 71 G + 8 B) >> 8 (0..99) times `luminosity` as value; the
// channels are scaled from 0..99 to 0..255 and rounded. Sepia is hue 27, saturation
// 21, factor 1.0.
QImage colorize(const QImage &image, int hue, int saturation, double luminosity);
// Automatic white balance: the channels are scaled so that the brightest pixels
// (the top 1 % by luminance) become neutral grey at their brightest channel's level.
QImage autoWhiteBalance(const QImage &image);
// Automatic gain and offset: one linear stretch of all channels that takes the
// darkest luminance to 0 and the brightest to 255 (0.1 % of the pixels at each end
// are let through as outliers).
QImage adjustGainOffset(const QImage &image);
// Red eyes: pixels whose red clearly dominates green and blue take the mean of green
// and blue as their red.
QImage removeRedEyes(const QImage &image);

// --- The adjustment dialog -------------------------------------------------------------

// Contrast and brightness, both -100..100 (0: unchanged). Contrast scales the
// distance from mid-grey; brightness adds 2.55 per step.
QImage adjustContrast(const QImage &image, int contrast, int brightness);
// Hue turned by `hue` degrees (-180..180); saturation and value (HSV) or saturation
// and lightness (HSL) changed by -100..100 percent of their range.
QImage adjustHsv(const QImage &image, int hue, int saturation, int value);
QImage adjustHsl(const QImage &image, int hue, int saturation, int lightness);
// Adds -255..255 to each channel.
QImage adjustRgb(const QImage &image, int red, int green, int blue);
// Histogram equalisation of each colour channel on its own.
QImage equalize(const QImage &image);
// out = 255 (in / 255) ^ (1 / gamma); gamma 0.1..10.
QImage gammaCorrect(const QImage &image, double gamma);
// Unsharp masking over a 3x3 neighbourhood: in + amount % × (in − mean of the 3x3).
QImage sharpen(const QImage &image, int amount);

// --- The effects dialog -----------------------------------------------------------------

// A 3x3 convolution: sum(kernel × pixel) / divisor + bias on each colour channel;
// the edges repeat their border pixels. A divisor of 0 is taken as 1.
QImage userFilter(const QImage &image, const std::array<int, 9> &kernel, int divisor, int bias);
// Lit relief: the luminance is taken as height and lit from `azimuth` degrees
// (0: from the right, 90: from the top) at 45 degrees of elevation; `depth`
// (0..100) scales the height. Flat areas keep their colour.
QImage bumpMap(const QImage &image, int azimuth, int depth);
// A magnifying lens of `radius` pixels at `centre`: the centre is magnified by
// `refraction` (1: no change), the rim not at all; nothing outside the circle changes.
QImage lens(const QImage &image, QPointF centre, double radius, double refraction);
// Each row shifted sideways by amplitude × sin(2π y / wavelength + phase degrees);
// pixels beyond the edges repeat the border.
QImage wave(const QImage &image, double amplitude, double wavelength, double phase);
// Morphological filters over a square window of `size` pixels (odd, 1..15).
enum class MorphFilter { Dilate, Erode, Open, Close };
QImage morphFilter(const QImage &image, MorphFilter filter, int size);

// Shen–Castan (ISEF) edge detection on the luminance: smoothing factor `smoothing`
// (0 < b < 1), the adaptive gradient over a `windowSize` square, the high threshold
// above `ratio` of the pixels' gradients and the low one at its half, hysteresis
// linking weak edge pixels to strong ones when `hysteresis` is set; without it every
// candidate with a gradient is an edge. Black edges on a white ground, Format_RGB888.
QImage edgeDetectShenCastan(const QImage &image, double ratio, double smoothing, int windowSize,
                            bool hysteresis);

} // namespace lumenbox::imaging
