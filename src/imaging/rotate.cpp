#include "imageops.h"
#include "pixels_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

// x86-64 always has SSE2; LUMENBOX_IMAGING_SCALAR forces the portable loops, which
// give the same results bit for bit.
#if defined(__SSE2__) && !defined(LUMENBOX_IMAGING_SCALAR)
#include <emmintrin.h>
#define LUMENBOX_IMAGING_SSE2 1
#endif

namespace lumenbox::imaging {
namespace {

template <int C>
inline void copyPixel(uchar *dst, const uchar *src)
{
    std::memcpy(dst, src, C);
}

// Quarter turns copy square tiles of this many pixels, so the column-wise reads of
// one tile stay in the cache.
constexpr int kTile = 64;

// Turns by `quarters` × 90 degrees counter-clockwise (1, 2 or 3), pixel for pixel.
template <int C>
void turnQuarters(const QImage &src, QImage &dst, int quarters)
{
    const int w = src.width();
    const int h = src.height();
    const qsizetype inLine = src.bytesPerLine();
    const qsizetype outLine = dst.bytesPerLine();
    const uchar *in0 = src.constBits();
    uchar *out0 = dst.bits();

    if (quarters == 2) {
        for (int y = 0; y < h; ++y) {
            const uchar *in = in0 + (h - 1 - y) * inLine + qsizetype(w - 1) * C;
            uchar *out = out0 + y * outLine;
            for (int x = 0; x < w; ++x, in -= C, out += C)
                copyPixel<C>(out, in);
        }
        return;
    }

    // A quarter turn to the left takes row y of the result from column w-1-y of the
    // picture, top to bottom; to the right, from column y, bottom to top.
    const int dw = dst.width();
    const int dh = dst.height();
    for (int ty = 0; ty < dh; ty += kTile) {
        const int yEnd = std::min(ty + kTile, dh);
        for (int tx = 0; tx < dw; tx += kTile) {
            const int xEnd = std::min(tx + kTile, dw);
            for (int y = ty; y < yEnd; ++y) {
                uchar *out = out0 + y * outLine + qsizetype(tx) * C;
                if (quarters == 1) {
                    const uchar *in = in0 + tx * inLine + qsizetype(w - 1 - y) * C;
                    for (int x = tx; x < xEnd; ++x, in += inLine, out += C)
                        copyPixel<C>(out, in);
                } else {
                    const uchar *in = in0 + (h - 1 - tx) * inLine + qsizetype(y) * C;
                    for (int x = tx; x < xEnd; ++x, in -= inLine, out += C)
                        copyPixel<C>(out, in);
                }
            }
        }
    }
}

// The indices x in [0, n) with lo < p0 + x × step < hi, widened by a pixel on each
// side against rounding; [begin, end).
struct Span
{
    int begin;
    int end;
};

Span spanWithin(double p0, double step, double lo, double hi, int n)
{
    if (std::abs(step) < 1e-12)
        return p0 > lo && p0 < hi ? Span{0, n} : Span{0, 0};
    double a = (lo - p0) / step;
    double b = (hi - p0) / step;
    if (a > b)
        std::swap(a, b);
    a = std::clamp(std::floor(a) - 1.0, 0.0, double(n));
    b = std::clamp(std::ceil(b) + 2.0, 0.0, double(n));
    return Span{int(a), std::max(int(a), int(b))};
}

// Bilinear blend of four neighbours with 7-bit fractions u (across) and v (down).
template <int C>
inline void bilinear(uchar *out, const uchar *p00, const uchar *p01, const uchar *p10,
                     const uchar *p11, int u, int v)
{
    for (int c = 0; c < C; ++c) {
        const int top = p00[c] * (128 - u) + p01[c] * u;
        const int bottom = p10[c] * (128 - u) + p11[c] * u;
        out[c] = uchar((top * (128 - v) + bottom * v + 8192) >> 14);
    }
}

#ifdef LUMENBOX_IMAGING_SSE2
// The same blend on the pixels at p and p + C and the two below them, all channels at
// once. Reads 8 bytes from p and from p + line.
template <int C>
inline void bilinearSse2(uchar *out, const uchar *p, qsizetype line, int u, int v)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i across = _mm_set1_epi32((u << 16) | (128 - u));
    const __m128i down = _mm_set1_epi32((v << 16) | (128 - v));
    // Each row: the two pixels channel by channel, weighed across into 32-bit lanes.
    __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + line));
    top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(top, _mm_srli_si128(top, C)), zero);
    bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(bottom, _mm_srli_si128(bottom, C)), zero);
    top = _mm_madd_epi16(top, across);
    bottom = _mm_madd_epi16(bottom, across);
    // Both rows at most 255 × 128, so 16 bits hold them: pair them up and weigh down.
    __m128i rows = _mm_packs_epi32(top, bottom);
    rows = _mm_unpacklo_epi16(rows, _mm_srli_si128(rows, 8));
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(rows, down), _mm_set1_epi32(8192));
    sum = _mm_srai_epi32(sum, 14);
    sum = _mm_packus_epi16(_mm_packs_epi32(sum, sum), zero);
    const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(sum));
    std::memcpy(out, &pixel, C);
}
#endif

