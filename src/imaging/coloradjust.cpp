// The colour operations and adjustments of filters.h: one pass over the pixels each,
// through 256-entry tables wherever a channel depends on itself alone.
#include "filters.h"
#include "pixelloop_p.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumenbox::imaging {

using namespace detail;

namespace {

// The share of pixels taken as outliers at each end by the automatic stretch.
constexpr double kStretchOutliers = 0.001;
// The share of the brightest pixels the white balance takes as white.
constexpr double kWhiteShare = 0.01;
// Red counts as red-eye red when it exceeds this multiple of the larger of green and
// blue, and is at least kRedEyeMinimum.
constexpr double kRedEyeDominance = 1.5;
constexpr int kRedEyeMinimum = 64;

using Histogram = std::array<qint64, 256>;

template <class Fn>
void forEachPixel(const QImage &image, Fn fn)
{
    const Channels c = channelsOf(image);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *p = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, p += c.step)
            fn(p[c.r], p[c.g], p[c.b]);
    }
}

// The level past the `share` of the histogram's pixels taken as outliers, counted
// from the dark end (or from the bright end when `fromTop`).
int outlierLevel(const Histogram &hist, qint64 total, double share, bool fromTop)
{
    const auto skip = qint64(std::floor(double(total) * share));
    qint64 seen = 0;
    for (int i = 0; i < 256; ++i) {
        const int level = fromTop ? 255 - i : i;
        seen += hist[size_t(level)];
        if (seen > skip)
            return level;
    }
    return fromTop ? 0 : 255;
}

struct Hsx
{
    double h, s, x; // hue 0..360, saturation and value or lightness 0..1
};

Hsx toHsv(double r, double g, double b)
{
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
    double h = 0;
    if (d > 0) {
        if (max == r)
            h = 60 * std::fmod((g - b) / d + 6, 6);
        else if (max == g)
            h = 60 * ((b - r) / d + 2);
        else
            h = 60 * ((r - g) / d + 4);
    }
    return {h, max > 0 ? d / max : 0, max};
}

// r, g, b (0..1) from hue, chroma and the smallest channel.
void fromHueChroma(double h, double chroma, double min, double &r, double &g, double &b)
{
    h = std::fmod(h, 360);
    if (h < 0)
        h += 360;
    const double hp = h / 60;
    const double x = chroma * (1 - std::fabs(std::fmod(hp, 2) - 1));
    double r1 = 0, g1 = 0, b1 = 0;
    switch (int(hp)) {
    case 0:
        r1 = chroma, g1 = x;
        break;
    case 1:
        r1 = x, g1 = chroma;
        break;
    case 2:
        g1 = chroma, b1 = x;
        break;
    case 3:
        g1 = x, b1 = chroma;
        break;
    case 4:
        r1 = x, b1 = chroma;
        break;
    default:
        r1 = chroma, b1 = x;
        break;
    }
    r = r1 + min, g = g1 + min, b = b1 + min;
}

void fromHsv(const Hsx &c, double &r, double &g, double &b)
{
    const double chroma = c.x * c.s;
    fromHueChroma(c.h, chroma, c.x - chroma, r, g, b);
}

Hsx toHsl(double r, double g, double b)
{
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
    const double l = (max + min) / 2;
    const Hsx hsv = toHsv(r, g, b);
    const double s = d > 0 ? d / (1 - std::fabs(2 * l - 1)) : 0;
    return {hsv.h, s, l};
}

void fromHsl(const Hsx &c, double &r, double &g, double &b)
{
    const double chroma = (1 - std::fabs(2 * c.x - 1)) * c.s;
    fromHueChroma(c.h, chroma, c.x - chroma / 2, r, g, b);
}

// A value 0..1 moved by `percent` (-100..100) of the way to 0 or to 1.
double shifted(double v, int percent)
{
    const double p = std::clamp(percent, -100, 100) / 100.0;
    return std::clamp(p >= 0 ? v + (1 - v) * p : v * (1 + p), 0.0, 1.0);
}

template <class ToFn, class FromFn>
QImage adjustHsx(const QImage &image, int hue, int saturation, int third, ToFn to, FromFn from)
{
    return mapPixels(image, [&](uchar &pr, uchar &pg, uchar &pb) {
        Hsx c = to(pr / 255.0, pg / 255.0, pb / 255.0);
        c.h += hue;
        c.s = shifted(c.s, saturation);
        c.x = shifted(c.x, third);
        double r, g, b;
        from(c, r, g, b);
        pr = roundByte(r * 255), pg = roundByte(g * 255), pb = roundByte(b * 255);
    });
}

} // namespace

QImage editingCopy(const QImage &image)
{
    if (image.isNull())
        return {};
    return converted(image, editingFormat(image));
}

QImage convertToGray(const QImage &image)
{
    return mapPixels(image, [](uchar &r, uchar &g, uchar &b) { r = g = b = uchar(luma(r, g, b)); });
}

QImage negative(const QImage &image)
{
    return mapPixels(image,
                     [](uchar &r, uchar &g, uchar &b) { r = 255 - r, g = 255 - g, b = 255 - b; });
}

