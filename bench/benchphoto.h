#pragma once

// The test picture of the picture benchmarks: a noisy gradient, so no pass can take a
// shortcut over flat areas; the same seed everywhere, so runs compare.

#include <QImage>
#include <QRandomGenerator>

namespace lumenbox::bench {

inline QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator rng(11);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = uchar((x / 3 + y) / 30 + rng.bounded(64));
    }
    return image;
}

// A 12-megapixel photo, made once.
inline const QImage &largePhoto()
{
    static const QImage image = photo(4000, 3000);
    return image;
}

} // namespace lumenbox::bench
