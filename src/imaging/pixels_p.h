#pragma once

// Pixel layouts shared by the processing functions of imageops.h. Not installed,
// not for use outside src/imaging.

#include "error.h"

#include <QColorSpace>
#include <QImage>

#include <cstdint>
#include <sys/mman.h>

namespace lumenbox::imaging::detail {

// The layout a picture is filtered in: Format_RGB888 when it has no alpha
// channel, Format_ARGB32_Premultiplied when it has one (filtering premultiplied
// keeps transparent neighbours from darkening the colours at edges).
inline QImage::Format filteringFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB888;
}

// The layout of exact pixel moves (quarter turns, mirroring), which lose nothing:
// Format_RGB888 without alpha; with alpha, Format_ARGB32_Premultiplied for
// premultiplied inputs and Format_ARGB32 for every other one.
inline QImage::Format exactFormat(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return QImage::Format_RGB888;
    return image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied
               ? QImage::Format_ARGB32_Premultiplied
               : QImage::Format_ARGB32;
}

// Bytes per pixel of the three layouts above.
inline int pixelBytes(QImage::Format format)
{
    return format == QImage::Format_RGB888 ? 3 : 4;
}

// Large pictures are written once from start to end right after allocation; asking
// for huge pages saves most of the page faults of that first pass.
inline void adviseHugePages(uchar *bits, qsizetype size)
{
    constexpr std::uintptr_t kHuge = 2u << 20;
    if (size < qsizetype(4 * kHuge))
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(bits);
    const auto start = (first + kHuge - 1) & ~(kHuge - 1);
    const auto end = (first + std::uintptr_t(size)) & ~(kHuge - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

inline void throwOutOfMemory(int width, int height)
{
    throw Error(
        QStringLiteral("Not enough memory for a picture of %1 x %2 pixels").arg(width).arg(height));
}

// `image` in `format`; a shared copy when it is in that format already.
inline QImage converted(const QImage &image, QImage::Format format)
{
    QImage result = image.convertToFormat(format);
    if (result.isNull())
        throwOutOfMemory(image.width(), image.height());
    return result;
}

// A new picture made from `source`, in its colour space; the pixels are not
// initialised.
inline QImage allocate(int width, int height, QImage::Format format, const QImage &source)
{
    QImage result(width, height, format);
    if (result.isNull())
        throwOutOfMemory(width, height);
    adviseHugePages(result.bits(), result.sizeInBytes());
    result.setColorSpace(source.colorSpace());
    return result;
}

} // namespace lumenbox::imaging::detail
