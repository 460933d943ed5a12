/*
 * Works out the format of a picture from its first bytes and its file extension, sends the bytes
 * to the decoder for that format, and saves pictures through an encoder chosen by extension; it
 * also holds the size checks, error messages and alpha handling the decoders share.
 * decodeImageFile opens only regular files through PictureFile, reads a short head and sniffs it,
 * then either hands the open descriptor to the video decoder or reads the whole file into memory
 * for decodeBytes. decodeBytes sniffs again over all the bytes and switches to a per-format
 * decoder. saveImageFile accepts only the extensions that writableExtensions lists, encodes to
 * memory, and only then writes the file.
 */
#include "imagecodecs.h"

#include "codecs_p.h"
#include "error.h"
#include "pixels_p.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenbox::imaging {

namespace detail {

namespace {

// Bytes read before the rest of a file, enough for every signature below (DICOM's
// "DICM" after its 128-byte preamble is the farthest).
constexpr qint64 kSniffBytes = 132;

// The length test comes first, so a buffer shorter than the signature is never read past its end.
bool startsWith(const unsigned char *data, std::size_t size, const char *magic, std::size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The extensions of the Targa format, as the open dialog lists them.
constexpr std::initializer_list<const char *> kTgaExtensions = {"tga", "targa", "vda",
                                                              "icb", "vst",   "pix"};

// Comparison is case-sensitive, so callers pass a suffix already lowered with toLower().
bool isTgaExtension(const QString &suffix)
{
    for (const char *extension : kTgaExtensions) {
        if (suffix == QLatin1String(extension))
            return true;
    }
    return false;
}

// Case-sensitive like isTgaExtension; every caller in this file lowers the suffix first.
bool isOneOf(const QString &suffix, std::initializer_list<const char *> extensions)
{
    for (const char *extension : extensions) {
        if (suffix == QLatin1String(extension))
            return true;
    }
    return false;
}

// The extensions of camera raw files, which LibRaw tells apart by content; many are
// TIFF structures that only the extension (or a maker mark) sets apart from a TIFF.
constexpr std::initializer_list<const char *> kRawExtensions = {
    "crw", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "dng", "orf", "rw2", "raf",
    "pef", "x3f", "bay", "mrw", "dcr", "kdc", "erf", "mos", "3fr", "iiq", "rwl", "srw", "raw"};
constexpr std::initializer_list<const char *> kDicomExtensions = {"dcm", "dic", "dicom"};
constexpr std::initializer_list<const char *> kHeifExtensions = {"heic", "heif", "hif", "avif"};
constexpr std::initializer_list<const char *> kVideoExtensions = {
    "avi", "mpg", "mpeg", "wmv", "mp4", "m4v", "mkv", "webm", "mov"};

// The kind of an ISO base media file (HEIF pictures, MP4 and QuickTime videos, Canon's
// CR3) from the major brand of its leading "ftyp" box.
ImageFileType isoMediaType(const unsigned char *d, std::size_t n)
{
    // Twelve bytes are needed: the box size (not checked), "ftyp", then the four-byte major brand.
    // Any brand not named below, for example "isom", is taken as a video. "mif1" lands on HEIC
    // here, and decodeHeif looks at the compatible brands to tell AVIF apart.
    if (n < 12 || std::memcmp(d + 4, "ftyp", 4) != 0)
        return ftUnknown;
    const auto brand = [&](const char *b) { return std::memcmp(d + 8, b, 4) == 0; };
    if (brand("avif") || brand("avis"))
        return ftAVIF;
    if (brand("heic") || brand("heix") || brand("heim") || brand("heis") || brand("hevc") ||
        brand("hevx") || brand("mif1") || brand("msf1"))
        return ftHEIC;
    if (brand("crx "))
        return ftRaw;
    return ftVideo;
}

// Called only with '1' to '6': P1/P4 give "pbm", P2/P5 give "pgm", and P3/P6 fall to the default
// "ppm".
const char *pnmQtFormat(unsigned char kind)
{
    switch (kind) {
    case '1':
    case '4':
        return "pbm";
    case '2':
    case '5':
        return "pgm";
    default:
        return "ppm";
    }
}

} // namespace

// The first test that matches wins, so the order carries meaning. Signatures come before
// extensions, and extensions act only as a last resort for formats with no signature.
SniffResult sniffFormat(const unsigned char *d, std::size_t n, const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    // Camera raw files first: several are TIFF structures.
    if (startsWith(d, n, "II\x1A\0\0\0HEAPCCDR", 14) || startsWith(d, n, "FUJIFILM", 8) ||
        startsWith(d, n, "IIRO", 4) || startsWith(d, n, "IIRS", 4) || startsWith(d, n, "MMOR", 4) ||
        startsWith(d, n, "IIU\0", 4) || startsWith(d, n, "\0MRM", 4) ||
        startsWith(d, n, "FOVb", 4) ||
        (startsWith(d, n, "II*\0", 4) && n >= 10 && d[8] == 'C' && d[9] == 'R'))
        return {ftRaw};
    // A plain TIFF header counts as raw only with a raw extension: "II*\0" in photo.nef returns
    // ftRaw here, while the same bytes in photo.tif go on to the TIFF test further down.
    if ((startsWith(d, n, "II*\0", 4) || startsWith(d, n, "MM\0*", 4)) &&
        isOneOf(suffix, kRawExtensions))
        return {ftRaw};
    // This comes before the DICOM and video tests, so a CR3 ("crx " brand) goes to the raw decoder
    // and not to the video one.
    if (const ImageFileType iso = isoMediaType(d, n); iso != ftUnknown)
        return {iso};
    // The whole 128-byte preamble plus "DICM" must be present, which is why kSniffBytes is 132.
    if (n >= 132 && std::memcmp(d + 128, "DICM", 4) == 0)
        return {ftDICOM};
    // Placeable metafile key, or the header of a plain one (type 1 or 2, 9 words).
    if (startsWith(d, n, "\xD7\xCD\xC6\x9A", 4) ||
        ((startsWith(d, n, "\x01\0\x09\0", 4) || startsWith(d, n, "\x02\0\x09\0", 4)) &&
         n >= 6 && (d[4] == 0 || d[4] == 1 || d[4] == 3) && d[5] == 3))
        return {ftWMF};
    // RIFF containers are told apart by the form type at byte 8: "AVI " here and "WEBP" further
    // down, and both tests need 12 bytes.
    if (n >= 12 && startsWith(d, n, "RIFF", 4) && std::memcmp(d + 8, "AVI ", 4) == 0)
        return {ftVideo};
    if (startsWith(d, n, "\x1A\x45\xDF\xA3", 4) || // Matroska, WebM
        startsWith(d, n, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8) || // ASF (.wmv)
        startsWith(d, n, "\0\0\x01\xBA", 4) || startsWith(d, n, "\0\0\x01\xB3", 4)) // MPEG
        return {ftVideo};
    // QuickTime files without an "ftyp" box start with one of these.
    if (n >= 8 && isOneOf(suffix, {"mov", "mp4", "m4v"}) &&
        (std::memcmp(d + 4, "moov", 4) == 0 || std::memcmp(d + 4, "mdat", 4) == 0 ||
         std::memcmp(d + 4, "wide", 4) == 0 || std::memcmp(d + 4, "free", 4) == 0 ||
         std::memcmp(d + 4, "skip", 4) == 0))
        return {ftVideo};
    // The third byte is the 0xFF that starts the marker after SOI.
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return {ftJPEG};
    if (startsWith(d, n, "\x89PNG\r\n\x1A\n", 8))
        return {ftPNG};
    if (startsWith(d, n, "GIF87a", 6) || startsWith(d, n, "GIF89a", 6))
        return {ftGIF};
    if (startsWith(d, n, "II*\0", 4) || startsWith(d, n, "MM\0*", 4) ||
        startsWith(d, n, "II+\0", 4) || startsWith(d, n, "MM\0+", 4))
        return {ftTIFF};
    if (startsWith(d, n, "\0\0\0\x0CjP  \r\n\x87\n", 12))
        return {ftJP2};
    if (startsWith(d, n, "\xFF\x4F\xFF\x51", 4))
        return {ftJ2K};
    // At least 26 bytes are required before the file counts as a BMP. The "bmp" Qt format name
    // goes with the result because Qt decodes it.
    if (startsWith(d, n, "BM", 2) && n >= 26)
        return {ftBMP, "bmp"};
    // Icon directory: reserved 0, type 1 (icon) or 2 (cursor), at least one entry.
    if (n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 &&
        (d[4] != 0 || d[5] != 0))
        return d[2] == 1 ? SniffResult{ftICO, "ico"} : SniffResult{ftCUR, "cur"};
    // Example: "P6\n" gives ftPNM with "ppm". The whitespace test keeps text that merely starts
    // with "P1" and a letter from matching.
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && isSpace(d[2]))
        return {ftPNM, pnmQtFormat(d[1])};
    if (startsWith(d, n, "/* XPM */", 9))
        return {ftXPM, "xpm"};
    if (n >= 12 && startsWith(d, n, "RIFF", 4) && std::memcmp(d + 8, "WEBP", 4) == 0)
        return {ftWebP};
    // The version at byte 5 is 1 for PSD and 2 for PSB, and both go to decodePsd.
    if (startsWith(d, n, "8BPS", 4) && n >= 6 && d[4] == 0 && (d[5] == 1 || d[5] == 2))
        return {ftPSD};
    if (startsWith(d, n, "\xB1\x68\xDE\x3A", 4)) // 987654321, little-endian
        return {ftDCX};
    if (isPlausiblePcx(d, n))
        return {ftPCX};
    // TGA has no signature: a plausible header counts when the optional TGA 2.0
    // footer confirms it or the extension names the format. WBMP has only its
    // extension, and so do the raw formats without a signature of their own and DICOM
    // files without the preamble (older ACR-NEMA files): their libraries decide.
    if (isPlausibleTga(d, n) && (hasTgaFooter(d, n) || isTgaExtension(suffix)))
        return {ftTGA};
    // Reached only when no signature matched, so a .wbmp file that carries, say, a PNG signature
    // is still read as PNG.
    if (suffix == QLatin1String("wbmp"))
        return {ftWBMP, "wbmp"};
    if (isOneOf(suffix, kRawExtensions))
        return {ftRaw};
    if (isOneOf(suffix, kDicomExtensions))
        return {ftDICOM};
    // No signature and no known extension.
    return {};
}

// Names formats that are recognised but have no decoder, so the error can say why. The EMF
// signature is checked before the extension, so an EMF with any name is still named.
const char *refusedFormat(const unsigned char *d, std::size_t n, const QString &name)
{
    // An EMF starts with its header record (type 1) and holds " EMF" at byte 40.
    if (n >= 44 && startsWith(d, n, "\x01\0\0\0", 4) && std::memcmp(d + 40, " EMF", 4) == 0)
        return "Enhanced Windows Metafiles (EMF)";
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("emf"))
        return "Enhanced Windows Metafiles (EMF)";
    if (suffix == QLatin1String("iev"))
        return "vectorial object files (IEV)";
    if (suffix == QLatin1String("lyr"))
        return "layer files (LYR)";
    if (suffix == QLatin1String("all"))
        return "layer and object files (ALL)";
    return nullptr;
}

