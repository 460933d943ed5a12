// Photoshop documents (PSD, and the large variant PSB): the merged picture that
// Photoshop stores after the layers, raw or PackBits-compressed, in the bitmap, grey,
// duotone (shown as its grey), indexed, RGB and CMYK colour modes, 8 and 16 bits per
// channel (1 for bitmap). The first channel after the colours is taken as alpha.
// Layers themselves are skipped: the merged picture is what every viewer shows.
//
// CMYK channels are stored inverted (255 is no ink) and are converted to RGB the way
// the JPEG decoder converts Adobe's inverted CMYK. Every section length and row count is
// checked against the file before any pixel memory is taken.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

constexpr std::size_t kHeaderSize = 26;
// The channel count Photoshop allows (colours, alpha and spot channels).
constexpr int kMaxChannels = 56;
// A PackBits packet of two bytes stands for at most 128 bytes of a row.
constexpr std::size_t kMaxPackBitsRun = 128;

enum ColourMode {
    kBitmap = 0,
    kGreyscale = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};

struct PsdHeader
{
    bool large; // PSB: version 2
    int channels;
    qint64 width;
    qint64 height;
    int depth;
    int mode;
};

const char *modeName(int mode)
{
    switch (mode) {
    case kBitmap:
        return "Bitmap";
    case kGreyscale:
        return "Greyscale";
    case kIndexed:
        return "Palette";
    case kRgb:
        return "RGB";
    case kCmyk:
        return "CMYK";
    case kDuotone:
        return "Duotone";
    case kMultichannel:
        return "Multichannel";
    case kLab:
        return "Lab";
    default:
        return "unknown colour mode";
    }
}

int colourChannels(int mode)
{
    switch (mode) {
    case kRgb:
        return 3;
    case kCmyk:
        return 4;
    default:
        return 1;
    }
}

inline unsigned char mul255(unsigned a, unsigned b)
{
    const unsigned v = a * b + 128;
    return static_cast<unsigned char>((v + (v >> 8)) >> 8);
}

class PsdDecoder
{
public:
    explicit PsdDecoder(const Source &src)
        : m_src(src)
    {}

    DecodedImage decode();

private:
    [[noreturn]] void damaged(const QString &detail) const
    {
        throwDamaged(m_src.name, "PSD", detail);
    }
    void readHeader();
    std::size_t skipSection(std::size_t pos, bool wide, const char *what);
    void readPalette(std::size_t pos, std::size_t length);
    void locateRows(std::size_t pos, int channels, int compression);
    void unpackRow(const unsigned char *in, std::size_t length, unsigned char *out) const;
    void fetchRows(int y);
    unsigned char sample(int channel, qint64 x) const;
    void compose(QImage &image, bool alpha);

    const Source &m_src;
    PsdHeader m_h{};
    std::size_t m_rowBytes = 0;
    std::array<QRgb, 256> m_palette{};
    int m_channelsUsed = 0;
    bool m_packed = false;
    // Where each row of each channel used starts in the file, and its stored length:
    // channel after channel, row after row.
    std::vector<std::size_t> m_rowStart;
    std::vector<std::size_t> m_rowLength;
    // The current row of each channel used, unpacked.
    std::vector<unsigned char> m_rows;
};

void PsdDecoder::readHeader()
{
    const unsigned char *d = m_src.data;
    if (m_src.size < kHeaderSize)
        damaged(QStringLiteral("the file ends inside the header"));
    m_h.large = qFromBigEndian<quint16>(d + 4) == 2;
    m_h.channels = qFromBigEndian<quint16>(d + 12);
    m_h.height = qFromBigEndian<quint32>(d + 14);
    m_h.width = qFromBigEndian<quint32>(d + 18);
    m_h.depth = qFromBigEndian<quint16>(d + 22);
    m_h.mode = qFromBigEndian<quint16>(d + 24);
    if (m_h.channels < 1 || m_h.channels > kMaxChannels)
        damaged(QStringLiteral("%1 channels").arg(m_h.channels));
    const bool depthFits = m_h.mode == kBitmap ? m_h.depth == 1
                                                : (m_h.depth == 8 || m_h.depth == 16);
    const bool modeKnown = m_h.mode == kBitmap || m_h.mode == kGreyscale ||
                           m_h.mode == kIndexed || m_h.mode == kRgb || m_h.mode == kCmyk ||
                           m_h.mode == kDuotone;
    if (!modeKnown || !depthFits || (m_h.mode == kIndexed && m_h.depth != 8))
        throw Error(QStringLiteral("%1: this kind of PSD picture is not supported (%2, %3 bits "
                                   "per channel)")
                        .arg(m_src.name, QLatin1String(modeName(m_h.mode)))
                        .arg(m_h.depth));
    if (m_h.channels < colourChannels(m_h.mode))
        damaged(QStringLiteral("%1 channels for %2 colours")
                    .arg(m_h.channels)
                    .arg(QLatin1String(modeName(m_h.mode))));
    checkPictureSize(m_src.name, m_h.width, m_h.height, m_src.maxPixels);
    m_rowBytes = std::size_t((m_h.width * m_h.depth + 7) / 8);
}

