// PNG through libpng.
//
// libpng expands every colour type and depth to 8-bit RGB or, when the file has an
// alpha channel or a tRNS chunk, to 8-bit RGBA in the byte order of Format_ARGB32, so
// the rows land in the picture as they are. The eXIf chunk's orientation is applied,
// also when the chunk follows the image data. A damaged file fails the decode, except
// for damage after the last row, which costs only the chunks that follow.
//
// As with libjpeg, every call that can raise an error runs in a small setjmp function
// that holds no object with a destructor; the holder destroys the libpng structs.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <cstring>
#include <png.h>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

struct PngMessage
{
    char text[256] = {};
};

void pngError(png_structp png, png_const_charp message)
{
    auto *out = static_cast<PngMessage *>(png_get_error_ptr(png));
    std::snprintf(out->text, sizeof out->text, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

struct PngReader
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMessage error;
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    int colorType = 0; // as stored, before the transformations
    bool rowsDone = false;

    PngReader(const unsigned char *bytes, std::size_t count)
        : data(bytes)
        , size(count)
    {}
    ~PngReader()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;
};

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto *r = static_cast<PngReader *>(png_get_io_ptr(png));
    if (length > r->size - r->pos)
        png_error(png, "the file ends too soon");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

// Reads up to the image data and sets the transformations to 8-bit RGB(A).
bool pngReadHeader(PngReader &r)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r, pngRead);
    png_read_info(r.png, r.info);
    const int colorType = png_get_color_type(r.png, r.info);
    r.colorType = colorType;
    const bool alpha =
        (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    png_set_expand(r.png); // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(r.png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(r.png);
    if (alpha) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(r.png); // B, G, R, A: a little-endian 0xAARRGGBB
#else
        png_set_swap_alpha(r.png); // A, R, G, B
#endif
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool pngReadRows(PngReader &r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r.png)))
        return r.rowsDone;
    png_read_image(r.png, rows);
    r.rowsDone = true;
    png_read_end(r.png, r.info); // an eXIf chunk may follow the image data
    return true;
}

int pngOrientation(const PngReader &r)
{
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (!png_get_eXIf_1(r.png, r.info, &length, &exif) || !exif)
        return 1;
    // Some writers keep the "Exif\0\0" prefix of the JPEG segment.
    if (length >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0)
        return exifOrientationFromApp1(exif, length);
    return exifOrientationFromTiff(exif, length);
}

const char *colourModel(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return "Greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return "Greyscale Alpha";
    case PNG_COLOR_TYPE_PALETTE:
        return "Palette";
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return "RGBA";
    default:
        return "RGB";
    }
}

std::uint32_t bigEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

DecodedImage decodePng(const Source &src)
{
    // The size check comes before libpng sees the file, so even a size libpng itself
    // would refuse is reported as too large. IHDR must be the first chunk.
    if (src.size >= 24 && std::memcmp(src.data + 12, "IHDR", 4) == 0) {
        const qint64 width = bigEndian32(src.data + 16);
        const qint64 height = bigEndian32(src.data + 20);
        if (width > 0 && height > 0)
            checkPictureSize(src.name, width, height, src.maxPixels);
    }

    PngReader r(src.data, src.size);
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, pngError, pngWarning);
    if (r.png)
        r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info)
        throw Error(QStringLiteral("%1: not enough memory to read the PNG data").arg(src.name));
    if (!pngReadHeader(r))
        throwDamaged(src.name, "PNG", QString::fromLocal8Bit(r.error.text));

    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    const int channels = png_get_channels(r.png, r.info);
    const bool alpha = channels == 4;
    if ((channels != 3 && channels != 4) ||
        png_get_rowbytes(r.png, r.info) != png_size_t(width) * png_size_t(channels))
        throwDamaged(src.name, "PNG", QStringLiteral("unexpected row layout"));
    QImage image = allocateImage(src.name, int(width), int(height),
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 src.maxPixels);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(int(y));
    if (!pngReadRows(r, rows.data()))
        throwDamaged(src.name, "PNG", QString::fromLocal8Bit(r.error.text));

    const int orientation = pngOrientation(r);
    DecodedImage result;
    result.image = applyOrientation(image, orientation, src.name);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = ftPNG;
    result.description = describeFormat(ftPNG, QLatin1String(colourModel(r.colorType)));
    return result;
}

namespace {

struct PngWriter
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMessage error;
    ByteSink sink;

    ~PngWriter()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *w = static_cast<PngWriter *>(png_get_io_ptr(png));
    if (!w->sink.write(data, length))
        png_error(png, "not enough memory for the encoded picture");
}

void pngFlush(png_structp) {}

bool pngWriteImage(PngWriter &w, const QImage &image, int colorType, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_set_write_fn(w.png, &w, pngWrite, pngFlush);
    png_set_IHDR(w.png, w.info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(w.png);
#else
        png_set_swap_alpha(w.png);
#endif
    }
    png_write_image(w.png, rows);
    png_write_end(w.png, w.info);
    return true;
}

} // namespace

QByteArray encodePngData(const QImage &image, const QString &name)
{
    if (image.isNull())
        throwCannotEncode(name, "PNG", QStringLiteral("the picture is empty"));
    QImage pixels;
    int colorType;
    if (image.format() == QImage::Format_Grayscale8) {
        pixels = image;
        colorType = PNG_COLOR_TYPE_GRAY;
    } else if (image.hasAlphaChannel()) {
        pixels = image.convertToFormat(QImage::Format_ARGB32);
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    } else {
        pixels = image.convertToFormat(QImage::Format_RGB888);
        colorType = PNG_COLOR_TYPE_RGB;
    }
    if (pixels.isNull())
        throwCannotEncode(name, "PNG", QStringLiteral("not enough memory"));
    std::vector<png_bytep> rows(std::size_t(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y) // libpng only reads the rows
        rows[std::size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));

    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.error, pngError, pngWarning);
    if (w.png)
        w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info)
        throwCannotEncode(name, "PNG", QStringLiteral("not enough memory"));
    if (!pngWriteImage(w, pixels, colorType, rows.data()))
        throwCannotEncode(name, "PNG", QString::fromLocal8Bit(w.error.text));
    return w.sink.take();
}

} // namespace lumenbox::imaging::detail
