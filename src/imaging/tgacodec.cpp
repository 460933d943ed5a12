// Truevision Targa (TGA): colour-mapped (types 1, 9), true-colour (2, 10) and grey
// (3, 11) pictures, uncompressed or run-length encoded, in every row and column order
// the descriptor allows, with or without the TGA 2.0 footer.
//
// Alpha: 32-bit true colour, 16-bit grey and 16-bit colour-map entries carry it when
// the descriptor counts alpha bits; 16-bit true colour in its top bit. Writers that
// declare alpha but leave it zero everywhere are common, so a picture whose alpha is
// zero in every pixel is taken as opaque. As for the other formats, the picture is
// Format_ARGB32 only when some pixel is transparent, Format_RGB888 otherwise.
//
// The file is known by a plausible header plus its extension or footer (sniffFormat);
// the decoder checks the rest. A file that ends inside the picture data is damaged.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kFooterSize = 26;
// A run-length packet (one count byte and one pixel of at least one byte) stands for
// at most 128 pixels: no TGA file holds more than 64 pixels per byte of picture data.
constexpr qint64 kMaxRlePixelsPerByte = 64;

enum TgaType : unsigned char {
    kMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kMappedRle = 9,
    kTrueColourRle = 10,
    kGreyRle = 11,
};

bool isMapped(int type)
{
    return type == kMapped || type == kMappedRle;
}

bool isGrey(int type)
{
    return type == kGrey || type == kGreyRle;
}

bool isRle(int type)
{
    return type >= kMappedRle;
}