// ftUnknown gives an empty base. A non-empty detail is joined after one space: ftPNG with "16-bit"
// gives "Portable Network Graphics (PNG) 16-bit".
QString describeFormat(ImageFileType type, const QString &detail)
{
    const char *base = "";
    switch (type) {
    case ftBMP:
        base = "Windows Bitmap (BMP)";
        break;
    case ftJPEG:
        base = "JPEG Bitmap (JPG)";
        break;
    case ftPNG:
        base = "Portable Network Graphics (PNG)";
        break;
    case ftGIF:
        base = "CompuServe Bitmap (GIF)";
        break;
    case ftTIFF:
        base = "TIFF Bitmap (TIF)";
        break;
    case ftJP2:
        base = "JPEG 2000 (JP2)";
        break;
    case ftJ2K:
        base = "JPEG 2000 Code Stream (J2K)";
        break;
    case ftICO:
        base = "Windows Icon (ICO)";
        break;
    case ftCUR:
        base = "Windows Cursor (CUR)";
        break;
    case ftPNM:
        base = "Portable Pixmap (PPM)";
        break;
    case ftTGA:
        base = "Targa Bitmap (TGA)";
        break;
    case ftWBMP:
        base = "Wireless Bitmap (WBMP)";
        break;
    case ftXPM:
        base = "X PixMap (XPM)";
        break;
    case ftWebP:
        base = "WebP Image (WEBP)";
        break;
    case ftPCX:
        base = "PaintBrush (PCX)";
        break;
    case ftDCX:
        base = "Multipage PCX (DCX)";
        break;
    case ftPSD:
        base = "Photoshop (PSD)";
        break;
    case ftHEIC:
        base = "HEIF Image (HEIC)";
        break;
    case ftAVIF:
        base = "AV1 Image (AVIF)";
        break;
    case ftRaw:
        base = "Camera RAW (RAW)";
        break;
    case ftDICOM:
        base = "DICOM Bitmap (DCM)";
        break;
    case ftWMF:
        base = "Windows Metafile (WMF)";
        break;
    case ftVideo:
        base = "Video (VIDEO)";
        break;
    case ftUnknown:
        break;
    }
    QString text = QString::fromLatin1(base);
    if (!detail.isEmpty())
        text += QLatin1Char(' ') + detail;
    return text;
}

