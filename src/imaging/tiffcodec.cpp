// TIFF through libtiff: the first page by TIFFRGBAImage (every photometric model,
// depth and layout libtiff knows, tiled or in strips), and an LZW writer.
//
// libtiff reports to handlers given per file through TIFFOpenOptions, so nothing goes
// to its process-wide handlers (which print to stderr). TIFFRGBAImage is asked for the
// rows in stored order, and the Orientation tag is applied like an EXIF orientation:
// libtiff's own orientation handling only flips and cannot transpose (values 5 to 8).

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

// Holds the first error libtiff reports for one open file; the zeroed buffer means no error has
// arrived yet.
struct TiffMessages
{
    char error[512] = {};
};

// Only the first error is recorded and later ones leave it as it is. The module name, if given, is
// put in front with ": ", and snprintf truncates anything that does not fit the 512 bytes.
int tiffErrorHandler(TIFF *, void *userData, const char *module, const char *format, va_list args)
{
    auto *messages = static_cast<TiffMessages *>(userData);
    if (messages && !messages->error[0]) {
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(messages->error, sizeof messages->error, "%s%s%s", module ? module : "",
                      module ? ": " : "", text);
    }
    return 1; // handled: libtiff calls no process-wide handler
}

// Warnings are dropped; returning 1 marks them as handled.
int tiffWarningHandler(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

using TiffOptions = std::unique_ptr<TIFFOpenOptions, FnDeleter<TIFFOpenOptionsFree>>;
using TiffFile = std::unique_ptr<TIFF, FnDeleter<TIFFClose>>;

// The messages pointer becomes the error handler's user data, so it must outlive the TIFF handle;
// both callers declare it before the handle, so it is destroyed after the handle.
TiffOptions makeOptions(TiffMessages *messages)
{
    TiffOptions options(TIFFOpenOptionsAlloc());
    if (!options)
        throw Error(QStringLiteral("Not enough memory to read or write TIFF data"));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffErrorHandler, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffWarningHandler, nullptr);
    // No single buffer beyond what the largest allowed picture needs at 16 bits × 4.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxPixels) * 8);
    return options;
}

// --- reading from memory ---------------------------------------------------------

struct TiffInput
{
    const unsigned char *data;
    std::uint64_t size;
    // Read cursor into data; it may lie past size after a seek.
    std::uint64_t pos;
};

// The read is clamped to what is left: with size 10 and pos 8, a request for 4 bytes returns 2,
// and any read at or past the end returns 0.
tmsize_t inputRead(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *in = static_cast<TiffInput *>(handle);
    if (size <= 0 || in->pos >= in->size)
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(size), in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, std::size_t(count));
    in->pos += count;
    return tmsize_t(count);
}

// The reader's stream is read-only, so any write fails.
tmsize_t inputWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

// SEEK_SET keeps base 0; a target that would overflow 64 bits fails with -1 and leaves pos
// unchanged.
toff_t inputSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *in = static_cast<TiffInput *>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = in->pos;
    else if (whence == SEEK_END)
        base = in->size;
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    in->pos = base + offset; // past the end is allowed; reads there return nothing
    return in->pos;
}

// Nothing needs closing: the buffer belongs to the Source here, and the writer reuses this for its
// ByteSink.
int inputClose(thandle_t)
{
    return 0;
}

toff_t inputSize(thandle_t handle)
{
    return static_cast<TiffInput *>(handle)->size;
}

// The whole file is in memory already: handing it to libtiff as a mapping spares a
// copy of every strip (libtiff only reads mapped data). libtiff 4.5 also reads
// uncompressed tiles correctly only this way.
int inputMap(thandle_t handle, void **base, toff_t *size)
{
    auto *in = static_cast<TiffInput *>(handle);
    *base = const_cast<unsigned char *>(in->data);
    *size = in->size;
    return 1;
}

// Returning 0 refuses mapping, so libtiff uses the read and seek callbacks; the writer uses this
// because its sink grows while writing.
int noMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void noUnmap(thandle_t, void *, toff_t) {}

