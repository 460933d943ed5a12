// The neighbourhood and geometric operations of filters.h: sharpening, the user
// kernel, relief, lens, wave and the morphological filters. Edges repeat their border
// pixels; alpha moves with its pixel where pixels move and is kept where they do not.
#include "filters.h"
#include "pixelloop_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lumenbox::imaging {

using namespace detail;

namespace {

// Window sizes of the morphological filters.
constexpr int kMaxMorphSize = 15;

// Offsets (in bytes) of the left and right neighbours of each column, edges repeated.
struct Neighbours
{
    // Byte offsets within a row, indexed by column; left[0] and right[width - 1] point back at the
    // column itself. With width 4 and step 3, left is {0, 0, 3, 6} and right is {3, 6, 9, 9}.
    std::vector<int> left, right;
    Neighbours(int width, int step)
        : left(size_t(width))
        , right(size_t(width))
    {
        for (int x = 0; x < width; ++x) {
            left[size_t(x)] = std::max(0, x - 1) * step;
            right[size_t(x)] = std::min(width - 1, x + 1) * step;
        }
    }
};

// fn(above, row, below, out, neighbours, channels) for every row of a writable copy; the
// source rows are those of the unchanged picture.
template <class Fn>
QImage mapRows3(const QImage &image, Fn fn)
{
    if (image.isNull())
        return {};
    // Reads come from source and writes go to result, two separate buffers, so every output pixel
    // sees only unchanged neighbours whatever order the rows are done in.
    const QImage source = editingCopy(image);
    // The callbacks in this file write only the bytes at offsets c.r, c.g and c.b, so any other
    // byte of each pixel keeps whatever result holds after this call.
    QImage result = writableCopy(source);
    const Channels c = channelsOf(source);
    const Neighbours n(source.width(), c.step);
    const int h = source.height();
    // The first and last rows serve as their own missing neighbour above or below, so with a
    // height of 1 all three source pointers are the same row.
    for (int y = 0; y < h; ++y)
        fn(source.constScanLine(std::max(0, y - 1)), source.constScanLine(y),
           source.constScanLine(std::min(h - 1, y + 1)), result.scanLine(y), n, c);
    return result;
}

// The picture's pixel at a real position, bilinear, coordinates clamped to the
// picture; writes all bytes of the pixel (alpha included).
void sampleBilinear(const QImage &source, double x, double y, uchar *out)
{
    // step is the number of bytes per pixel; the loop below blends every one of them, so alpha is
    // interpolated along with the other bytes and moves with its pixel.
    const int step = channelsOf(source).step;
    // Clamping first makes positions off the picture take the border pixel, which is how lens and
    // wave repeat the edges.
    x = std::clamp(x, 0.0, source.width() - 1.0);
    y = std::clamp(y, 0.0, source.height() - 1.0);
    // x and y are now non-negative, so int() rounds down. Example: x = 2.25 gives x0 = 2, x1 = 3
    // and fx = 0.25, and each byte is 0.75 of column 2 plus 0.25 of column 3.
    const int x0 = int(x), y0 = int(y);
    // On the last column or row, x1 or y1 equals x0 or y0 and the fraction there is 0, so no read
    // goes past the picture.
    const int x1 = std::min(x0 + 1, source.width() - 1), y1 = std::min(y0 + 1, source.height() - 1);
    const double fx = x - x0, fy = y - y0;
    const uchar *a = source.constScanLine(y0), *b = source.constScanLine(y1);
    for (int c = 0; c < step; ++c) {
        const double top = a[x0 * step + c] * (1 - fx) + a[x1 * step + c] * fx;
        const double bottom = b[x0 * step + c] * (1 - fx) + b[x1 * step + c] * fx;
        out[c] = roundByte(top * (1 - fy) + bottom * fy);
    }
}

// One pass of a running maximum (dilate) or minimum over `size` pixels along rows
// (horizontal) or columns.
QImage extremePass(const QImage &source, int size, bool maximum, bool horizontal)
{
    QImage result = writableCopy(source);
    const Channels c = channelsOf(source);
    // r is the half window: size 5 gives r = 2 and offsets -2..2.
    const int w = source.width(), h = source.height(), r = size / 2;
    const int channels[3] = {c.r, c.g, c.b};
    const uchar *const in = source.constBits();
    const qsizetype inStride = source.bytesPerLine();
    uchar *const bits = result.bits();
    const qsizetype outStride = result.bytesPerLine();
    // Each band writes only its own rows of result and reads only source, so the bands do not
    // depend on one another.
    forRowBands(h, qint64(w) * h, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uchar *out = bits + y * outStride;
            for (int x = 0; x < w; ++x) {
                for (int ch : channels) {
                    // 0 and 255 start the running maximum and minimum because any byte value
                    // replaces them.
                    int best = maximum ? 0 : 255;
                    for (int k = -r; k <= r; ++k) {
                        // Offsets past an edge are clamped to the border column or row, which
                        // repeats it.
                        const int sx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
                        const int sy = horizontal ? y : std::clamp(y + k, 0, h - 1);
                        const int v = in[sy * inStride + sx * c.step + ch];
                        best = maximum ? std::max(best, v) : std::min(best, v);
                    }
                    // Only the c.r, c.g and c.b bytes are written; the other bytes of the pixel
                    // keep the values copied into result above.
                    out[x * c.step + ch] = uchar(best);
                }
            }
        }
    });
    return result;
}