// Throws for sides that are too large, for too many pixels, or for a side that is zero or
// negative; it returns normally only for a usable size.
void checkPictureSize(const QString &name, qint64 width, qint64 height, qint64 maxPixels)
{
    // A side beyond four times the 16-bit range is no real picture; testing the sides
    // first also keeps width × height from overflowing.
    constexpr qint64 kMaxSide = 65535 * 4;
    // Out-of-range limits are pulled into [1, kMaxPixels], so a limit of 0 still allows one pixel
    // and never disables the check.
    maxPixels = std::clamp<qint64>(maxPixels, 1, kMaxPixels);
    // With both sides at most 262140 the product is below 7e10, far inside qint64. Example: 4000 ×
    // 3000 = 12,000,000 passes only if maxPixels is at least that. A zero or negative side with a
    // positive other side gives a product of at most 0, passes here, and is caught by the next
    // test.
    if (width > kMaxSide || height > kMaxSide || width * height > maxPixels)
        throwTooLarge(name, width, height, maxPixels);
    if (width <= 0 || height <= 0)
        throw Error(QStringLiteral("%1: the picture has no pixels (%2 \u00D7 %3)")
                        .arg(name)
                        .arg(width)
                        .arg(height));
}

// The limit is shown in whole megapixels by integer division: 50,000,000 shows as 50, and a limit
// under 1,000,000 shows as 0.
void throwTooLarge(const QString &name, qint64 width, qint64 height, qint64 maxPixels)
{
    throw Error(QStringLiteral("%1: the picture is too large (%2 \u00D7 %3 pixels, at most "
                               "%4 megapixels)")
                    .arg(name)
                    .arg(width)
                    .arg(height)
                    .arg(std::clamp<qint64>(maxPixels, 1, kMaxPixels) / 1'000'000));
}

