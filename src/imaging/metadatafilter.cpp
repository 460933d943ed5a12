#include "metadatafilter.h"

#include "error.h"

#include <cstring>

namespace lumenbox::imaging {

namespace {

// Bounds on outside input. The filters walk the data once, front to back; every
// length read from the data is checked against what is left before it is used, so
// no length, however large or small, makes them read out of bounds, go backwards or
// loop. The work is linear in the size of the data.
//
// A JPEG segment's length field counts its own two bytes: anything below 2 is damage.
constexpr qsizetype kJpegLengthFieldSize = 2;
// PNG chunk lengths above 2^31 - 1 are invalid by the PNG specification.
constexpr quint32 kPngMaxChunkLength = 0x7FFFFFFF;
// A PNG chunk is its length (4), type (4), data and CRC (4).
constexpr qsizetype kPngChunkOverhead = 12;

constexpr uchar kMarkerPrefix = 0xFF;
constexpr uchar kSOI = 0xD8;
constexpr uchar kEOI = 0xD9;
constexpr uchar kSOS = 0xDA;
constexpr uchar kRST0 = 0xD0;
constexpr uchar kRST7 = 0xD7;
constexpr uchar kTEM = 0x01;
constexpr uchar kAPP0 = 0xE0;
constexpr uchar kAPP2 = 0xE2;
constexpr uchar kAPP14 = 0xEE;
constexpr uchar kAPP15 = 0xEF;
constexpr uchar kCOM = 0xFE;

const char kPngSignature[] = "\x89PNG\r\n\x1A\n";
constexpr qsizetype kPngSignatureSize = 8;

[[noreturn]] void damaged(const QString &name, const char *format, const QString &detail)
{
    throw Error(QStringLiteral("%1: the %2 data is damaged (%3), so its metadata cannot be "
                               "removed")
                    .arg(name, QLatin1String(format), detail));
}

bool startsWith(const uchar *data, qsizetype size, const char *prefix, qsizetype prefixSize)
{
    return size >= prefixSize && std::memcmp(data, prefix, std::size_t(prefixSize)) == 0;
}

// Copies kept ranges towards the front of the same buffer. The write position never
// passes the read position, so ranges are moved, never overwritten before use.
class Compactor
{
public:
    explicit Compactor(QByteArray &data)
        : m_data(data)
        , m_bytes(reinterpret_cast<uchar *>(data.data()))
    {}