// A square maximum or minimum is the row pass followed by the column pass over its result, so a
// size × size window costs 2 × size reads per byte instead of size².
QImage extreme(const QImage &source, int size, bool maximum)
{
    return extremePass(extremePass(source, size, maximum, true), size, maximum, false);
}

} // namespace

QImage sharpen(const QImage &image, int amount)
{
    // in + a (in - mean) = in + a (9 in - sum) / 9, with a = amount / 100.
    const int a = std::clamp(amount, 0, 1000);
    const int w = image.width();
    return mapRows3(image, [&](const uchar *up, const uchar *row, const uchar *down, uchar *out,
                               const Neighbours &n, const Channels &c) {
        for (int x = 0; x < w; ++x) {
            const int at = x * c.step, l = n.left[size_t(x)], r = n.right[size_t(x)];
            for (int ch : {c.r, c.g, c.b}) {
                const int sum = up[l + ch] + up[at + ch] + up[r + ch] + row[l + ch] + row[at + ch] +
                                row[r + ch] + down[l + ch] + down[at + ch] + down[r + ch];
                const int v = row[at + ch];
                // With a = 100 and a pixel of 100 among eight neighbours of 80: sum = 740, 9 × 100
                // − 740 = 160, and 100 × 160 / 900 truncates to 17, giving 117. The 900 folds /9
                // and /100 into one integer division, which rounds toward zero; capping amount at
                // 1000 keeps the product near 2.3 million at most.
                out[at + ch] = clampByte(v + (a * (9 * v - sum)) / 900);
            }
        }
    });
}

QImage userFilter(const QImage &image, const std::array<int, 9> &kernel, int divisor, int bias)
{
    // A zero divisor becomes 1 so the division below is always defined; a negative divisor is kept
    // and flips the sign of the sum.
    if (divisor == 0)
        divisor = 1;
    const int w = image.width();
    return mapRows3(image, [&](const uchar *up, const uchar *row, const uchar *down, uchar *out,
                               const Neighbours &n, const Channels &c) {
        const uchar *rows[3] = {up, row, down};
        for (int x = 0; x < w; ++x) {
            // Byte offsets of the left, centre and right columns, edges repeated, so kernel[ky * 3
            // + kx] meets row ky and column kx of the 3x3 window in reading order.
            const int cols[3] = {n.left[size_t(x)], x * c.step, n.right[size_t(x)]};
            for (int ch : {c.r, c.g, c.b}) {
                int sum = 0;
                for (int ky = 0; ky < 3; ++ky)
                    for (int kx = 0; kx < 3; ++kx)
                        sum += kernel[size_t(ky * 3 + kx)] * rows[ky][cols[kx] + ch];
                // Integer division truncates toward zero before the bias is added: with the
                // all-ones kernel and divisor 9, a sum of 1000 gives 111.
                out[cols[1] + ch] = clampByte(sum / divisor + bias);
            }
        }
    });
}