// Both JPEG variants share one name, and unknown codes are shown by their number.
QString compressionName(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return QStringLiteral("Uncompressed");
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
        return QStringLiteral("CCITT RLE");
    case COMPRESSION_CCITTFAX3:
        return QStringLiteral("CCITT Group 3");
    case COMPRESSION_CCITTFAX4:
        return QStringLiteral("CCITT Group 4");
    case COMPRESSION_LZW:
        return QStringLiteral("LZW");
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
        return QStringLiteral("JPEG");
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return QStringLiteral("Deflate");
    case COMPRESSION_PACKBITS:
        return QStringLiteral("PackBits");
    case COMPRESSION_JBIG:
        return QStringLiteral("JBIG");
    case COMPRESSION_LZMA:
        return QStringLiteral("LZMA");
    case COMPRESSION_ZSTD:
        return QStringLiteral("ZSTD");
    case COMPRESSION_WEBP:
        return QStringLiteral("WebP");
    default:
        return QStringLiteral("compression %1").arg(compression);
    }
}

// Calls TIFFRGBAImageEnd only if TIFFRGBAImageBegin succeeded, including when decodeTiff leaves by
// an exception.
struct RgbaImage
{
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage()
    {
        if (begun)
            TIFFRGBAImageEnd(&img);
    }
};

// Prefers the message captured by tiffErrorHandler over the fixed fallback text.
QString tiffDetail(const TiffMessages &messages, const char *fallback)
{
    return QString::fromLocal8Bit(messages.error[0] ? messages.error : fallback);
}

} // namespace

// Opens the memory buffer through the callbacks above, checks the size limits, and reads the whole
// first directory as RGBA words. It then converts those words to ARGB32 or RGB888 and applies the
// Orientation tag.
DecodedImage decodeTiff(const Source &src)
{
    TiffMessages messages;
    TiffOptions options = makeOptions(&messages);
    TiffInput input{src.data, src.size, 0};
    const QByteArray fileName = src.name.toLocal8Bit();
    // The locals above are declared before tif, so they are destroyed after TIFFClose runs.
    TiffFile tif(TIFFClientOpenExt(fileName.constData(), "r", &input, inputRead, inputWrite,
                                   inputSeek, inputClose, inputSize, inputMap, noUnmap,
                                   options.get()));
    if (!tif)
        throwDamaged(src.name, "TIFF", tiffDetail(messages, "no readable directory"));

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        throwDamaged(src.name, "TIFF", QStringLiteral("the picture size is missing"));
    // The size is checked before any pixel buffer is allocated.
    checkPictureSize(src.name, width, height, src.maxPixels);
    // These initial values hold only if TIFFGetFieldDefaulted finds neither the tag nor a default.
    std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);

    char emsg[1024] = {};
    // A kind of picture TIFFRGBAImage cannot handle is reported as unsupported rather than
    // damaged.
    if (!TIFFRGBAImageOK(tif.get(), emsg))
        throw Error(QStringLiteral("%1: this kind of TIFF picture is not supported (%2)")
                        .arg(src.name, QString::fromLocal8Bit(emsg)));
    RgbaImage rgba;
    if (!TIFFRGBAImageBegin(&rgba.img, tif.get(), 1, emsg))
        throwDamaged(src.name, "TIFF", QString::fromLocal8Bit(emsg));
    // Set only now, so the destructor never ends an image that never began.
    rgba.begun = true;
    // Stored order: no flips by libtiff, the orientation is applied below.
    rgba.img.req_orientation = ORIENTATION_TOPLEFT;
    rgba.img.orientation = ORIENTATION_TOPLEFT;

    // libtiff's packed ABGR words are, byte by byte on a little-endian machine, RGBA
    // with premultiplied alpha; the picture's rows are exactly width words long.
    QImage raster =
        allocateImage(src.name, int(width), int(height), QImage::Format_RGBA8888_Premultiplied,
                      src.maxPixels);
    Q_ASSERT(raster.bytesPerLine() == qsizetype(width) * 4);
    auto *words = reinterpret_cast<std::uint32_t *>(raster.bits());
    if (!TIFFRGBAImageGet(&rgba.img, words, width, height))
        throwDamaged(src.name, "TIFF", tiffDetail(messages, "the picture data cannot be read"));
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // On big-endian machines each word is swapped, so its bytes land in RGBA order.
    for (qsizetype i = 0, n = qsizetype(width) * height; i < n; ++i)
        words[i] = qbswap(words[i]);