// Turns by an angle that is no multiple of 90: each pixel of the result samples the
// picture bilinearly at its centre turned back. Samples off the picture take opaque
// white, so the edges come out anti-aliased against the white corners. For both
// layouts (RGB888, premultiplied ARGB32) opaque white is every byte 255.
template <int C>
class SampledTurn
{
public:
    SampledTurn(const QImage &src, QImage &dst, double cosA, double sinA)
        : m_src(src)
        , m_dst(dst)
        , m_stepX(std::llround(cosA * kOne))
        , m_stepY(std::llround(sinA * kOne))
        , m_rows(size_t(dst.height()))
    {
        const int w = src.width();
        const int h = src.height();
        const double cx = dst.width() / 2.0;
        const double cy = dst.height() / 2.0;
        for (int y = 0; y < dst.height(); ++y) {
            // Screen y grows downwards, so a counter-clockwise turn by a maps the offset
            // (dx, dy) from the centre back to (dx cos a - dy sin a, dx sin a + dy cos a).
            const double dx = 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double px = dx * cosA - dy * sinA + w / 2.0 - 0.5;
            const double py = dx * sinA + dy * cosA + h / 2.0 - 0.5;
            const Span across = spanWithin(px, cosA, -1.0, w, dst.width());
            const Span down = spanWithin(py, sinA, -1.0, h, dst.width());
            Row &row = m_rows[size_t(y)];
            row.begin = std::max(across.begin, down.begin);
            row.end = std::max(row.begin, std::min(across.end, down.end));
            row.x = std::llround(px * kOne);
            row.y = std::llround(py * kOne);
        }
    }

    void run()
    {
        const int dw = m_dst.width();
        for (int y = 0; y < m_dst.height(); ++y) {
            const Row &row = m_rows[size_t(y)];
            uchar *out = line(y);
            std::memset(out, 255, size_t(row.begin) * C);
            std::memset(out + qsizetype(row.end) * C, 255, size_t(dw - row.end) * C);
        }
        // Strips of the result, so that the picture rows one strip reads stay few
        // enough for the caches and the address translation buffers.
        for (int strip = 0; strip < dw; strip += kStrip) {
            for (int y = 0; y < m_dst.height(); ++y) {
                const Row &row = m_rows[size_t(y)];
                const int begin = std::max(strip, row.begin);
                const int end = std::min(strip + kStrip, row.end);
                if (begin < end) {
                    prefetch(y + kLookAhead, begin, end);
                    sampleRow(line(y), row, begin, end);
                }
            }
        }
    }

private:
    static constexpr double kOne = 4294967296.0; // positions are 32.32 fixed point
    static constexpr int kStrip = 128;
    static constexpr int kLookAhead = 16; // rows
    static constexpr int kPrefetchStep = 8;