QImage colorize(const QImage &image, int hue, int saturation, double luminosity)
{
    // The colour of each of the 100 brightness levels, worked out once.
    std::array<std::array<uchar, 3>, 100> levels;
    const double s = std::clamp(saturation, 0, 99) / 99.0;
    const double h = std::clamp(hue, 0, 359);
    for (int l = 0; l < 100; ++l) {
        const double v = std::min(99.0, l * luminosity); // 0..99
        double r, g, b;
        fromHsv({h, s, v}, r, g, b);
        levels[size_t(l)] = {roundByte(r * 255 / 99), roundByte(g * 255 / 99),
                             roundByte(b * 255 / 99)};
    }
    return mapPixels(image, [&](uchar &r, uchar &g, uchar &b) {
        const auto &c = levels[size_t((21 * r + 71 * g + 8 * b) >> 8)];
        r = c[0], g = c[1], b = c[2];
    });
}

QImage autoWhiteBalance(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage source = editingCopy(image);
    Histogram hist{};
    forEachPixel(source, [&](int r, int g, int b) { ++hist[size_t(luma(r, g, b))]; });
    const qint64 total = qint64(source.width()) * source.height();
    // The level at or above which at least `kWhiteShare` of the pixels (one at least) lie.
    const qint64 wanted = std::max<qint64>(1, qint64(std::ceil(double(total) * kWhiteShare)));
    int whiteLevel = 255;
    for (qint64 seen = hist[255]; seen < wanted && whiteLevel > 0;)
        seen += hist[size_t(--whiteLevel)];
    // The mean colour of the pixels at or above the white level.
    double sum[3] = {0, 0, 0};
    qint64 count = 0;
    forEachPixel(source, [&](int r, int g, int b) {
        if (luma(r, g, b) >= whiteLevel)
            sum[0] += r, sum[1] += g, sum[2] += b, ++count;
    });
    const double target = std::max({sum[0], sum[1], sum[2]}) / double(count);
    std::array<Lut, 3> luts;
    for (int c = 0; c < 3; ++c) {
        const double mean = sum[c] / double(count);
        const double gain = mean > 0 ? target / mean : 1.0;
        luts[size_t(c)] = makeLut([gain](int v) { return roundByte(v * gain); });
    }
    return applyLuts(source, luts[0], luts[1], luts[2]);
}

QImage adjustGainOffset(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage source = editingCopy(image);
    Histogram hist{};
    forEachPixel(source, [&](int r, int g, int b) { ++hist[size_t(luma(r, g, b))]; });
    const qint64 total = qint64(source.width()) * source.height();
    const int low = outlierLevel(hist, total, kStretchOutliers, false);
    const int high = outlierLevel(hist, total, kStretchOutliers, true);
    if (high <= low)
        return source;
    const Lut lut =
        makeLut([=](int v) { return roundByte(double((v - low) * 255) / (high - low)); });
    return applyLuts(source, lut, lut, lut);
}

QImage removeRedEyes(const QImage &image)
{
    return mapPixels(image, [](uchar &r, uchar &g, uchar &b) {
        if (r >= kRedEyeMinimum && r > kRedEyeDominance * std::max(g, b))
            r = uchar((g + b) / 2);
    });
}

QImage adjustContrast(const QImage &image, int contrast, int brightness)
{
    contrast = std::clamp(contrast, -100, 100);
    // Up to 99: full contrast would be a division by zero; 100 gives a hard threshold.
    const double factor =
        contrast >= 0 ? 100.0 / std::max(1, 100 - contrast) : (100.0 + contrast) / 100.0;
    const double offset = std::clamp(brightness, -100, 100) * 2.55;
    const Lut lut =
        makeLut([=](int v) { return roundByte((v - 127.5) * factor + 127.5 + offset); });
    return applyLuts(image, lut, lut, lut);
}

QImage adjustHsv(const QImage &image, int hue, int saturation, int value)
{
    return adjustHsx(image, hue, saturation, value, toHsv, fromHsv);
}

QImage adjustHsl(const QImage &image, int hue, int saturation, int lightness)
{
    return adjustHsx(image, hue, saturation, lightness, toHsl, fromHsl);
}

QImage adjustRgb(const QImage &image, int red, int green, int blue)
{
    auto add = [](int d) { return makeLut([d](int v) { return clampByte(v + d); }); };
    return applyLuts(image, add(red), add(green), add(blue));
}

QImage equalize(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage source = editingCopy(image);
    std::array<Histogram, 3> hist{};
    forEachPixel(source, [&](int r, int g, int b) {
        ++hist[0][size_t(r)], ++hist[1][size_t(g)], ++hist[2][size_t(b)];
    });
    const qint64 total = qint64(source.width()) * source.height();
    std::array<Lut, 3> luts;
    for (size_t c = 0; c < 3; ++c) {
        // The classic mapping: the cumulative count above the first used level,
        // spread over 0..255.
        qint64 first = 0;
        for (qint64 n : hist[c]) {
            if (n) {
                first = n;
                break;
            }
        }
        qint64 cumulative = 0;
        for (size_t v = 0; v < 256; ++v) {
            cumulative += hist[c][v];
            luts[c][v] = total == first
                             ? uchar(v)
                             : roundByte(double(cumulative - first) * 255 / double(total - first));
        }
    }
    return applyLuts(source, luts[0], luts[1], luts[2]);
}

QImage gammaCorrect(const QImage &image, double gamma)
{
    gamma = std::clamp(gamma, 0.1, 10.0);
    const Lut lut = makeLut([=](int v) { return roundByte(255 * std::pow(v / 255.0, 1 / gamma)); });
    return applyLuts(image, lut, lut, lut);
}

} // namespace lumenbox::imaging