// Skips a section of a 4-byte (or, `wide`, 8-byte) length; returns where the next starts.
std::size_t PsdDecoder::skipSection(std::size_t pos, bool wide, const char *what)
{
    const std::size_t field = wide ? 8 : 4;
    if (m_src.size - pos < field)
        damaged(QStringLiteral("the file ends before the %1").arg(QLatin1String(what)));
    const quint64 length = wide ? qFromBigEndian<quint64>(m_src.data + pos)
                                : qFromBigEndian<quint32>(m_src.data + pos);
    pos += field;
    if (length > m_src.size - pos)
        damaged(QStringLiteral("the file ends inside the %1").arg(QLatin1String(what)));
    return pos + std::size_t(length);
}

void PsdDecoder::readPalette(std::size_t pos, std::size_t length)
{
    // 256 reds, then 256 greens, then 256 blues.
    if (length < 768)
        damaged(QStringLiteral("the colour table is missing"));
    const unsigned char *p = m_src.data + pos;
    for (std::size_t i = 0; i < 256; ++i)
        m_palette[i] = qRgb(p[i], p[256 + i], p[512 + i]);
}

void PsdDecoder::locateRows(std::size_t pos, int channels, int compression)
{
    const std::size_t rows = std::size_t(m_h.height);
    const std::size_t used = rows * std::size_t(channels);
    const std::size_t available = m_src.size - pos;
    m_channelsUsed = channels;
    m_packed = compression == 1;
    m_rowStart.resize(used);
    m_rowLength.resize(used);
    if (!m_packed) {
        // Raw: each channel's rows one after the other.
        if (available / m_rowBytes < used)
            damaged(QStringLiteral("the file ends inside the picture data"));
        for (std::size_t r = 0; r < used; ++r) {
            m_rowStart[r] = pos + r * m_rowBytes;
            m_rowLength[r] = m_rowBytes;
        }
        return;
    }
    // PackBits: the compressed length of every row of every channel, then the rows.
    const std::size_t countBytes = m_h.large ? 4 : 2;
    const std::size_t allRows = rows * std::size_t(m_h.channels);
    if (available / countBytes < allRows)
        damaged(QStringLiteral("the file ends inside the row table"));
    const unsigned char *table = m_src.data + pos;
    std::size_t start = pos + countBytes * allRows;
    // Each row needs at least two bytes per 128 bytes it unpacks to: checking the table
    // first keeps a short file from claiming a large picture.
    const std::size_t minimum = 2 * ((m_rowBytes + kMaxPackBitsRun - 1) / kMaxPackBitsRun);
    for (std::size_t r = 0; r < used; ++r) {
        const unsigned char *entry = table + r * countBytes;
        const std::size_t length =
            m_h.large ? qFromBigEndian<quint32>(entry) : qFromBigEndian<quint16>(entry);
        if (length < minimum)
            damaged(QStringLiteral("compressed row %1 is too short").arg(r));
        if (length > m_src.size - start)
            damaged(QStringLiteral("the file ends inside the picture data"));
        m_rowStart[r] = start;
        m_rowLength[r] = length;
        start += length;
    }
}

// PackBits: a count byte n, then n + 1 literal bytes (n < 128) or one byte repeated
// 257 - n times (n > 128); 128 is padding. A row must unpack to its full length.
void PsdDecoder::unpackRow(const unsigned char *in, std::size_t length, unsigned char *out) const
{
    std::size_t i = 0, o = 0;
    while (o < m_rowBytes) {
        if (i >= length)
            damaged(QStringLiteral("a compressed row is too short"));
        const int n = in[i++];
        if (n < 128) {
            const std::size_t count = std::size_t(n) + 1;
            if (length - i < count || m_rowBytes - o < count)
                damaged(QStringLiteral("a compressed row does not fit"));
            std::copy(in + i, in + i + count, out + o);
            i += count;
            o += count;
        } else if (n > 128) {
            const std::size_t count = std::size_t(257 - n);
            if (i >= length || m_rowBytes - o < count)
                damaged(QStringLiteral("a compressed row does not fit"));
            std::fill_n(out + o, count, in[i++]);
            o += count;
        }
    }
}