bool isColourDepth(int bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

struct TgaHeader
{
    int idLength;
    int mapType;
    int type;
    int mapFirst;
    int mapLength;
    int mapBits;
    int width;
    int height;
    int depth;
    int alphaBits;
    bool rightToLeft;
    bool topDown;
    int interleave; // row interleaving of early TGA versions, never written today
};

TgaHeader parseHeader(const unsigned char *d)
{
    TgaHeader h;
    h.idLength = d[0];
    h.mapType = d[1];
    h.type = d[2];
    h.mapFirst = qFromLittleEndian<quint16>(d + 3);
    h.mapLength = qFromLittleEndian<quint16>(d + 5);
    h.mapBits = d[7];
    h.width = qFromLittleEndian<quint16>(d + 12);
    h.height = qFromLittleEndian<quint16>(d + 14);
    h.depth = d[16];
    h.alphaBits = d[17] & 0x0F;
    h.rightToLeft = d[17] & 0x10;
    h.topDown = d[17] & 0x20;
    h.interleave = d[17] >> 6;
    return h;
}

// Five bits scaled to eight.
inline int expand5(unsigned v)
{
    v &= 0x1F;
    return int((v << 3) | (v >> 2));
}

// One pixel (or map entry) of `bits` bits as stored, little-endian: BGR(A) order.
QRgb colourOf(const unsigned char *p, int bits, bool alpha)
{
    switch (bits) {
    case 15:
    case 16: {
        const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
        const int a = (bits == 16 && alpha) ? ((v & 0x8000) ? 255 : 0) : 255;
        return qRgba(expand5(v >> 10), expand5(v >> 5), expand5(v), a);
    }
    case 24:
        return qRgb(p[2], p[1], p[0]);
    default: // 32
        return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
}

class TgaDecoder
{
public:
    TgaDecoder(const Source &src, const TgaHeader &h)
        : m_src(src)
        , m_h(h)
        , m_pixelBytes((h.depth + 7) / 8)
    {}

    DecodedImage decode();

private:
    [[noreturn]] void damaged(const QString &detail) const
    {
        throwDamaged(m_src.name, "TGA", detail);
    }
    void readColourMap(std::size_t &pos);
    bool hasAlpha() const;
    QRgb pixelAt(const unsigned char *p) const;
    void decodePixels(std::size_t pos, QImage &image) const;
    QString detail() const;

    const Source &m_src;
    TgaHeader m_h;
    int m_pixelBytes;
    std::vector<QRgb> m_map;
};

// Reads the colour map (also the one a true-colour file may carry unused).
void TgaDecoder::readColourMap(std::size_t &pos)
{
    if (m_h.mapType != 1)
        return;
    const std::size_t entryBytes = std::size_t(m_h.mapBits + 7) / 8;
    const std::size_t bytes = entryBytes * std::size_t(m_h.mapLength);
    if (m_src.size - pos < bytes)
        damaged(QStringLiteral("the file ends inside the colour map"));
    if (isMapped(m_h.type)) {
        m_map.reserve(std::size_t(m_h.mapLength));
        for (int i = 0; i < m_h.mapLength; ++i)
            m_map.push_back(colourOf(m_src.data + pos + std::size_t(i) * entryBytes, m_h.mapBits,
                                     m_h.alphaBits > 0));
    }
    pos += bytes;
}

bool TgaDecoder::hasAlpha() const
{
    if (m_h.alphaBits == 0)
        return false;
    if (isMapped(m_h.type))
        return m_h.mapBits == 16 || m_h.mapBits == 32;
    if (isGrey(m_h.type))
        return m_h.depth == 16;
    return m_h.depth == 16 || m_h.depth == 32;
}

QRgb TgaDecoder::pixelAt(const unsigned char *p) const
{
    if (isMapped(m_h.type)) {
        const int index = m_h.depth == 8 ? p[0] : (p[0] | p[1] << 8);
        const int entry = index - m_h.mapFirst;
        // Indices outside the map come out black, as in the other palette formats.
        return entry >= 0 && entry < int(m_map.size()) ? m_map[std::size_t(entry)]
                                                       : qRgb(0, 0, 0);
    }
    if (isGrey(m_h.type))
        return qRgba(p[0], p[0], p[0], m_h.depth == 16 && m_h.alphaBits > 0 ? p[1] : 255);
    return colourOf(p, m_h.depth, m_h.alphaBits > 0);
}

// Decodes the pixel stream into `image` (RGB888 or ARGB32), placing each pixel by the
// descriptor's row and column order.
void TgaDecoder::decodePixels(std::size_t pos, QImage &image) const
{
    const int width = m_h.width, height = m_h.height;
    const bool argb = image.format() == QImage::Format_ARGB32;
    const auto put = [&](qint64 index, QRgb colour) {
        const int row = int(index / width), column = int(index % width);
        const int y = m_h.topDown ? row : height - 1 - row;
        const int x = m_h.rightToLeft ? width - 1 - column : column;
        uchar *line = image.scanLine(y);
        if (argb) {
            reinterpret_cast<QRgb *>(line)[x] = colour;
        } else {
            line[3 * x] = uchar(qRed(colour));
            line[3 * x + 1] = uchar(qGreen(colour));
            line[3 * x + 2] = uchar(qBlue(colour));
        }
    };
    const qint64 total = qint64(width) * height;
    const std::size_t pixelBytes = std::size_t(m_pixelBytes);
    const unsigned char *data = m_src.data;
    const std::size_t end = m_src.size;
    if (!isRle(m_h.type)) {
        for (qint64 i = 0; i < total; ++i, pos += pixelBytes)
            put(i, pixelAt(data + pos));
        return;
    }
    // Packets may run on from one row into the next, as many writers make them.
    qint64 i = 0;
    while (i < total) {
        if (pos >= end)
            damaged(QStringLiteral("the file ends inside the picture data"));
        const unsigned char packet = data[pos++];
        const qint64 count = std::min<qint64>((packet & 0x7F) + 1, total - i);
        if (packet & 0x80) {
            if (end - pos < pixelBytes)
                damaged(QStringLiteral("the file ends inside the picture data"));
            const QRgb colour = pixelAt(data + pos);
            pos += pixelBytes;
            for (qint64 k = 0; k < count; ++k)
                put(i++, colour);
        } else {
            if (std::size_t(end - pos) / pixelBytes < std::size_t(count))
                damaged(QStringLiteral("the file ends inside the picture data"));
            for (qint64 k = 0; k < count; ++k, pos += pixelBytes)
                put(i++, pixelAt(data + pos));
        }
    }
}

QString TgaDecoder::detail() const
{
    QString model;
    if (isMapped(m_h.type))
        model = QStringLiteral("Palette");
    else if (isGrey(m_h.type))
        model = hasAlpha() ? QStringLiteral("Greyscale Alpha") : QStringLiteral("Greyscale");
    else
        model = hasAlpha() ? QStringLiteral("RGBA") : QStringLiteral("RGB");
    return isRle(m_h.type) ? model + QStringLiteral(" RLE") : model;
}

// Drops an alpha channel that is opaque everywhere, and one that is zero everywhere
// (writers that never fill it in).
QImage settleAlpha(QImage image, const QString &name)
{
    bool anyTransparent = false, anyVisible = false;
    for (int y = 0; y < image.height() && !(anyTransparent && anyVisible); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            anyTransparent = anyTransparent || a != 255;
            anyVisible = anyVisible || a != 0;
        }
    }
    if (anyTransparent && anyVisible)
        return image;
    QImage opaque = image.convertToFormat(QImage::Format_RGB32).convertToFormat(
        QImage::Format_RGB888);
    if (opaque.isNull())
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(name));
    return opaque;
}