// Rejects data too short for the claimed pixel count before any decoding work, given the densest
// packing a format allows (maxPixelsPerByte).
void checkDataCanHold(const QString &name, const char *format, std::size_t available,
                      qint64 pixels, qint64 maxPixelsPerByte)
{
    // Compared by division: available × ratio could overflow.
    const qint64 needed = (pixels + maxPixelsPerByte - 1) / maxPixelsPerByte;
    // Example: 1000 pixels at 8 per byte need (1000 + 7) / 8 = 125 bytes, so 100 bytes throw.
    // Capping available at 2^62 keeps the cast to qint64 from turning negative.
    if (qint64(std::min<std::size_t>(available, std::size_t(1) << 62)) < needed)
        throwDamaged(name, format,
                     QStringLiteral("%1 bytes cannot hold a picture of %2 pixels")
                         .arg(quint64(available))
                         .arg(pixels));
}

// The detail is trimmed, and a detail that is empty or only whitespace adds no parenthesis.
void throwDamaged(const QString &name, const char *format, const QString &detail)
{
    QString message = QStringLiteral("%1: the %2 data is damaged").arg(name, QLatin1String(format));
    if (!detail.trimmed().isEmpty())
        message += QStringLiteral(" (%1)").arg(detail.trimmed());
    throw Error(message);
}

// An empty name, as the public encodeJpeg, encodePng and encodeGif pass, gives a message with no
// file prefix.
void throwCannotEncode(const QString &name, const char *format, const QString &detail)
{
    QString message =
        name.isEmpty()
            ? QStringLiteral("Cannot encode the picture as %1").arg(QLatin1String(format))
            : QStringLiteral("%1: cannot encode the picture as %2")
                  .arg(name, QLatin1String(format));
    if (!detail.trimmed().isEmpty())
        message += QStringLiteral(" (%1)").arg(detail.trimmed());
    throw Error(message);
}

QImage allocateImage(const QString &name, int width, int height, QImage::Format format,
                     qint64 maxPixels)
{
    // Checked before the QImage is built, so sizes from a damaged header never reach the
    // allocation.
    checkPictureSize(name, width, height, maxPixels);
    QImage image(width, height, format);
    // A null QImage here means the pixel buffer could not be allocated.
    if (image.isNull())
        throw Error(QStringLiteral("%1: not enough memory for a picture of %2 \u00D7 %3 pixels")
                        .arg(name)
                        .arg(width)
                        .arg(height));
    detail::adviseHugePages(image.bits(), image.sizeInBytes());
    return image;
}

