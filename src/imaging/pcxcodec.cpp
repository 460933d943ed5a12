// ZSoft PaintBrush (PCX) and its multipage container DCX (the first page).
//
// PCX: 1, 2 or 4 bits per pixel in 1 to 4 planes (EGA/VGA colours from the header's
// 16-entry palette; one plane of one bit is black and white), 8 bits in one plane
// (the 256-colour palette after the 0x0C byte at the end of the file, grey levels
// without it), and 8 bits in 3 or 4 planes (RGB, RGBA). Rows are `bytesPerLine`
// bytes per plane, which may exceed the picture's width (odd padding included);
// run-length packets may run on from one row into the next, as many writers make
// them. A file that ends inside the picture data is damaged.
//
// DCX: the magic number 987654321, then the offsets of up to 1023 pages, 0 ending the
// list. The first page is a PCX file of its own, up to the second page's offset.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

constexpr std::size_t kHeaderSize = 128;
// The 256-colour palette: a 0x0C byte and 768 bytes of RGB at the end of the file.
constexpr std::size_t kVgaPaletteSize = 769;
// A run-length pair of two bytes stands for at most 63 bytes of rows: the data of a
// picture is at least 2/63 of the size of its rows.
constexpr qint64 kMaxRunLength = 63;

struct PcxHeader
{
    int version;
    int encoding;
    int bits;
    int planes;
    int width;
    int height;
    int bytesPerLine;
};

PcxHeader parseHeader(const unsigned char *d)
{
    PcxHeader h;
    h.version = d[1];
    h.encoding = d[2];
    h.bits = d[3];
    const int xMin = qFromLittleEndian<quint16>(d + 4);
    const int yMin = qFromLittleEndian<quint16>(d + 6);
    const int xMax = qFromLittleEndian<quint16>(d + 8);
    const int yMax = qFromLittleEndian<quint16>(d + 10);
    h.width = xMax - xMin + 1;
    h.height = yMax - yMin + 1;
    h.planes = d[65];
    h.bytesPerLine = qFromLittleEndian<quint16>(d + 66);
    return h;
}

bool isSupportedLayout(int bits, int planes)
{
    if (bits == 1)
        return planes >= 1 && planes <= 4;
    if (bits == 2 || bits == 4)
        return planes == 1;
    return bits == 8 && (planes == 1 || planes == 3 || planes == 4);
}

enum class PcxModel { BlackWhite, Palette16, Palette256, Grey, Rgb, Rgba };

const char *modelName(PcxModel model)
{
    switch (model) {
    case PcxModel::BlackWhite:
        return "Black and white";
    case PcxModel::Palette16:
    case PcxModel::Palette256:
        return "Palette";
    case PcxModel::Grey:
        return "Greyscale";
    case PcxModel::Rgb:
        return "RGB";
    case PcxModel::Rgba:
        return "RGBA";
    }
    return "";
}

class PcxDecoder
{
public:
    PcxDecoder(const Source &src, const unsigned char *data, std::size_t size, const char *format)
        : m_src(src)
        , m_data(data)
        , m_size(size)
        , m_format(format)
    {}

    DecodedImage decode(ImageFileType type);

private:
    [[noreturn]] void damaged(const QString &detail) const
    {
        throwDamaged(m_src.name, m_format, detail);
    }
    PcxModel chooseModel() const;
    void readPalette();
    void checkData(std::size_t end) const;
    bool readRow(std::size_t &pos, std::size_t end, std::vector<unsigned char> &row);
    void convertRow(const unsigned char *row, uchar *out) const;

    const Source &m_src;
    const unsigned char *m_data;
    std::size_t m_size;
    const char *m_format;
    PcxHeader m_h{};
    PcxModel m_model = PcxModel::Rgb;
    std::array<QRgb, 256> m_palette{};
    bool m_hasVgaPalette = false;
    int m_pendingRun = 0; // bytes of a run-length pair left over for the next row
    unsigned char m_pendingValue = 0;
};