DecodedImage TgaDecoder::decode()
{
    checkPictureSize(m_src.name, m_h.width, m_h.height, m_src.maxPixels);
    std::size_t pos = kHeaderSize + std::size_t(m_h.idLength);
    if (m_src.size < pos)
        damaged(QStringLiteral("the file ends inside the header"));
    readColourMap(pos);

    const qint64 pixels = qint64(m_h.width) * m_h.height;
    const std::size_t available = m_src.size - pos;
    if (isRle(m_h.type))
        checkDataCanHold(m_src.name, "TGA", available, pixels, kMaxRlePixelsPerByte);
    else if (quint64(available) / quint64(m_pixelBytes) < quint64(pixels))
        damaged(QStringLiteral("the file ends inside the picture data"));

    const bool alpha = hasAlpha();
    QImage image = allocateImage(m_src.name, m_h.width, m_h.height,
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 m_src.maxPixels);
    decodePixels(pos, image);
    if (alpha)
        image = settleAlpha(std::move(image), m_src.name);

    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = m_h.width;
    result.fullHeight = m_h.height;
    result.fileType = ftTGA;
    result.description = describeFormat(ftTGA, detail());
    return result;
}

} // namespace

bool isPlausibleTga(const unsigned char *d, std::size_t n)
{
    if (n < kHeaderSize)
        return false;
    const TgaHeader h = parseHeader(d);
    if (h.mapType > 1 || h.width == 0 || h.height == 0 || h.interleave != 0 || h.alphaBits > 8)
        return false;
    if (h.mapType == 1 && (h.mapLength == 0 || !isColourDepth(h.mapBits)))
        return false;
    switch (h.type) {
    case kMapped:
    case kMappedRle:
        return h.mapType == 1 && (h.depth == 8 || h.depth == 16);
    case kTrueColour:
    case kTrueColourRle:
        return isColourDepth(h.depth);
    case kGrey:
    case kGreyRle:
        return h.depth == 8 || h.depth == 16;
    default:
        return false;
    }
}

bool hasTgaFooter(const unsigned char *d, std::size_t n)
{
    return n >= kHeaderSize + kFooterSize &&
           std::memcmp(d + n - 18, "TRUEVISION-XFILE.\0", 18) == 0;
}

DecodedImage decodeTga(const Source &src)
{
    if (!isPlausibleTga(src.data, src.size))
        throwDamaged(src.name, "TGA", QStringLiteral("the header is invalid"));
    TgaDecoder decoder(src, parseHeader(src.data));
    return decoder.decode();
}

} // namespace lumenbox::imaging::detail