void PsdDecoder::fetchRows(int y)
{
    for (int c = 0; c < m_channelsUsed; ++c) {
        const std::size_t r = std::size_t(c) * std::size_t(m_h.height) + std::size_t(y);
        unsigned char *out = m_rows.data() + std::size_t(c) * m_rowBytes;
        if (m_packed)
            unpackRow(m_src.data + m_rowStart[r], m_rowLength[r], out);
        else
            std::copy_n(m_src.data + m_rowStart[r], m_rowBytes, out);
    }
}

// The 8-bit value of a channel of the current row; 16-bit samples rounded to 8 bits.
unsigned char PsdDecoder::sample(int channel, qint64 x) const
{
    const unsigned char *row = m_rows.data() + std::size_t(channel) * m_rowBytes;
    if (m_h.depth == 8)
        return row[x];
    if (m_h.depth == 16) {
        const unsigned v = unsigned(row[2 * x]) << 8 | row[2 * x + 1];
        return static_cast<unsigned char>((v * 255 + 32767) / 65535);
    }
    return (row[x / 8] >> (7 - x % 8)) & 1; // bitmap: 1 is black
}

void PsdDecoder::compose(QImage &image, bool alpha)
{
    const int alphaChannel = colourChannels(m_h.mode);
    m_rows.resize(m_rowBytes * std::size_t(m_channelsUsed));
    for (int y = 0; y < image.height(); ++y) {
        fetchRows(y);
        uchar *out = image.scanLine(y);
        for (qint64 x = 0; x < m_h.width; ++x) {
            int r, g, b;
            switch (m_h.mode) {
            case kBitmap:
                r = g = b = sample(0, x) ? 0 : 255;
                break;
            case kIndexed: {
                const QRgb c = m_palette[sample(0, x)];
                r = qRed(c);
                g = qGreen(c);
                b = qBlue(c);
                break;
            }
            case kRgb:
                r = sample(0, x);
                g = sample(1, x);
                b = sample(2, x);
                break;
            case kCmyk: {
                const unsigned k = sample(3, x);
                r = mul255(sample(0, x), k);
                g = mul255(sample(1, x), k);
                b = mul255(sample(2, x), k);
                break;
            }
            default: // grey, duotone
                r = g = b = sample(0, x);
                break;
            }
            if (alpha) {
                reinterpret_cast<QRgb *>(out)[x] = qRgba(r, g, b, sample(alphaChannel, x));
            } else {
                out[3 * x] = uchar(r);
                out[3 * x + 1] = uchar(g);
                out[3 * x + 2] = uchar(b);
            }
        }
    }
}

DecodedImage PsdDecoder::decode()
{
    readHeader();
    std::size_t pos = kHeaderSize;
    const std::size_t colourData = pos + 4;
    pos = skipSection(pos, false, "colour mode data");
    if (m_h.mode == kIndexed)
        readPalette(colourData, pos - colourData);
    pos = skipSection(pos, false, "image resources");
    pos = skipSection(pos, m_h.large, "layers");
    if (m_src.size - pos < 2)
        damaged(QStringLiteral("the merged picture is missing"));
    const int compression = qFromBigEndian<quint16>(m_src.data + pos);
    pos += 2;
    if (compression > 1)
        throw Error(QStringLiteral("%1: this kind of PSD picture is not supported "
                                   "(compression %2)")
                        .arg(m_src.name)
                        .arg(compression));

    // Only the colour channels and alpha are read; alpha never for bitmap or indexed.
    const bool alphaPossible = m_h.mode != kBitmap && m_h.mode != kIndexed;
    const bool alpha = alphaPossible && m_h.channels > colourChannels(m_h.mode);
    locateRows(pos, colourChannels(m_h.mode) + (alpha ? 1 : 0), compression);

    QImage image = allocateImage(m_src.name, int(m_h.width), int(m_h.height),
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 m_src.maxPixels);
    compose(image, alpha);
    if (alpha)
        image = opaqueUnlessTransparent(std::move(image), m_src.name);

    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = int(m_h.width);
    result.fullHeight = int(m_h.height);
    result.fileType = ftPSD;
    QString description = describeFormat(ftPSD, QLatin1String(modeName(m_h.mode)));
    if (m_h.large)
        description.replace(QLatin1String("(PSD)"), QLatin1String("(PSB)"));
    result.description = description;
    return result;
}

} // namespace

DecodedImage decodePsd(const Source &src)
{
    PsdDecoder decoder(src);
    return decoder.decode();
}

} // namespace lumenbox::imaging::detail