PcxModel PcxDecoder::chooseModel() const
{
    if (m_h.bits == 8 && m_h.planes == 3)
        return PcxModel::Rgb;
    if (m_h.bits == 8 && m_h.planes == 4)
        return PcxModel::Rgba;
    if (m_h.bits == 8)
        return m_hasVgaPalette ? PcxModel::Palette256 : PcxModel::Grey;
    if (m_h.bits == 1 && m_h.planes == 1)
        return PcxModel::BlackWhite;
    return PcxModel::Palette16;
}

void PcxDecoder::readPalette()
{
    if (m_h.bits == 8 && m_h.planes == 1 && m_size >= kHeaderSize + kVgaPaletteSize &&
        m_data[m_size - kVgaPaletteSize] == 0x0C) {
        const unsigned char *p = m_data + m_size - kVgaPaletteSize + 1;
        for (std::size_t i = 0; i < 256; ++i, p += 3)
            m_palette[i] = qRgb(p[0], p[1], p[2]);
        m_hasVgaPalette = true;
        return;
    }
    const unsigned char *p = m_data + 16; // the header's 16 colours
    for (std::size_t i = 0; i < 16; ++i, p += 3)
        m_palette[i] = qRgb(p[0], p[1], p[2]);
}

// Refuses, before any pixel memory is taken, data too short for the rows it claims.
void PcxDecoder::checkData(std::size_t end) const
{
    const qint64 rowBytes = qint64(m_h.bytesPerLine) * m_h.planes;
    const qint64 rows = qint64(m_h.height) * rowBytes;
    const qint64 available = qint64(end - kHeaderSize);
    const qint64 needed = m_h.encoding == 0 ? rows : (rows * 2 + kMaxRunLength - 1) / kMaxRunLength;
    if (available < needed)
        damaged(QStringLiteral("%1 bytes cannot hold %2 rows of %3 bytes")
                    .arg(available)
                    .arg(m_h.height)
                    .arg(rowBytes));
}

// Decodes the next row (all planes) into `row`; false at the end of the data.
bool PcxDecoder::readRow(std::size_t &pos, std::size_t end, std::vector<unsigned char> &row)
{
    const std::size_t length = row.size();
    std::size_t filled = 0;
    if (m_h.encoding == 0) {
        if (end - pos < length)
            return false;
        std::copy(m_data + pos, m_data + pos + length, row.begin());
        pos += length;
        return true;
    }
    while (filled < length) {
        if (m_pendingRun > 0) {
            const std::size_t n = std::min<std::size_t>(std::size_t(m_pendingRun), length - filled);
            std::fill_n(row.begin() + std::ptrdiff_t(filled), n, m_pendingValue);
            filled += n;
            m_pendingRun -= int(n);
            continue;
        }
        if (pos >= end)
            return false;
        const unsigned char c = m_data[pos++];
        if ((c & 0xC0) != 0xC0) {
            row[filled++] = c;
            continue;
        }
        if (pos >= end)
            return false;
        m_pendingRun = c & 0x3F;
        m_pendingValue = m_data[pos++];
    }
    return true;
}