    struct Row
    {
        int begin = 0; // [begin, end) may touch the picture; the rest is white
        int end = 0;
        int64_t x = 0; // picture position sampled by the first pixel of the row
        int64_t y = 0;
    };

    uchar *line(int y) { return m_dst.bits() + y * m_dst.bytesPerLine(); }

    // Asks for the picture rows a later row of the strip reads: stepping down the
    // result walks the picture at a slant no hardware prefetcher follows.
    void prefetch(int y, int begin, int end) const
    {
#ifdef LUMENBOX_IMAGING_SSE2
        if (y >= m_dst.height())
            return;
        const Row &row = m_rows[size_t(y)];
        const qsizetype inLine = m_src.bytesPerLine();
        for (int x = begin; x < end; x += kPrefetchStep) {
            const int x0 = std::clamp(int((row.x + x * m_stepX) >> 32), 0, m_src.width() - 1);
            const int y0 = std::clamp(int((row.y + x * m_stepY) >> 32), 0, m_src.height() - 1);
            const char *p =
                reinterpret_cast<const char *>(m_src.constBits() + y0 * inLine + x0 * C);
            _mm_prefetch(p, _MM_HINT_T0);
        }
#else
        Q_UNUSED(y);
        Q_UNUSED(begin);
        Q_UNUSED(end);
#endif
    }

    void sampleRow(uchar *out, const Row &row, int begin, int end) const
    {
        static constexpr uchar kWhite[4] = {255, 255, 255, 255};
        const int w = m_src.width();
        const int h = m_src.height();
        const qsizetype inLine = m_src.bytesPerLine();
        const uchar *in0 = m_src.constBits();
        int64_t fx = row.x + begin * m_stepX;
        int64_t fy = row.y + begin * m_stepY;
        for (int x = begin; x < end; ++x, fx += m_stepX, fy += m_stepY) {
            const int x0 = int(fx >> 32);
            const int y0 = int(fy >> 32);
            const int u = int(fx >> 25) & 0x7F;
            const int v = int(fy >> 25) & 0x7F;
            uchar *o = out + qsizetype(x) * C;
            if (unsigned(x0) < unsigned(w - 1) && unsigned(y0) < unsigned(h - 1)) {
                const uchar *p = in0 + y0 * inLine + qsizetype(x0) * C;
#ifdef LUMENBOX_IMAGING_SSE2
                // The 8-byte loads may reach past the pixels of the last row only.
                if (y0 + 2 < h || qsizetype(x0) * C + 8 <= inLine) {
                    bilinearSse2<C>(o, p, inLine, u, v);
                    continue;
                }
#endif
                bilinear<C>(o, p, p + C, p + inLine, p + inLine + C, u, v);
                continue;
            }
            const auto at = [&](int px, int py) -> const uchar * {
                if (px < 0 || px >= w || py < 0 || py >= h)
                    return kWhite;
                return in0 + py * inLine + qsizetype(px) * C;
            };
            bilinear<C>(o, at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1), u, v);
        }
    }

    const QImage &m_src;
    QImage &m_dst;
    const int64_t m_stepX;
    const int64_t m_stepY;
    std::vector<Row> m_rows;
};

template <int C>
void mirrorInto(const QImage &src, QImage &dst, bool horizontal, bool vertical)
{
    const int w = src.width();
    const int h = src.height();
    for (int y = 0; y < h; ++y) {
        const uchar *in = src.constScanLine(vertical ? h - 1 - y : y);
        uchar *out = dst.bits() + y * dst.bytesPerLine();
        if (!horizontal) {
            std::memcpy(out, in, size_t(w) * C);
            continue;
        }
        in += qsizetype(w - 1) * C;
        for (int x = 0; x < w; ++x, in -= C, out += C)
            copyPixel<C>(out, in);
    }
}

} // namespace