QImage bumpMap(const QImage &image, int azimuth, int depth)
{
    const double angle = azimuth * std::numbers::pi / 180;
    // The light at 45 degrees of elevation; y grows downwards in the picture.
    const double lx = std::cos(angle) * std::numbers::sqrt2 / 2;
    // The minus sign turns the light from the top at azimuth 90 into negative y, the direction the
    // rows run upwards; lx, ly and lz form a unit vector.
    const double ly = -std::sin(angle) * std::numbers::sqrt2 / 2;
    const double lz = std::numbers::sqrt2 / 2;
    // At depth 100 the scale is 4/255, so a height difference of 255 between the two neighbours
    // gives a gradient of 4; depth 0 makes every gradient 0 and the shade 1.
    const double scale = std::clamp(depth, 0, 100) / 100.0 / 255.0 * 4;
    const int w = image.width();
    return mapRows3(image, [&](const uchar *up, const uchar *row, const uchar *down, uchar *out,
                               const Neighbours &n, const Channels &c) {
        auto height = [&](const uchar *p, int at) {
            return luma(p[at + c.r], p[at + c.g], p[at + c.b]);
        };
        for (int x = 0; x < w; ++x) {
            const int at = x * c.step;
            // Central differences across the right/left and lower/upper neighbours, which repeat
            // the border at the edges.
            const double gx =
                (height(row, n.right[size_t(x)]) - height(row, n.left[size_t(x)])) * scale;
            const double gy = (height(down, at) - height(up, at)) * scale;
            // The surface normal (-gx, -gy, 1); a flat surface gives a shade of 1.
            const double shade =
                std::max(0.0, (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1)) / lz;
            for (int ch : {c.r, c.g, c.b})
                out[at + ch] = roundByte(row[at + ch] * shade);
        }
    });
}

QImage lens(const QImage &image, QPointF centre, double radius, double refraction)
{
    if (image.isNull())
        return {};
    const QImage source = editingCopy(image);
    QImage result = writableCopy(source);
    // With refraction > 0 and d2 < 1 the magnification m below is at least min(refraction, 1), so
    // dividing by it is always defined.
    if (radius <= 0 || refraction <= 0)
        return result;
    const int step = channelsOf(source).step;
    // Only the circle's bounding square, clamped to the picture, is visited; every other pixel
    // keeps its copied value.
    const int x0 = std::max(0, int(std::floor(centre.x() - radius)));
    const int x1 = std::min(source.width() - 1, int(std::ceil(centre.x() + radius)));
    const int y0 = std::max(0, int(std::floor(centre.y() - radius)));
    const int y1 = std::min(source.height() - 1, int(std::ceil(centre.y() + radius)));
    for (int y = y0; y <= y1; ++y) {
        uchar *out = result.scanLine(y);
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - centre.x(), dy = y - centre.y();
            // d2 is the squared distance in units of the radius: 0 at the centre and 1 on the rim,
            // where the pixel is skipped.
            const double d2 = (dx * dx + dy * dy) / (radius * radius);
            if (d2 >= 1)
                continue;
            // Magnification falls from `refraction` at the centre to 1 at the rim.
            const double m = 1 + (refraction - 1) * (1 - d2);
            // Example: radius 14, refraction 2, a pixel 7 right of the centre gives d2 = 0.25 and
            // m = 1 + 1 × 0.75 = 1.75, so it samples 4 right of the centre; a refraction below 1
            // shrinks instead.
            sampleBilinear(source, centre.x() + dx / m, centre.y() + dy / m, out + x * step);
        }
    }
    return result;
}

QImage wave(const QImage &image, double amplitude, double wavelength, double phase)
{
    if (image.isNull())
        return {};
    const QImage source = editingCopy(image);
    QImage result = writableCopy(source);
    // A zero or negative wavelength returns the unchanged copy, which keeps the division below
    // away from zero.
    if (wavelength <= 0)
        return result;
    const int step = channelsOf(source).step;
    for (int y = 0; y < source.height(); ++y) {
        // One shift per row, with the phase turned from degrees to radians. Example: amplitude 10,
        // wavelength 40 and phase 0 give sin(π/2) = 1 at row 10, so each pixel takes the source 10
        // to its left and the row moves right by 10.
        const double shift = amplitude * std::sin(2 * std::numbers::pi * y / wavelength +
                                                  phase * std::numbers::pi / 180);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            sampleBilinear(source, x - shift, y, out + x * step);
    }
    return result;
}

QImage morphFilter(const QImage &image, MorphFilter filter, int size)
{
    if (image.isNull())
        return {};
    // size | 1 rounds even sizes up to odd (4 becomes 5), then the clamp keeps 1..15: 16 | 1 = 17
    // gives 15, and 0 or any negative size gives 1.
    size = std::clamp(size | 1, 1, kMaxMorphSize);
    const QImage source = editingCopy(image);
    switch (filter) {
    case MorphFilter::Dilate:
        return extreme(source, size, true);
    case MorphFilter::Erode:
        return extreme(source, size, false);
    case MorphFilter::Open:
        // Opening takes the minimum and then the maximum, removing light details smaller than the
        // window; closing does the reverse and fills dark ones.
        return extreme(extreme(source, size, false), size, true);
    case MorphFilter::Close:
        return extreme(extreme(source, size, true), size, false);
    }
    // Reached only for a value outside the four enumerators; it returns the editing copy
    // unchanged.
    return source;
}

} // namespace lumenbox::imaging