void PcxDecoder::convertRow(const unsigned char *row, uchar *out) const
{
    const int width = m_h.width;
    const std::size_t stride = std::size_t(m_h.bytesPerLine);
    switch (m_model) {
    case PcxModel::Rgb:
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = row[x];
            out[1] = row[stride + std::size_t(x)];
            out[2] = row[2 * stride + std::size_t(x)];
        }
        return;
    case PcxModel::Rgba: {
        auto *argb = reinterpret_cast<QRgb *>(out);
        for (int x = 0; x < width; ++x)
            argb[x] = qRgba(row[x], row[stride + std::size_t(x)], row[2 * stride + std::size_t(x)],
                            row[3 * stride + std::size_t(x)]);
        return;
    }
    case PcxModel::Grey:
        for (int x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = row[x];
        return;
    default:
        break;
    }
    // Indexed: in one plane, packed pixels of 1, 2, 4 or 8 bits, most significant first;
    // in several planes of one bit, plane k gives bit k of the index.
    const int bits = m_h.bits;
    for (int x = 0; x < width; ++x, out += 3) {
        int index = 0;
        if (m_h.planes == 1) {
            const int bit = x * bits;
            index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        } else {
            for (int plane = 0; plane < m_h.planes; ++plane)
                index |= ((row[std::size_t(plane) * stride + std::size_t(x / 8)] >> (7 - x % 8)) &
                          1)
                         << plane;
        }
        QRgb c;
        if (m_model == PcxModel::BlackWhite)
            c = index ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        else
            c = m_palette[std::size_t(index)];
        out[0] = uchar(qRed(c));
        out[1] = uchar(qGreen(c));
        out[2] = uchar(qBlue(c));
    }
}

DecodedImage PcxDecoder::decode(ImageFileType type)
{
    if (!isPlausiblePcx(m_data, m_size))
        damaged(QStringLiteral("the header is invalid"));
    m_h = parseHeader(m_data);
    checkPictureSize(m_src.name, m_h.width, m_h.height, m_src.maxPixels);
    if (qint64(m_h.bytesPerLine) * 8 < qint64(m_h.width) * m_h.bits)
        damaged(QStringLiteral("rows of %1 bytes cannot hold %2 pixels")
                    .arg(m_h.bytesPerLine)
                    .arg(m_h.width));
    readPalette();
    m_model = chooseModel();
    // The palette at the end is not picture data.
    const std::size_t end = m_hasVgaPalette ? m_size - kVgaPaletteSize : m_size;
    checkData(end);

    const bool alpha = m_model == PcxModel::Rgba;
    QImage image = allocateImage(m_src.name, m_h.width, m_h.height,
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 m_src.maxPixels);
    std::vector<unsigned char> row(std::size_t(m_h.bytesPerLine) * std::size_t(m_h.planes));
    std::size_t pos = kHeaderSize;
    for (int y = 0; y < m_h.height; ++y) {
        if (!readRow(pos, end, row))
            damaged(QStringLiteral("the file ends inside the picture data"));
        convertRow(row.data(), image.scanLine(y));
    }
    if (alpha)
        image = opaqueUnlessTransparent(std::move(image), m_src.name);

    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = m_h.width;
    result.fullHeight = m_h.height;
    result.fileType = type;
    result.description = describeFormat(type, QLatin1String(modelName(m_model)));
    return result;
}

} // namespace

bool isPlausiblePcx(const unsigned char *d, std::size_t n)
{
    if (n < kHeaderSize || d[0] != 0x0A)
        return false;
    const int version = d[1];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)
        return false;
    if (d[2] > 1) // encoding: none or run-length
        return false;
    const PcxHeader h = parseHeader(d);
    return isSupportedLayout(h.bits, h.planes) && h.width >= 1 && h.height >= 1 &&
           h.bytesPerLine >= 1;
}

DecodedImage decodePcx(const Source &src)
{
    PcxDecoder decoder(src, src.data, src.size, "PCX");
    return decoder.decode(ftPCX);
}

DecodedImage decodeDcx(const Source &src)
{
    // The magic number, the first page's offset, and the next entry (or the end).
    if (src.size < 12)
        throwDamaged(src.name, "DCX", QStringLiteral("the page table is missing"));
    const std::size_t first = qFromLittleEndian<quint32>(src.data + 4);
    std::size_t end = src.size;
    const std::size_t second = qFromLittleEndian<quint32>(src.data + 8);
    if (second > first && second < src.size)
        end = second;
    if (first < 8 || first >= src.size)
        throwDamaged(src.name, "DCX", QStringLiteral("the first page is missing"));
    PcxDecoder decoder(src, src.data + first, end - first, "DCX");
    return decoder.decode(ftDCX);
}

} // namespace lumenbox::imaging::detail
