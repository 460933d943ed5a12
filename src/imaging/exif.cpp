// The EXIF orientation tag (0x0112) and turning pictures upright by it.

#include "codecs_p.h"
#include "error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumenbox::imaging::detail {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

// Bounds-checked reads from a TIFF structure in either byte order.
class TiffView
{
public:
    // The view keeps the pointer without copying, so data must stay valid while it is used; u16
    // and u32 do no checks of their own, and callers test has() first.
    TiffView(const unsigned char *data, std::size_t size, bool bigEndian)
        : m_data(data)
        , m_size(size)
        , m_bigEndian(bigEndian)
    {}

    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        // Subtracting from m_size only after offset <= m_size holds cannot wrap: offset 6 and
        // count 4 on a size of 8 fail because 4 > 2.
        return offset <= m_size && count <= m_size - offset;
    }
    std::uint16_t u16(std::size_t offset) const
    {
        const unsigned char *p = m_data + offset;
        // The header's byte order decides which byte is high: bytes 0x12 0x34 read as 0x1234
        // big-endian and 0x3412 little-endian.
        return m_bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t u32(std::size_t offset) const
    {
        const unsigned char *p = m_data + offset;
        return m_bigEndian ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                                 std::uint32_t(p[2]) << 8 | p[3]
                           : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                                 std::uint32_t(p[1]) << 8 | p[0];
    }

private:
    const unsigned char *m_data;
    std::size_t m_size;
    bool m_bigEndian;
};

// Copies pixel (sx, sy) of `in` to (x, y) of `out` for the four orientations that swap
// the sides; works in bands of rows so the column reads stay in the cache.
void transposeInto(const QImage &in, QImage &out, int orientation)
{
    // Bytes per pixel; applyOrientation asserts a depth of 24 or 32, so every pixel is a whole
    // number of bytes.
    const int bytes = in.depth() / 8;
    const int iw = in.width();
    const int ih = in.height();
    // Output (x, y) reads source column y and row x, each mirrored when its flag is set: 5 is a
    // plain transpose, 6 makes out(0, 0) the source's bottom-left, 8 its top-right, and 7 flips
    // both.
    const bool flipColumn = orientation == 7 || orientation == 8; // source column from the right
    const bool flipRow = orientation == 6 || orientation == 7;    // source row from the bottom
    uchar *const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    constexpr int kBand = 32;
    // For each band of 32 output rows, each output column reads along one source row while its
    // writes step down that column.
    for (int y0 = 0; y0 < out.height(); y0 += kBand) {
        const int y1 = std::min(y0 + kBand, out.height());
        for (int x = 0; x < out.width(); ++x) {
            // The output's width is the source's height, so x indexes source rows.
            const int sy = flipRow ? ih - 1 - x : x;
            const uchar *srcRow = in.constScanLine(sy);
            uchar *dst = outBits + y0 * outStride + qsizetype(x) * bytes;
            for (int y = y0; y < y1; ++y, dst += outStride) {
                const int sx = flipColumn ? iw - 1 - y : y;
                std::memcpy(dst, srcRow + qsizetype(sx) * bytes, std::size_t(bytes));
            }
        }
    }
}

} // namespace

int exifOrientationFromTiff(const unsigned char *data, std::size_t size)
{
    // Eight bytes hold the byte-order mark, the 42 and the first IFD offset; every failure here
    // and below returns 1, which leaves the picture as it is.
    if (size < 8)
        return 1;
    bool bigEndian;
    if (data[0] == 'I' && data[1] == 'I')
        bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else
        return 1;
    const TiffView tiff(data, size, bigEndian);
    if (tiff.u16(2) != 42)
        return 1;
    // Only the first IFD is searched; its offset counts from the start of the TIFF header.
    const std::uint32_t ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2))
        return 1;
    const unsigned count = tiff.u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        // Each 12-byte entry after the 2-byte count holds tag, type, a 4-byte count and the value
        // at +8; 64-bit arithmetic keeps ifd + 2 + 65534 × 12 from wrapping, and a count past the
        // data returns 1.
        const std::uint64_t entry = std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12;
        if (!tiff.has(entry, 12))
            return 1;
        if (tiff.u16(entry) != kOrientationTag)
            continue;
        const std::uint16_t type = tiff.u16(entry + 2);
        std::uint32_t value = 0;
        // A SHORT sits in the first two bytes of the value field in either byte order; any other
        // type leaves value at 0, which becomes 1.
        if (type == kTypeShort)
            value = tiff.u16(entry + 8);
        else if (type == kTypeLong)
            value = tiff.u32(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

int exifOrientationFromApp1(const unsigned char *data, std::size_t size)
{
    // The APP1 payload begins with Exif and two zero bytes, and the TIFF offsets count from just
    // after them, so the view starts there.
    static constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof kExifHeader || std::memcmp(data, kExifHeader, sizeof kExifHeader) != 0)
        return 1;
    return exifOrientationFromTiff(data + sizeof kExifHeader, size - sizeof kExifHeader);
}

QImage applyOrientation(const QImage &image, int orientation, const QString &name)
{
    QImage out;
    // 2 mirrors left to right, 3 both ways (a half turn) and 4 top to bottom, all keeping the
    // size; 5 to 8 swap width and height.
    switch (orientation) {
    case 2:
        out = image.mirrored(true, false);
        break;
    case 3:
        out = image.mirrored(true, true);
        break;
    case 4:
        out = image.mirrored(false, true);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        Q_ASSERT(image.depth() == 24 || image.depth() == 32);
        // A QImage that cannot get its memory stays null, which the check below turns into an
        // Error.
        out = QImage(image.height(), image.width(), image.format());
        if (!out.isNull())
            transposeInto(image, out, orientation);
        break;
    // 1 and any value outside 2..8 return the picture as given.
    default:
        return image;
    }
    if (out.isNull())
        throw Error(QStringLiteral("%1: not enough memory for a picture of %2 \u00D7 %3 pixels")
                        .arg(name)
                        .arg(image.width())
                        .arg(image.height()));
    return out;
}

} // namespace lumenbox::imaging::detail