// Takes the image by value so callers can move it in. Only ARGB32 is examined; any other format is
// returned untouched.
QImage opaqueUnlessTransparent(QImage image, const QString &name)
{
    if (image.format() != QImage::Format_ARGB32)
        return image;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // The scan stops at the first pixel whose alpha is not 255, which keeps the alpha channel.
        if (std::any_of(line, line + image.width(), [](QRgb p) { return qAlpha(p) != 255; }))
            return image;
    }
    // Every pixel was opaque, so alpha is dropped and each pixel takes 3 bytes instead of 4.
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull())
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(name));
    return image;
}

QImage flattenOntoWhite(const QImage &image)
{
    // Pictures without alpha only need to be in RGB888; they are converted only when they are in
    // some other format.
    if (!image.hasAlphaChannel())
        return image.format() == QImage::Format_RGB888
                   ? image
                   : image.convertToFormat(QImage::Format_RGB888);
    // ARGB32 is not premultiplied, so qRed, qGreen and qBlue below give straight colour values to
    // blend.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.width(), argb.height(), QImage::Format_RGB888);
    if (out.isNull())
        throw Error(QStringLiteral("Not enough memory for a picture of %1 \u00D7 %2 pixels")
                        .arg(argb.width())
                        .arg(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *o = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = in[x];
            const int a = qAlpha(p);
            // Each channel becomes (c × a + 255 × (255 − a) + 127) / 255, rounded to nearest.
            // Example: black at a = 128 gives (32385 + 127) / 255 = 127; a = 0 gives 255 (white);
            // a = 255 gives c unchanged.
            const int white = 255 * (255 - a) + 127;
            o[0] = uchar((qRed(p) * a + white) / 255);
            o[1] = uchar((qGreen(p) * a + white) / 255);
            o[2] = uchar((qBlue(p) * a + white) / 255);
            o += 3;
        }
    }
    return out;
}

// Writes at the current position and may overwrite or extend the buffer. It is noexcept, so
// allocation failures from resize are caught and reported as false.
bool ByteSink::write(const void *bytes, std::size_t count) noexcept
{
    try {
        const std::size_t end = m_pos + count;
        // Position plus count wrapped around size_t; nothing is written.
        if (end < m_pos)
            return false;
        const std::size_t oldSize = size();
        if (end > oldSize) {
            m_data.resize(static_cast<qsizetype>(end));
            // Example: size 10, seek to 20, write 4: the buffer grows to 24, bytes 10 to 19 are
            // zeroed, and the data goes to 20 to 23. QByteArray::resize leaves new bytes
            // uninitialised, hence the memset.
            if (m_pos > oldSize) // a seek went past the end: the gap reads as zeros
                std::memset(m_data.data() + oldSize, 0, m_pos - oldSize);
        }
        // Skipping an empty write avoids passing a possibly null source to memcpy.
        if (count)
            std::memcpy(m_data.data() + m_pos, bytes, count);
        m_pos = end;
        return true;
    } catch (...) {
        return false;
    }
}

// Any position is accepted, even past the end; the buffer grows only on the next write.
bool ByteSink::seek(std::size_t position) noexcept
{
    m_pos = position;
    return true;
}

} // namespace detail

