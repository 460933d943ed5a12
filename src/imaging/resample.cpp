#include "imageops.h"
#include "pixels_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

// x86-64 always has SSE2; LUMENBOX_IMAGING_SCALAR forces the portable loops, which
// give the same results bit for bit.
#if defined(__SSE2__) && !defined(LUMENBOX_IMAGING_SCALAR)
#include <emmintrin.h>
#define LUMENBOX_IMAGING_SSE2 1
#endif

namespace lumenbox::imaging {
namespace {

// Weights are fixed point with 14 fraction bits: a weight of 1 is 16384, which still
// fits a signed 16-bit lane, and a sum of 255 × 16384 fits 32 bits with room to spare.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kRounding = 1 << (kWeightBits - 1);

// Bytes the horizontal filter may read past the last pixel of its input row (one
// padding tap of zero weight and the spare bytes of an 8-byte load).
constexpr int kRowSlack = 16;

// Costs of the horizontal filter in units of one tap of the vertical filter on one
// byte: per tap on one pixel, and per output pixel. The vertical filter runs 16 bytes
// at a time; the horizontal one gathers pixel by pixel. Measured on 4000x3000 RGB
// pictures shrunk and enlarged both ways; only used to pick the cheaper pass order.
constexpr double kHorizontalTapCost = 15.0;
constexpr double kHorizontalPixelCost = 20.0;

double triangle(double x)
{
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double hermite(double x)
{
    x = std::abs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

// The filter taps of one axis. Output i takes the source samples first[i] onward,
// two at a time (pairs[i] pairs), with the weights at(i), which sum to kWeightOne. An
// odd number of taps gets a trailing weight of zero, whose sample may lie one past
// the last source sample: readers keep such a sample readable (any value will do).
struct Taps
{
    std::vector<int> first;
    std::vector<int> pairs;
    std::vector<int16_t> weights; // 2 × stride per output
    int stride = 0;               // pairs reserved per output
    double total = 0;             // taps over all outputs, padding included

    const int16_t *at(int i) const { return weights.data() + size_t(i) * stride * 2; }
};

// Rounds `w` (summing to 1) to fixed point so that the sum stays exactly kWeightOne:
// a flat picture then stays exactly flat. The rounding error goes to the largest
// weights, one unit each, so no weight turns negative.
void toFixedPoint(const std::vector<double> &w, int n, std::vector<int> &fixed)
{
    int sum = 0;
    for (int k = 0; k < n; ++k) {
        fixed[k] = int(std::lround(w[k] * kWeightOne));
        sum += fixed[k];
    }
    if (sum == kWeightOne)
        return;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fixed[a] > fixed[b]; });
    const int step = sum < kWeightOne ? 1 : -1;
    for (int i = 0; sum != kWeightOne; i = (i + 1) % n) {
        int &f = fixed[order[i]];
        if (f + step >= 0) {
            f += step;
            sum += step;
        }
    }
}

Taps makeTaps(int srcSize, int dstSize, ResampleFilter filter)
{
    const double scale = double(srcSize) / dstSize;
    // Shrinking widens the filter by the reduction factor, so every source sample
    // contributes; enlarging uses the plain filter. Both filters reach 1.
    const double filterScale = std::max(scale, 1.0);
    const double support = filterScale;
    const auto kernel = filter == ResampleFilter::Hermite ? hermite : triangle;

    Taps taps;
    const int maxTaps = int(std::ceil(2.0 * support)) + 1;
    taps.stride = (maxTaps + 1) / 2;
    taps.first.resize(dstSize);
    taps.pairs.resize(dstSize);
    taps.weights.assign(size_t(dstSize) * taps.stride * 2, 0);

    std::vector<double> w(maxTaps);
    std::vector<int> fixed(maxTaps);
    for (int i = 0; i < dstSize; ++i) {
        // Sample i is centred at (i + 0.5) × scale in source coordinates, where source
        // sample j is centred at j + 0.5. Taps beyond the edges are left out and the
        // rest normalised, so edges neither darken nor brighten.
        const double center = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::ceil(center - support - 0.5)));
        const int hi = std::min(srcSize - 1, int(std::floor(center + support - 0.5)));
        const int n = hi - lo + 1;
        Q_ASSERT(n >= 1 && n <= maxTaps);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[k] = kernel((lo + k + 0.5 - center) / filterScale);
            sum += w[k];
        }
        for (int k = 0; k < n; ++k)
            w[k] /= sum;
        toFixedPoint(w, n, fixed);

        int a = 0;
        int b = n;
        while (fixed[a] == 0)
            ++a;
        while (fixed[b - 1] == 0)
            --b;
        taps.first[i] = lo + a;
        taps.pairs[i] = (b - a + 1) / 2;
        taps.total += 2 * taps.pairs[i];
        int16_t *out = taps.weights.data() + size_t(i) * taps.stride * 2;
        for (int k = a; k < b; ++k)
            *out++ = int16_t(fixed[k]);
    }
    return taps;
}

