#pragma once

// The editing layout of filters.h and loops over its pixels. Not installed, not for
// use outside src/imaging.

#include "pixels_p.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace lumenbox::imaging::detail {

// Byte offsets of the colour channels within a pixel of the editing layout.
struct Channels
{
    int r, g, b, step;
};

inline QImage::Format editingFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888;
}

inline Channels channelsOf(const QImage &image)
{
    if (image.format() == QImage::Format_RGB888)
        return {0, 1, 2, 3};
    // Format_ARGB32 is a native-endian 32-bit value: B, G, R, A in memory on the
    // little-endian machines this program runs on.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 byte order");
    return {2, 1, 0, 4};
}

// A detached copy of the picture in the editing layout, ready to be written.
inline QImage writableCopy(const QImage &image)
{
    QImage result = converted(image, editingFormat(image));
    result.detach();
    if (result.isNull() && !image.isNull())
        throwOutOfMemory(image.width(), image.height());
    return result;
}

inline uchar clampByte(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

inline uchar roundByte(double v)
{
    return uchar(std::clamp(std::lround(v), 0L, 255L));
}

// Pictures with at least this many pixels are worked on by every core at once: a
// per-pixel colour model (HSV, HSL) on a large picture is too slow for a live
// preview on one core, and below this size starting threads costs more than it saves.
constexpr qint64 kParallelPixels = qint64(1) << 18;

// body(firstRow, endRow) over the rows of a `height`-row picture of `pixels` pixels, in
// bands on every core when the picture is large. The body must touch only its rows.
template <class Body>
void forRowBands(int height, qint64 pixels, Body body)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = pixels >= kParallelPixels ? std::min(cores, height) : 1;
    if (bands <= 1) {
        body(0, height);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands - 1));
    const int step = (height + bands - 1) / bands;
    for (int first = step; first < height; first += step)
        threads.emplace_back([=] { body(first, std::min(height, first + step)); });
    body(0, std::min(height, step));
    for (std::thread &t : threads)
        t.join();
}

// fn(uchar &r, uchar &g, uchar &b) on every pixel of a writable copy; fn must not keep
// state between pixels (large pictures are worked on in bands at once).
template <class Fn>
QImage mapPixels(const QImage &image, Fn fn)
{
    if (image.isNull())
        return {};
    QImage result = writableCopy(image);
    const Channels c = channelsOf(result);
    const int w = result.width();
    uchar *const bits = result.bits();
    const qsizetype stride = result.bytesPerLine();
    forRowBands(result.height(), qint64(w) * result.height(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uchar *p = bits + y * stride;
            for (int x = 0; x < w; ++x, p += c.step)
                fn(p[c.r], p[c.g], p[c.b]);
        }
    });
    return result;
}

// One table per channel.
using Lut = std::array<uchar, 256>;

inline QImage applyLuts(const QImage &image, const Lut &r, const Lut &g, const Lut &b)
{
    if (image.isNull())
        return {};
    if (&r == &g && &g == &b && editingFormat(image) == QImage::Format_RGB888) {
        // One table for every byte: a straight pass over the rows, no pixel unpacking.
        QImage result = converted(image, QImage::Format_RGB888);
        const QImage source = result;
        result = allocate(source.width(), source.height(), QImage::Format_RGB888, source);
        const qsizetype rowBytes = qsizetype(source.width()) * 3;
        for (int y = 0; y < source.height(); ++y) {
            const uchar *in = source.constScanLine(y);
            uchar *out = result.scanLine(y);
            for (qsizetype i = 0; i < rowBytes; ++i)
                out[i] = r[in[i]];
        }
        return result;
    }
    return mapPixels(image, [&](uchar &pr, uchar &pg, uchar &pb) {
        pr = r[pr];
        pg = g[pg];
        pb = b[pb];
    });
}

template <class Fn>
Lut makeLut(Fn fn)
{
    Lut lut;
    for (int i = 0; i < 256; ++i)
        lut[size_t(i)] = fn(i);
    return lut;
}

// Luminance 0..255 with the weights 0.299, 0.587, 0.114 in 8-bit fixed point.
inline int luma(int r, int g, int b)
{
    return (r * 77 + g * 150 + b * 29 + 128) >> 8;
}

} // namespace lumenbox::imaging::detail