namespace {

detail::Source makeSource(const unsigned char *data, std::size_t size, const QString &name,
                          const DecodeOptions &options)
{
    // maxPixels is clamped like in checkPictureSize, and previewTarget is kept at 1 or more.
    return {data,
            size,
            name,
            options.preview,
            options.keepAtLeast,
            options.headerOnly,
            std::clamp<qint64>(options.maxPixels, 1, kMaxPixels),
            std::max(1, options.previewTarget)};
}

// Formats known to refusedFormat get a message naming them; everything else gets the generic one.
[[noreturn]] void throwUnsupported(const QString &name, const unsigned char *data,
                                   std::size_t size)
{
    if (const char *refused = detail::refusedFormat(data, size, name))
        throw Error(QStringLiteral("%1: %2 cannot be read: no library for this format is "
                                   "available")
                        .arg(name, QLatin1String(refused)));
    throw Error(QStringLiteral("%1: not a picture in a supported format").arg(name));
}

// Video files held in memory, read through the same interface as those on disk.
class MemoryAccess : public detail::RandomAccess
{
public:
    // The bytes are not copied or owned: they must stay alive for as long as this object is read.
    MemoryAccess(const unsigned char *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {}
    qint64 size() const override { return qint64(m_size); }
    qint64 readAt(qint64 position, void *out, qint64 count) override
    {
        // Negative arguments or a position at or past the end read nothing, which callers see as
        // end of data.
        if (position < 0 || count < 0 || std::size_t(position) >= m_size)
            return 0;
        // Example: m_size 100, position 90, count 50 copies 10 bytes and returns 10.
        const std::size_t n = std::min<std::size_t>(std::size_t(count), m_size - position);
        std::memcpy(out, m_data + position, n);
        return qint64(n);
    }

private:
    const unsigned char *m_data;
    std::size_t m_size;
};

// Sniffs over the whole buffer, not just the head, so a TGA that only its footer reveals is found
// here.
DecodedImage decodeBytes(const unsigned char *data, std::size_t size, const QString &name,
                         const DecodeOptions &options)
{
    const detail::SniffResult format = detail::sniffFormat(data, size, name);
    const detail::Source src = makeSource(data, size, name, options);
    switch (format.type) {
    case ftJPEG:
        return detail::decodeJpeg(src);
    case ftPNG:
        return detail::decodePng(src);
    case ftGIF:
        return detail::decodeGif(src);
    case ftTIFF:
        return detail::decodeTiff(src);
    case ftJP2:
        return detail::decodeJp2(src, false);
    case ftJ2K:
        return detail::decodeJp2(src, true);
    case ftTGA:
        return detail::decodeTga(src);
    case ftPCX:
        return detail::decodePcx(src);
    case ftDCX:
        return detail::decodeDcx(src);
    case ftPSD:
        return detail::decodePsd(src);
    case ftWebP:
        return detail::decodeWebp(src);
    case ftHEIC:
    case ftAVIF:
        return detail::decodeHeif(src, format.type);
    case ftRaw:
        return detail::decodeRaw(src);
    case ftDICOM:
        return detail::decodeDicom(src);
    case ftWMF:
        return detail::decodeWmf(src);
    case ftVideo: {
        // The wrapper lives on the stack only for the call; decodeVideo reads through it while it
        // runs.
        MemoryAccess memory(data, size);
        return detail::decodeVideo(src, memory);
    }
    case ftUnknown:
        break;
    // The types without a decoder of their own here, such as BMP, ICO, CUR, PNM, XPM and WBMP, go
    // to Qt with the plugin name that sniffFormat chose.
    default:
        return detail::decodeWithQt(src, format.type, format.qtFormat);
    }
    // Reached only for ftUnknown.
    throwUnsupported(name, data, size);
}

[[noreturn]] void throwCannotOpen(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot open file %1: %2").arg(path, reason));
}

bool hasQtFormat(const QList<QByteArray> &formats, const char *format)
{
    return formats.contains(QByteArray(format));
}

// Why a file of this type is not read, or null for a regular file.
const char *refusalFor(mode_t mode)
{
    // Only regular files are read. Folders get their own message; devices, FIFOs and sockets share
    // the generic one.
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "it is a folder";
    return "it is not a regular file";
}

// A picture file opened for reading. Only regular files are opened: the type is
// checked before the open, which is non-blocking (a FIFO without a writer would
// otherwise wait for ever), and checked again on the open descriptor, so a file
// swapped in between is refused too. Nothing is read before both checks.
class PictureFile : public detail::RandomAccess
{
public:
    explicit PictureFile(const QString &path)
        : m_path(path)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat info{};
        // stat follows symbolic links, so a link to a regular file is accepted, and the check on
        // the descriptor below agrees with it.
        if (::stat(native.constData(), &info) != 0)
            throwCannotOpen(path, qt_error_string(errno));
        if (const char *refusal = refusalFor(info.st_mode))
            throwCannotOpen(path, QString::fromLatin1(refusal));
        // The open is retried when a signal interrupts it.
        do {
            m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            throwCannotOpen(path, qt_error_string(errno));
        // Checks again on the descriptor itself, closing the gap between the stat and the open.
        if (::fstat(m_fd, &info) != 0)
            throwCannotOpen(path, qt_error_string(errno));
        if (const char *refusal = refusalFor(info.st_mode))
            throwCannotOpen(path, QString::fromLatin1(refusal));
        // The size is taken once at open; later reads never ask for more than this, even if the
        // file grows.
        m_size = qint64(info.st_size);
    }
    ~PictureFile() { ::close(m_fd); }
    // Copying is removed so two objects never close the same descriptor.
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;

    qint64 size() const override { return m_size; }