inline uchar clampByte(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

#ifdef LUMENBOX_IMAGING_SSE2
// Two neighbouring 16-bit weights as the 32-bit lane _mm_madd_epi16 pairs them with.
inline __m128i weightPair(const int16_t *w)
{
    int32_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return _mm_set1_epi32(pair);
}
#endif

// The vertical filter over one output row: dst[i] = Σ w[k] × rows[k][i] for every
// byte i, whatever the channels (it never mixes neighbouring bytes).
void filterColumns(const uchar *const *rows, const int16_t *w, int pairs, uchar *dst, int bytes,
                   std::vector<int32_t> &acc)
{
    const int taps = 2 * pairs;
    int i = 0;
#ifdef LUMENBOX_IMAGING_SSE2
    Q_UNUSED(acc);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        __m128i a0 = _mm_set1_epi32(kRounding);
        __m128i a1 = a0;
        __m128i a2 = a0;
        __m128i a3 = a0;
        for (int k = 0; k < taps; k += 2) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + i));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + i));
            const __m128i wk = weightPair(w + k);
            const __m128i lo = _mm_unpacklo_epi8(r0, r1);
            const __m128i hi = _mm_unpackhi_epi8(r0, r1);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wk));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wk));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wk));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wk));
        }
        const __m128i lo16 =
            _mm_packs_epi32(_mm_srai_epi32(a0, kWeightBits), _mm_srai_epi32(a1, kWeightBits));
        const __m128i hi16 =
            _mm_packs_epi32(_mm_srai_epi32(a2, kWeightBits), _mm_srai_epi32(a3, kWeightBits));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_packus_epi16(lo16, hi16));
    }
    for (; i < bytes; ++i) {
        int sum = kRounding;
        for (int k = 0; k < taps; ++k)
            sum += w[k] * rows[k][i];
        dst[i] = clampByte(sum >> kWeightBits);
    }
#else
    // Row after row into 32-bit sums: loops a compiler vectorises on its own.
    acc.assign(size_t(bytes), kRounding);
    int32_t *sum = acc.data();
    for (int k = 0; k < taps; ++k) {
        const uchar *row = rows[k];
        const int32_t wk = w[k];
        for (i = 0; i < bytes; ++i)
            sum[i] += wk * row[i];
    }
    for (i = 0; i < bytes; ++i)
        dst[i] = clampByte(sum[i] >> kWeightBits);
#endif
}

// The horizontal filter over one row of C-byte pixels. `src` must stay readable for
// kRowSlack bytes past its last pixel.
template <int C>
void filterRow(const uchar *src, const Taps &taps, uchar *dst, int dstWidth)
{
#ifdef LUMENBOX_IMAGING_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < dstWidth; ++x) {
        const uchar *p = src + size_t(taps.first[x]) * C;
        const int16_t *w = taps.at(x);
        const int taps2 = 2 * taps.pairs[x];
        __m128i acc = _mm_set1_epi32(kRounding);
        for (int k = 0; k < taps2; k += 2, p += 2 * C) {
            // Two pixels, channel by channel: c0 of both, c1 of both, ...
            __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
            v = _mm_unpacklo_epi8(v, _mm_srli_si128(v, C));
            v = _mm_unpacklo_epi8(v, zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, weightPair(w + k)));
        }
        acc = _mm_srai_epi32(acc, kWeightBits);
        acc = _mm_packus_epi16(_mm_packs_epi32(acc, acc), zero);
        const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(acc));
        std::memcpy(dst + size_t(x) * C, &pixel, C);
    }
#else
    for (int x = 0; x < dstWidth; ++x) {
        const uchar *p = src + size_t(taps.first[x]) * C;
        const int16_t *w = taps.at(x);
        const int taps2 = 2 * taps.pairs[x];
        int sum[C];
        std::fill(sum, sum + C, kRounding);
        for (int k = 0; k < taps2; ++k, p += C) {
            for (int c = 0; c < C; ++c)
                sum[c] += w[k] * p[c];
        }
        for (int c = 0; c < C; ++c)
            dst[size_t(x) * C + c] = clampByte(sum[c] >> kWeightBits);
    }
#endif
}

// Row y of `image` readable kRowSlack bytes past its last pixel: the scan line
// itself, or a copy in `spare` for the rows at the very end of the pixel data.
const uchar *paddedRow(const QImage &image, int y, int rowBytes, std::vector<uchar> &spare)
{
    const uchar *row = image.constScanLine(y);
    const uchar *end = image.constBits() + image.sizeInBytes();
    if (end - row >= rowBytes + kRowSlack)
        return row;
    spare.assign(size_t(rowBytes) + kRowSlack, 0);
    std::memcpy(spare.data(), row, size_t(rowBytes));
    return spare.data();
}

template <int C>
class Resampler
{
public:
    Resampler(const QImage &src, QImage &dst, ResampleFilter filter)
        : m_src(src)
        , m_dst(dst)
        , m_filter(filter)
    {}