// A non-finite angle raises. Multiples of 90 degrees keep the layout of exact moves
// (see exactFormat: RGB888, or ARGB32 / ARGB32_Premultiplied with alpha); a multiple
// of 360 gives the picture back shared, without copying, when it is in that layout.
// Other angles give RGB888, or ARGB32_Premultiplied with alpha.
QImage rotateImage(const QImage &image, double degrees)
{
    if (!std::isfinite(degrees))
        throw Error(QStringLiteral("Invalid rotation angle"));
    if (image.isNull())
        return {};

    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
        angle += 360.0;
    const double quarter = std::round(angle / 90.0);
    if (std::abs(angle - quarter * 90.0) < 1e-9) {
        const int quarters = int(quarter) % 4;
        const QImage::Format format = detail::exactFormat(image);
        const QImage src = detail::converted(image, format);
        if (quarters == 0)
            return src;
        const bool swap = quarters != 2;
        QImage dst = detail::allocate(swap ? src.height() : src.width(),
                                      swap ? src.width() : src.height(), format, src);
        if (format == QImage::Format_RGB888)
            turnQuarters<3>(src, dst, quarters);
        else
            turnQuarters<4>(src, dst, quarters);
        return dst;
    }

    const double radians = angle * std::numbers::pi / 180.0;
    const double cosA = std::cos(radians);
    const double sinA = std::sin(radians);
    const QImage::Format format = detail::filteringFormat(image);
    const QImage src = detail::converted(image, format);
    // The bounding box of the turned picture; the tolerance keeps rounding noise in
    // the sines from adding a pixel.
    const double w = src.width();
    const double h = src.height();
    const int dw = std::max(1, int(std::ceil(std::abs(w * cosA) + std::abs(h * sinA) - 1e-6)));
    const int dh = std::max(1, int(std::ceil(std::abs(w * sinA) + std::abs(h * cosA) - 1e-6)));
    QImage dst = detail::allocate(dw, dh, format, src);
    if (format == QImage::Format_RGB888)
        SampledTurn<3>(src, dst, cosA, sinA).run();
    else
        SampledTurn<4>(src, dst, cosA, sinA).run();
    return dst;
}

// Exact; the result has the layout of exact moves (see exactFormat).
QImage mirrorImage(const QImage &image, bool horizontal, bool vertical)
{
    if (image.isNull())
        return {};
    const QImage::Format format = detail::exactFormat(image);
    const QImage src = detail::converted(image, format);
    if (!horizontal && !vertical)
        return src;
    QImage dst = detail::allocate(src.width(), src.height(), format, src);
    if (format == QImage::Format_RGB888)
        mirrorInto<3>(src, dst, horizontal, vertical);
    else
        mirrorInto<4>(src, dst, horizontal, vertical);
    return dst;
}

// out = c × a + 255 × (1 - a), rounded: 255 where alpha is 0, the colour itself where
// alpha is 255. Premultiplied pictures are read as they are (c × a is stored), other
// ones unpremultiplied, so no precision is lost on the way.
QImage blendOntoWhite(const QImage &image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return detail::converted(image, QImage::Format_RGB888);

    const QImage::Format format = detail::exactFormat(image);
    const bool premultiplied = format == QImage::Format_ARGB32_Premultiplied;
    const QImage src = detail::converted(image, format);
    QImage dst = detail::allocate(src.width(), src.height(), QImage::Format_RGB888, src);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        uchar *out = dst.bits() + y * dst.bytesPerLine();
        for (int x = 0; x < src.width(); ++x, out += 3) {
            const QRgb p = in[x];
            const int a = qAlpha(p);
            const int channels[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c) {
                const int v = channels[c];
                out[c] = premultiplied ? uchar(std::min(255, v + 255 - a))
                                       : uchar((v * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    return dst;
}

} // namespace lumenbox::imaging