    // pread leaves the file offset alone, so reads made for the video decoder do not disturb
    // readInto's sequential position. It returns −1 on error and 0 at end of file.
    qint64 readAt(qint64 position, void *out, qint64 count) override
    {
        for (;;) {
            const ssize_t got = ::pread(m_fd, out, size_t(count), off_t(position));
            if (got < 0 && errno == EINTR)
                continue;
            return got < 0 ? -1 : qint64(got);
        }
    }

    // Appends up to `count` bytes to `data`; fewer at the end of the file.
    void readInto(QByteArray &data, qint64 count)
    {
        const qsizetype start = data.size();
        // Grows to the full requested size first; the truncate below trims to what was actually
        // read. Example: asking for 1000 with 600 left leaves the array 600 bytes longer.
        data.resize(start + qsizetype(count));
        qint64 filled = 0;
        while (filled < count) {
            const ssize_t got = ::read(m_fd, data.data() + start + filled, size_t(count - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throwCannotOpen(m_path, qt_error_string(errno));
            if (got == 0)
                break; // the file shrank meanwhile
            filled += got;
        }
        data.truncate(start + qsizetype(filled));
    }

    // Sets where the next readInto continues; decodeImageFile uses it to restart right after the
    // head.
    void seek(qint64 position) { ::lseek(m_fd, off_t(position), SEEK_SET); }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace

DecodedImage decodeImageFile(const QString &path, const DecodeOptions &options)
{
    PictureFile file(path);

    // Look at the signature first, so a large file of another kind is not read whole.
    QByteArray head;
    // A file shorter than 132 bytes just gives a shorter head, which sniffFormat handles through
    // its length tests.
    file.readInto(head, detail::kSniffBytes);
    const auto *headBytes = reinterpret_cast<const unsigned char *>(head.constData());
    const std::size_t headSize = std::size_t(head.size());
    // The path provides the extension used for the extension-based decisions.
    const int type = detail::sniffFormat(headBytes, headSize, path).type;
    // A TGA file may be known only by the footer at its end.
    if (type == ftUnknown && !detail::isPlausibleTga(headBytes, headSize))
        throwUnsupported(path, headBytes, headSize);
    // A video is read where its demuxer asks, never whole: it may be gigabytes.
    if (type == ftVideo)
        return detail::decodeVideo(makeSource(headBytes, headSize, path, options), file);

    // A JPEG header check needs only the markers before the picture data: the start
    // of the file will do, unless the markers are unusually large.
    constexpr qint64 kHeaderPart = 256 * 1024;
    // Only a header-only JPEG check larger than 256 KiB takes this shortcut; smaller files are
    // read whole anyway.
    if (options.headerOnly && type == ftJPEG && file.size() > kHeaderPart) {
        QByteArray start = head;
        // Tops the head up to 256 KiB in total, continuing from the file offset where the head
        // ended.
        file.readInto(start, kHeaderPart - head.size());
        try {
            return decodeBytes(reinterpret_cast<const unsigned char *>(start.constData()),
                               std::size_t(start.size()), path, options);
        } catch (const Error &) {
            // The descriptor now sits at 256 KiB, but the full read below appends to a copy of the
            // head, so the offset must go back to the end of the head.
            file.seek(head.size()); // read it all and try again
        }
    }

    // The rest in one read into a buffer of the file's size.
    QByteArray data = head;
    // Uses the size from open; if the file shrank, readInto stops early and the shorter data is
    // decoded.
    if (file.size() > head.size())
        file.readInto(data, file.size() - head.size());
    return decodeBytes(reinterpret_cast<const unsigned char *>(data.constData()),
                       std::size_t(data.size()), path, options);
}

// The name is used for messages and for the extension checks in sniffFormat, so a fitting suffix
// can matter for formats known only by extension.
DecodedImage decodeImageData(const QByteArray &data, const QString &nameForMessages,
                             const DecodeOptions &options)
{
    return decodeBytes(reinterpret_cast<const unsigned char *>(data.constData()),
                       std::size_t(data.size()), nameForMessages, options);
}

const QStringList &readableExtensions()
{
    // Built once on first use. The extensions of this module's own decoders are always listed;
    // Qt-decoded ones are listed only when a plugin for them is installed.
    static const QStringList extensions = [] {
        QStringList list = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
                            QStringLiteral("jfif"), QStringLiteral("png"),  QStringLiteral("gif"),
                            QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("jp2"),
                            QStringLiteral("j2k"),  QStringLiteral("jpc"),  QStringLiteral("j2c"),
                            QStringLiteral("pcx"),  QStringLiteral("dcx"),  QStringLiteral("psd"),
                            QStringLiteral("psb"),  QStringLiteral("webp"), QStringLiteral("wmf")};
        for (const auto &group : {detail::kTgaExtensions, detail::kHeifExtensions, detail::kRawExtensions,
                                  detail::kDicomExtensions, detail::kVideoExtensions}) {
            for (const char *extension : group)
                list.append(QString::fromLatin1(extension));
        }
        // The formats read through Qt's plugins count only where the plugin is present.
        struct QtFormat
        {
            const char *qtFormat;
            // Unused slots are null and skipped when the list is built.
            const char *extensions[2];
        };
        static constexpr QtFormat kQtFormats[] = {
            {"bmp", {"bmp", "dib"}},     {"ico", {"ico", nullptr}},   {"cur", {"cur", nullptr}},
            {"pbm", {"pbm", nullptr}},   {"pgm", {"pgm", nullptr}},   {"ppm", {"ppm", "pnm"}},
            {"wbmp", {"wbmp", nullptr}}, {"xpm", {"xpm", nullptr}},
        };
        const QList<QByteArray> supported = QImageReader::supportedImageFormats();
        for (const QtFormat &format : kQtFormats) {
            if (!hasQtFormat(supported, format.qtFormat))
                continue;
            for (const char *extension : format.extensions) {
                if (extension)
                    list.append(QString::fromLatin1(extension));
            }
        }
        return list;
    }();
    return extensions;
}

bool isReadableImageFile(const QString &path)
{
    // Judged by extension alone; the content is only examined when the file is decoded.
    return readableExtensions().contains(QFileInfo(path).suffix().toLower());
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // The quality is passed on as given; saveImageFile clamps its own value to 1–100.
    return detail::encodeJpegData(image, quality, QString());
}

QByteArray encodePng(const QImage &image)
{
    return detail::encodePngData(image, QString());
}

QByteArray encodeGif(const QImage &image)
{
    return detail::encodeGifData(image, QString());
}

namespace {

// The Qt plugin format behind a writable extension that our own encoders do not cover.
const char *qtWriteFormat(const QString &extension)
{
    // Null for any other extension. saveImageFile only gets here for one of these seven names,
    // because writableExtensions lists the same seven only when Qt can write them.
    static constexpr const char *kFormats[] = {"bmp", "ppm", "pgm", "pbm", "xpm", "ico", "webp"};
    for (const char *format : kFormats) {
        if (extension == QLatin1String(format))
            return format;
    }
    return nullptr;
}

} // namespace

const QStringList &writableExtensions()
{
    // Built once like readableExtensions. The encoders of this module are always listed; the Qt
    // formats only when QImageWriter supports them.
    static const QStringList extensions = [] {
        QStringList list = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
                            QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("tif"),
                            QStringLiteral("tiff"), QStringLiteral("jp2"),  QStringLiteral("j2k")};
        const QList<QByteArray> supported = QImageWriter::supportedImageFormats();
        for (const char *format : {"bmp", "ppm", "pgm", "pbm", "xpm", "ico", "webp"}) {
            if (hasQtFormat(supported, format))
                list.append(QString::fromLatin1(format));
        }
        return list;
    }();
    return extensions;
}

void saveImageFile(const QImage &image, const QString &path, const SaveOptions &options)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    // The extension is checked before encoding, so an unsupported name fails without any encoding
    // work.
    if (!writableExtensions().contains(extension))
        throw Error(
            QStringLiteral("%1: pictures cannot be saved as .%2 files").arg(path, extension));

    QByteArray bytes;
    // Quality is clamped, so 0 becomes 1 and 150 becomes 100.
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg") ||
        extension == QLatin1String("jpe"))
        bytes = detail::encodeJpegData(image, std::clamp(options.jpegQuality, 1, 100), path);
    else if (extension == QLatin1String("png"))
        bytes = detail::encodePngData(image, path);
    else if (extension == QLatin1String("gif"))
        bytes = detail::encodeGifData(image, path);
    else if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        bytes = detail::encodeTiff(image, path);
    else if (extension == QLatin1String("jp2") || extension == QLatin1String("j2k"))
        bytes = detail::encodeJp2(image, extension == QLatin1String("j2k"), path);
    else
        bytes = detail::encodeWithQt(image, qtWriteFormat(extension), path);

    // The whole picture is encoded before the file is opened, so an encoder error leaves the
    // target untouched. QSaveFile writes to a temporary file and replaces the path only when
    // commit succeeds.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot create file %1: %2").arg(path, file.errorString()));
    // A short write or a failed commit throws; the uncommitted temporary file is discarded and any
    // existing file at the path is kept.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

} // namespace lumenbox::imaging