    void run()
    {
        const int sw = m_src.width();
        const int sh = m_src.height();
        const int dw = m_dst.width();
        const int dh = m_dst.height();
        if (sw != dw)
            m_tx = makeTaps(sw, dw, m_filter);
        if (sh != dh)
            m_ty = makeTaps(sh, dh, m_filter);
        if (sh == dh)
            return horizontalOnly();
        if (sw == dw)
            return verticalOnly();
        // Either order gives the same picture up to rounding; take the cheaper one.
        const double rowCost = kHorizontalTapCost * m_tx.total + kHorizontalPixelCost * dw;
        const double verticalFirst = double(sw) * C * m_ty.total + rowCost * dh;
        const double horizontalFirst = rowCost * sh + double(dw) * C * m_ty.total;
        if (verticalFirst <= horizontalFirst)
            verticalThenHorizontal();
        else
            horizontalThenVertical();
    }

private:
    void horizontalOnly()
    {
        const int rowBytes = m_src.width() * C;
        for (int y = 0; y < m_dst.height(); ++y)
            filterRow<C>(paddedRow(m_src, y, rowBytes, m_spare), m_tx, m_dst.scanLine(y),
                         m_dst.width());
    }

    void verticalOnly()
    {
        for (int y = 0; y < m_dst.height(); ++y)
            filterColumns(sourceRows(y), m_ty.at(y), m_ty.pairs[y], m_dst.scanLine(y),
                          m_dst.width() * C, m_acc);
    }

    // Each output row: the vertical filter over whole source rows into one line, then
    // the horizontal filter over that line. No intermediate picture.
    void verticalThenHorizontal()
    {
        const int lineBytes = m_src.width() * C;
        std::vector<uchar> line(size_t(lineBytes) + kRowSlack, 0);
        for (int y = 0; y < m_dst.height(); ++y) {
            filterColumns(sourceRows(y), m_ty.at(y), m_ty.pairs[y], line.data(), lineBytes, m_acc);
            filterRow<C>(line.data(), m_tx, m_dst.scanLine(y), m_dst.width());
        }
    }

    // Source rows filtered horizontally on demand into a ring of lines, as many as one
    // output row takes taps, so each source row is filtered once when shrinking.
    void horizontalThenVertical()
    {
        const int srcBytes = m_src.width() * C;
        const int lineBytes = m_dst.width() * C;
        const int ringSize = 2 * m_ty.stride;
        std::vector<uchar> ring(size_t(ringSize) * lineBytes);
        std::vector<int> held(ringSize, -1);
        std::vector<const uchar *> rows(ringSize);
        for (int y = 0; y < m_dst.height(); ++y) {
            const int first = m_ty.first[y];
            const int taps = 2 * m_ty.pairs[y];
            for (int k = 0; k < taps; ++k) {
                int j = first + k;
                if (j >= m_src.height())
                    j = first; // the zero-weight padding tap
                const int slot = j % ringSize;
                uchar *line = ring.data() + size_t(slot) * lineBytes;
                if (held[slot] != j) {
                    filterRow<C>(paddedRow(m_src, j, srcBytes, m_spare), m_tx, line, m_dst.width());
                    held[slot] = j;
                }
                rows[k] = line;
            }
            filterColumns(rows.data(), m_ty.at(y), m_ty.pairs[y], m_dst.scanLine(y), lineBytes,
                          m_acc);
        }
    }

    const uchar *const *sourceRows(int y)
    {
        const int first = m_ty.first[y];
        const int taps = 2 * m_ty.pairs[y];
        m_rows.resize(size_t(taps));
        for (int k = 0; k < taps; ++k) {
            const int j = first + k < m_src.height() ? first + k : first;
            m_rows[k] = m_src.constScanLine(j);
        }
        return m_rows.data();
    }

    const QImage &m_src;
    QImage &m_dst;
    ResampleFilter m_filter;
    Taps m_tx;
    Taps m_ty;
    std::vector<const uchar *> m_rows;
    std::vector<uchar> m_spare;
    std::vector<int32_t> m_acc;
};

} // namespace

// A width or height below 1 is taken as 1, so a size kept in proportion for a very
// thin picture never fails. A null picture gives a null picture. The same size gives
// the picture back in the output format, its pixels untouched.
QImage resample(const QImage &image, int width, int height, ResampleFilter filter)
{
    if (image.isNull())
        return {};
    width = std::max(width, 1);
    height = std::max(height, 1);
    const QImage::Format format = detail::filteringFormat(image);
    const QImage src = detail::converted(image, format);
    if (width == src.width() && height == src.height())
        return src;

    QImage dst = detail::allocate(width, height, format, src);
    if (format == QImage::Format_RGB888)
        Resampler<3>(src, dst, filter).run();
    else
        Resampler<4>(src, dst, filter).run();
    return dst;
}

} // namespace lumenbox::imaging