#endif
    // A nonzero alpha means the file carries an alpha sample. The premultiplied raster is
    // converted to unpremultiplied ARGB32, or to RGB888 when there is no alpha.
    const bool alpha = rgba.img.alpha != 0;
    const QImage converted =
        raster.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    if (converted.isNull())
        throw Error(QStringLiteral("%1: not enough memory for a picture of %2 \u00D7 %3 pixels")
                        .arg(src.name)
                        .arg(width)
                        .arg(height));
    // The raster is released before applyOrientation, so both full-size buffers are not held
    // alongside its result.
    raster = QImage();

    DecodedImage result;
    result.image = applyOrientation(converted, orientation, src.name);
    // The size is read from the oriented image, because orientations 5 to 8 swap width and height.
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = ftTIFF;
    result.description = describeFormat(ftTIFF, compressionName(compression));
    return result;
}

// --- writing to memory -----------------------------------------------------------

namespace {

// Reads back bytes the sink already holds, clamped to its size, and moves the sink's position past
// them.
tmsize_t sinkRead(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *sink = static_cast<ByteSink *>(handle);
    const std::size_t pos = sink->position();
    if (size <= 0 || pos >= sink->size())
        return 0;
    const std::size_t count = std::min(std::size_t(size), sink->size() - pos);
    std::memcpy(buffer, sink->bytes().constData() + pos, count);
    sink->seek(pos + count);
    return tmsize_t(count);
}

tmsize_t sinkWrite(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *sink = static_cast<ByteSink *>(handle);
    // A negative size or a failed sink write returns -1, which libtiff takes as a write error.
    return size >= 0 && sink->write(buffer, std::size_t(size)) ? size : -1;
}

toff_t sinkSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *sink = static_cast<ByteSink *>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = sink->position();
    else if (whence == SEEK_END)
        base = sink->size();
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    sink->seek(std::size_t(base + offset));
    // Returns the position the sink reports after the seek, not the requested offset.
    return sink->position();
}

toff_t sinkSize(thandle_t handle)
{
    return static_cast<ByteSink *>(handle)->size();
}

} // namespace

// Writes one 8-bit RGB or RGBA page, LZW-compressed with horizontal prediction, into an in-memory
// sink, and returns its bytes.
QByteArray encodeTiff(const QImage &image, const QString &name)
{
    if (image.isNull())
        throwCannotEncode(name, "TIFF", QStringLiteral("the picture is empty"));
    const bool alpha = image.hasAlphaChannel();
    // Alpha goes out unpremultiplied as RGBA8888, matching EXTRASAMPLE_UNASSALPHA below; without
    // alpha it is three bytes per pixel.
    const QImage pixels =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        throwCannotEncode(name, "TIFF", QStringLiteral("not enough memory"));
    const int samples = alpha ? 4 : 3;

    TiffMessages messages;
    TiffOptions options = makeOptions(&messages);
    ByteSink sink;
    const QByteArray fileName = name.toLocal8Bit();
    TiffFile tif(TIFFClientOpenExt(fileName.constData(), "w", &sink, sinkRead, sinkWrite, sinkSeek,
                                   inputClose, sinkSize, noMap, noUnmap, options.get()));
    if (!tif)
        throwCannotEncode(name, "TIFF", tiffDetail(messages, "libtiff cannot start"));
    TIFF *t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(pixels.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(pixels.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (alpha) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // Passing 0 lets libtiff pick the number of rows per strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

    // The predictor rewrites the row it is given, so each row goes through a copy.
    std::vector<unsigned char> row(std::size_t(pixels.width()) * std::size_t(samples));
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(row.data(), pixels.constScanLine(y), row.size());
        // TIFFWriteScanline returns -1 on failure, and the captured libtiff message is passed on.
        if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) < 0)
            throwCannotEncode(name, "TIFF", tiffDetail(messages, "a row cannot be written"));
    }
    // The directory is written explicitly, so its failure can be reported instead of being lost in
    // TIFFClose.
    if (!TIFFWriteDirectory(t))
        throwCannotEncode(name, "TIFF", tiffDetail(messages, "the directory cannot be written"));
    // Closing happens before take(), so anything closing still writes ends up in the sink.
    tif.reset();
    return sink.take();
}

} // namespace lumenbox::imaging::detail
