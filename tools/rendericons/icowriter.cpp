/*
 * Encodes square pictures as one Windows icon byte stream. entryBitmap turns each picture into a
 * bitmap entry: a 40-byte header, bottom-up BGRA rows, then a 1-bit mask. encodeIco writes the
 * 6-byte header and one 16-byte directory entry per picture, then appends the bitmaps in the same
 * order. put16 and put32 write every multi-byte field little-endian.
 */
#include "icowriter.h"

#include <QtEndian>

namespace lumenbox::artwork {

namespace {

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The bitmap of one entry: header with doubled height, BGRA rows bottom-up, then the
// mask rows (bit set = transparent) padded to 32 bits.
QByteArray entryBitmap(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    // Mask rows use one bit per pixel, padded to whole 4-byte words: size 24 gives ((24+31)/32)*4
    // = 4 bytes.
    const int maskStride = ((size + 31) / 32) * 4;

    QByteArray out;
    put32(out, 40);
    put32(out, quint32(size));
    put32(out, quint32(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    // Image byte count: a 16-pixel picture gives 16*16*4 + 4*16 = 1088.
    put32(out, quint32(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);

    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            const QRgb p = row[x];
            const char bgra[4] = {char(qBlue(p)), char(qGreen(p)), char(qRed(p)), char(qAlpha(p))};
            out.append(bgra, 4);
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray mask(maskStride, '\0');
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            // Alpha below 128 sets the pixel's bit, most significant bit first (x=0 is 0x80).
            if (qAlpha(row[x]) < 128)
                mask[x / 8] = char(uchar(mask[x / 8]) | (0x80 >> (x % 8)));
        }
        out.append(mask);
    }
    return out;
}

} // namespace

QByteArray encodeIco(const QList<QImage> &pictures)
{
    QList<QByteArray> bitmaps;
    for (const QImage &picture : pictures) {
        Q_ASSERT(picture.width() == picture.height() && picture.width() <= 256);
        bitmaps.append(entryBitmap(picture));
    }

    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(pictures.size()));
    // The first bitmap starts after the header and directory: 4 pictures give 6 + 64 = 70.
    quint32 offset = 6 + 16 * quint32(pictures.size());
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const int size = pictures[i].width();
        // A width or height byte of 0 stands for 256, which does not fit in one byte.
        out.append(char(size == 256 ? 0 : size));
        out.append(char(size == 256 ? 0 : size));
        out.append('\0');
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(bitmaps[i].size()));
        put32(out, offset);
        offset += quint32(bitmaps[i].size());
    }
    for (const QByteArray &bitmap : bitmaps)
        out.append(bitmap);
    return out;
}

} // namespace lumenbox::artwork
