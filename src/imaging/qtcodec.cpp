// The simple formats through Qt's image plugins: BMP, ICO/CUR, PBM/PGM/PPM, WBMP,
// XPM and WebP. Only the first picture of a file is read; the size the header claims
// is checked against our own limit before Qt allocates the picture, where the plugin
// can tell it, and Qt's own allocation limit is raised to ours so that it does not
// refuse a valid large picture first. The handlers' warnings about damaged files are
// kept off stderr: the damage comes back as our error instead.

#include "codecs_p.h"
#include "error.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QtEndian>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace lumenbox::imaging::detail {

namespace {

// Qt's own limit on the memory of one picture, in MiB: enough for kMaxPixels at the
// widest pixel a handler allocates (64-bit RGBA), so our pixel limit always decides.
constexpr int kQtAllocationLimitMiB = int(kMaxPixels * 8 / (1024 * 1024)) + 1;

QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// Turns off the warnings of Qt's image reading ("qt.gui.imageio" and its
// sub-categories such as "qt.gui.imageio.jpeg"); every other category keeps what
// the previous filter decides.
void imageIoFilter(QLoggingCategory *category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (std::strncmp(category->categoryName(), "qt.gui.imageio", 14) == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
    }
}

// Installs the filter once, before the first image handler runs.
void quietImageIo()
{
    static const bool installed = [] {
        g_previousFilter = QLoggingCategory::installFilter(imageIoFilter);
        return true;
    }();
    Q_UNUSED(installed);
}

// A buffer that refuses a seek past its end quietly: the handlers seek there on
// truncated files, and QBuffer would print a warning for each.
class QuietBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    bool seek(qint64 position) override
    {
        if (position < 0 || position > size())
            return false;
        return QBuffer::seek(position);
    }
};

QString pnmDescription(const Source &src)
{
    const unsigned char kind = src.size >= 2 ? src.data[1] : '6';
    if (kind == '1' || kind == '4')
        return QStringLiteral("Portable Bitmap (PBM)");
    if (kind == '2' || kind == '5')
        return QStringLiteral("Portable Greymap (PGM)");
    return describeFormat(ftPNM);
}

// The size a BMP header claims: BITMAPCOREHEADER (16-bit sides) or a later header
// (32-bit sides, a negative height for top-down rows).
bool bmpClaimedSize(const Source &src, qint64 *width, qint64 *height)
{
    if (src.size < 26)
        return false;
    const std::uint32_t headerSize = qFromLittleEndian<std::uint32_t>(src.data + 14);
    if (headerSize == 12) {
        *width = qFromLittleEndian<std::uint16_t>(src.data + 18);
        *height = qFromLittleEndian<std::uint16_t>(src.data + 20);
    } else {
        *width = qFromLittleEndian<std::int32_t>(src.data + 18);
        *height = qAbs(qint64(qFromLittleEndian<std::int32_t>(src.data + 22)));
    }
    return true;
}

// The size in a PBM/PGM/PPM header: "P<n>", then width and height as decimal numbers,
// with whitespace and comments ("#" to the end of the line) between them.
bool pnmClaimedSize(const Source &src, qint64 *width, qint64 *height)
{
    std::size_t i = 2;
    qint64 numbers[2] = {-1, -1};
    for (qint64 &number : numbers) {
        for (;;) {
            while (i < src.size && std::isspace(src.data[i]))
                ++i;
            if (i < src.size && src.data[i] == '#') {
                while (i < src.size && src.data[i] != '\n' && src.data[i] != '\r')
                    ++i;
                continue;
            }
            break;
        }
        if (i >= src.size || !std::isdigit(src.data[i]))
            return false;
        number = 0;
        while (i < src.size && std::isdigit(src.data[i]) && number < (qint64(1) << 40))
            number = number * 10 + (src.data[i++] - '0');
    }
    *width = numbers[0];
    *height = numbers[1];
    return true;
}

// Refuses a picture whose header claims too large a size, before Qt allocates it.
void checkClaimedSize(const Source &src, ImageFileType type, QImageReader &reader)
{
    qint64 width = 0, height = 0;
    if (type == ftBMP && bmpClaimedSize(src, &width, &height)) {
        checkPictureSize(src.name, width, height, src.maxPixels);
        return;
    }
    if (type == ftPNM && pnmClaimedSize(src, &width, &height)) {
        checkPictureSize(src.name, width, height, src.maxPixels);
        return;
    }
    const QSize claimed = reader.size();
    if (claimed.isValid())
        checkPictureSize(src.name, claimed.width(), claimed.height(), src.maxPixels);
}

bool hasTransparency(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return true;
        }
    }
    return false;
}

} // namespace

DecodedImage decodeWithQt(const Source &src, ImageFileType type, const char *qtFormat)
{
    quietImageIo();
    // The reader works on the caller's bytes without a copy.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(src.data), qsizetype(src.size));
    QuietBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormat);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kQtAllocationLimitMiB);
    checkClaimedSize(src, type, reader);

    QImage image;
    if (!reader.read(&image)) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            throw Error(QStringLiteral("%1: not a picture in a supported format").arg(src.name));
        throwDamaged(src.name, qtFormat ? QByteArray(qtFormat).toUpper().constData() : "image",
                     reader.errorString());
    }
    checkPictureSize(src.name, image.width(), image.height(), src.maxPixels);
    // Some plugins hand out an alpha channel for every picture (TGA, 32-bit BMP and
    // icons with no transparent pixel); only real transparency keeps it.
    image = image.convertToFormat(hasTransparency(image) ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB888);
    if (image.isNull())
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(src.name));

    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = type;
    result.description = type == ftPNM ? pnmDescription(src) : describeFormat(type);
    return result;
}

QByteArray encodeWithQt(const QImage &image, const char *qtFormat, const QString &name)
{
    quietImageIo();
    const QString format = QString::fromLatin1(qtFormat).toUpper();
    if (image.isNull())
        throwCannotEncode(name, format.toLatin1().constData(),
                          QStringLiteral("the picture is empty"));
    const QByteArray kind(qtFormat);
    QImage pixels = image;
    // The portable formats hold no alpha: compose onto white as for JPEG.
    if (kind == "ppm" || kind == "pgm" || kind == "pbm")
        pixels = flattenOntoWhite(image);
    if (kind == "ico" && (image.width() > 256 || image.height() > 256))
        throwCannotEncode(name, "ICO", QStringLiteral("an icon is at most 256 \u00D7 256 pixels"));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, kind);
    if (!writer.write(pixels))
        throwCannotEncode(name, format.toLatin1().constData(), writer.errorString());
    buffer.close();
    return bytes;
}

} // namespace lumenbox::imaging::detail