    void keep(qsizetype from, qsizetype to)
    {
        if (from != m_end && to > from)
            std::memmove(m_bytes + m_end, m_bytes + from, std::size_t(to - from));
        m_end += to - from;
    }
    QByteArray finish()
    {
        m_data.truncate(m_end);
        return std::move(m_data);
    }
    const uchar *bytes() const { return m_bytes; }

private:
    QByteArray &m_data;
    uchar *m_bytes;
    qsizetype m_end = 0;
};

// An application segment the picture needs to look right; every other one is
// metadata. `payload` is the segment's data after its length field.
bool keepsApplicationSegment(uchar marker, const uchar *payload, qsizetype size)
{
    switch (marker) {
    case kAPP0:
        return startsWith(payload, size, "JFIF\0", 5) || startsWith(payload, size, "JFXX\0", 5);
    case kAPP2:
        return startsWith(payload, size, "ICC_PROFILE\0", 12);
    case kAPP14:
        return startsWith(payload, size, "Adobe", 5);
    default:
        return false;
    }
}

// The end of the entropy-coded data that starts at `pos`: the first byte 0xFF that
// begins a marker other than a restart marker (stuffed 0xFF 0x00 and RSTn belong to
// the data).
qsizetype endOfScan(const uchar *d, qsizetype size, qsizetype pos, const QString &name)
{
    for (;;) {
        const void *hit = std::memchr(d + pos, kMarkerPrefix, std::size_t(size - pos));
        if (!hit)
            damaged(name, "JPEG", QStringLiteral("the file ends inside the picture data"));
        const qsizetype at = static_cast<const uchar *>(hit) - d;
        if (at + 1 >= size)
            damaged(name, "JPEG", QStringLiteral("the file ends inside the picture data"));
        const uchar next = d[at + 1];
        if (next == 0x00 || (next >= kRST0 && next <= kRST7)) {
            pos = at + 2;
            continue;
        }
        return at;
    }
}

} // namespace

QByteArray stripJpegMetadata(QByteArray jpeg, const QString &name)
{
    const qsizetype size = jpeg.size();
    Compactor out(jpeg);
    const uchar *d = out.bytes();
    if (size < 2 || d[0] != kMarkerPrefix || d[1] != kSOI)
        damaged(name, "JPEG", QStringLiteral("no start-of-image marker"));
    out.keep(0, 2);
    qsizetype pos = 2;
    bool sawScan = false;
    for (;;) {
        if (pos >= size)
            damaged(name, "JPEG", QStringLiteral("the file ends before the end-of-image marker"));
        const qsizetype start = pos;
        if (d[pos] != kMarkerPrefix)
            damaged(name, "JPEG", QStringLiteral("no marker at byte %1").arg(pos));
        while (pos < size && d[pos] == kMarkerPrefix) // fill bytes may precede a marker
            ++pos;
        if (pos >= size)
            damaged(name, "JPEG", QStringLiteral("the file ends inside a marker"));
        const uchar marker = d[pos++];
        if (marker == kEOI) {
            if (!sawScan)
                damaged(name, "JPEG", QStringLiteral("no picture data"));
            // Whatever follows the picture (appended images, videos) is dropped too.
            out.keep(start, pos);
            return out.finish();
        }
        if (marker == 0x00 || marker == kSOI || (marker >= kRST0 && marker <= kRST7))
            damaged(name, "JPEG",
                    QStringLiteral("marker 0x%1 at byte %2")
                        .arg(int(marker), 2, 16, QLatin1Char('0'))
                        .arg(start));
        if (marker == kTEM) { // no length, no data
            out.keep(start, pos);
            continue;
        }
        if (size - pos < kJpegLengthFieldSize)
            damaged(name, "JPEG", QStringLiteral("the file ends inside a segment"));
        const qsizetype length = (qsizetype(d[pos]) << 8) | d[pos + 1];
        if (length < kJpegLengthFieldSize)
            damaged(name, "JPEG",
                    QStringLiteral("segment length %1 at byte %2").arg(length).arg(start));
        if (length > size - pos)
            damaged(
                name, "JPEG",
                QStringLiteral("a segment at byte %1 runs past the end of the file").arg(start));
        const qsizetype end = pos + length;
        const bool application = (marker >= kAPP0 && marker <= kAPP15) || marker == kCOM;
        if (!application || keepsApplicationSegment(marker, d + pos + kJpegLengthFieldSize,
                                                    length - kJpegLengthFieldSize))
            out.keep(start, end);
        pos = end;
        if (marker == kSOS) {
            sawScan = true;
            const qsizetype scanEnd = endOfScan(d, size, pos, name);
            out.keep(pos, scanEnd);
            pos = scanEnd;
        }
    }
}

namespace {

quint32 bigEndian32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool isLetter(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Critical chunks (upper-case first letter) are always kept: a decoder that meets
// one it does not know must fail, not show something else. Of the ancillary ones,
// only those that change how the pixels look or move are kept.
bool keepsChunk(const uchar *type)
{
    if (!(type[0] & 0x20))
        return true;
    static const char *const kShown[] = {
        "iCCP", "sRGB", "gAMA", "cHRM", "cICP", "mDCv", "cLLi", "sBIT", // colour
        "tRNS", "bKGD", "hIST", "sPLT",                                 // palette, transparency
        "pHYs", "oFFs", "sCAL", "sTER",                                 // geometry
        "acTL", "fcTL", "fdAT",                                         // animation
    };
    for (const char *kept : kShown) {
        if (std::memcmp(type, kept, 4) == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray stripPngMetadata(QByteArray png, const QString &name)
{
    const qsizetype size = png.size();
    Compactor out(png);
    const uchar *d = out.bytes();
    if (!startsWith(d, size, kPngSignature, kPngSignatureSize))
        damaged(name, "PNG", QStringLiteral("no PNG signature"));
    out.keep(0, kPngSignatureSize);
    qsizetype pos = kPngSignatureSize;
    for (bool first = true;; first = false) {
        if (size - pos < kPngChunkOverhead)
            damaged(name, "PNG", QStringLiteral("the file ends before the IEND chunk"));
        const quint32 length = bigEndian32(d + pos);
        const uchar *type = d + pos + 4;
        if (length > kPngMaxChunkLength)
            damaged(name, "PNG", QStringLiteral("chunk length %1 at byte %2").arg(length).arg(pos));
        if (qsizetype(length) > size - pos - kPngChunkOverhead)
            damaged(name, "PNG",
                    QStringLiteral("a chunk at byte %1 runs past the end of the file").arg(pos));
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
            damaged(name, "PNG",
                    QStringLiteral("a chunk type that is not four letters at byte %1").arg(pos));
        if (first && std::memcmp(type, "IHDR", 4) != 0)
            damaged(name, "PNG", QStringLiteral("the first chunk is not IHDR"));
        const qsizetype end = pos + kPngChunkOverhead + qsizetype(length);
        if (keepsChunk(type))
            out.keep(pos, end);
        if (std::memcmp(type, "IEND", 4) == 0)
            return out.finish(); // whatever follows IEND is dropped
        pos = end;
    }
}

QByteArray stripMetadata(QByteArray data, const QString &name)
{
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() >= 2 && d[0] == kMarkerPrefix && d[1] == kSOI)
        return stripJpegMetadata(std::move(data), name);
    if (startsWith(d, data.size(), kPngSignature, kPngSignatureSize))
        return stripPngMetadata(std::move(data), name);
    return data;
}

} // namespace lumenbox::imaging
