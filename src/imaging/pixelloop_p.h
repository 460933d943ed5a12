#pragma once

// The editing layout of filters.h and loops over its pixels. Not installed, not for
// use outside src/imaging.

#include "pixels_p.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>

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

// fn(uchar &r, uchar &g, uchar &b) on every pixel of a writable copy.
template <class Fn>
QImage mapPixels(const QImage &image, Fn fn)
{
    if (image.isNull())
        return {};
    QImage result = writableCopy(image);
    const Channels c = channelsOf(result);
    const int w = result.width();
    for (int y = 0; y < result.height(); ++y) {
        uchar *p = result.scanLine(y);
        for (int x = 0; x < w; ++x, p += c.step)
            fn(p[c.r], p[c.g], p[c.b]);
    }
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
