/*
 * Builds test fixtures for image readers. It makes synthetic QImages with known colours, plus
 * encoded bytes in JPEG, PNG, TIFF, GIF, JPEG 2000, TGA, WBMP, PCX and PSD. Most encoders drive
 * each format's C library or pack header bytes by hand, so a test can choose options one at a
 * time. quadrants and quadrantCentres give four flat colours to sample, and near compares them
 * with a tolerance. storedForOrientation and exifTiff produce stored pixels and an EXIF
 * orientation block that together should display upright. Most output goes straight into a
 * QByteArray; makeTiff and magick go through files in a QTemporaryDir.
 */
#include "imagefixtures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

namespace lumenbox::test {

// Quadrant colours in reading order: top-left, top-right, bottom-left, bottom-right. Index 0 or 2
// picks a left half and adding 1 picks the matching right half.
const QRgb kQuadrantColours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                  qRgb(255, 255, 255)};

// Pixels are painted in ARGB32 so each scanline can be filled as whole QRgb words, then converted
// once to the requested format. With odd sizes the extra row and column go to the bottom and right
// halves: for height 5, height / 2 is 2, so rows 2 to 4 are bottom.
QImage quadrants(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        // top is 0 in the upper half and 2 in the lower half, so top + 1 selects the right-hand
        // colour of the same half.
        const int top = y >= height / 2 ? 2 : 0;
        std::fill(row, row + width / 2, kQuadrantColours[top]);
        std::fill(row + width / 2, row + width, kQuadrantColours[top + 1]);
    }
    return image.convertToFormat(format);
}

// Returns one pixel per quadrant, in kQuadrantColours order, each at the middle of its quadrant
// and well away from the boundaries. For a 100x60 image the points are (25,15), (75,15), (25,45)
// and (75,45).
QList<QRgb> quadrantCentres(const QImage &image)
{
    const int w = image.width(), h = image.height();
    return {image.pixel(w / 4, h / 4), image.pixel(3 * w / 4, h / 4), image.pixel(w / 4, 3 * h / 4),
            image.pixel(3 * w / 4, 3 * h / 4)};
}

// Only red, green and blue are compared; alpha never matters. With tolerance 2, (10,20,30) and
// (12,19,30) match, but (10,20,33) does not.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Returns the pixels a file must store so that a viewer applying this EXIF orientation shows
// upright. Value 1 and any value outside 2 to 8 return the image unchanged.
QImage storedForOrientation(const QImage &upright, int orientation)
{
    // Qt's rotate(90) turns clockwise on screen (y grows downwards).
    const auto turned = [&](int degrees) {
        return upright.transformed(QTransform().rotate(degrees));
    };
    switch (orientation) {
    // mirrored(true, false) flips left to right; case 4 uses mirrored(false, true) to flip top to
    // bottom.
    case 2:
        return upright.mirrored(true, false);
    case 3:
        return turned(180);
    case 4:
        return upright.mirrored(false, true);
    case 5: // shown transposed: stored is the transpose
        return turned(90).mirrored(true, false);
    case 6: // shown turned clockwise
        // The stored copy is turned counter-clockwise, so the viewer's clockwise turn restores the
        // upright picture.
        return turned(-90);
    case 7: // shown transversed
        return turned(90).mirrored(false, true);
    case 8: // shown turned counter-clockwise
        return turned(90);
    default:
        return upright;
    }
}

// Emits a minimal TIFF structure in the shape EXIF carries: an 8-byte header, a 2-byte entry
// count, one 12-byte Orientation entry and a 4-byte next-directory offset, 26 bytes in all.
QByteArray exifTiff(int orientation, bool bigEndian)
{
    QByteArray t;
    // Writes the low 16 bits in the chosen byte order, so 0x0112 becomes 01 12 big-endian or 12 01
    // little-endian.
    const auto u16 = [&](int v) {
        if (bigEndian) {
            t.append(char(v >> 8));
            t.append(char(v));
        } else {
            t.append(char(v));
            t.append(char(v >> 8));
        }
    };
    // Built from two u16 halves, with the high half first for big-endian and last for
    // little-endian.
    const auto u32 = [&](quint32 v) {
        if (bigEndian) {
            u16(int(v >> 16));
            u16(int(v & 0xFFFF));
        } else {
            u16(int(v & 0xFFFF));
            u16(int(v >> 16));
        }
    };
    t.append(bigEndian ? "MM" : "II");
    u16(42);
    // Offset 8 points straight past the header, where the directory begins.
    u32(8);      // first directory
    u16(1);      // one entry
    u16(0x0112); // Orientation
    u16(3);      // SHORT
    u32(1);
    // A SHORT sits in the first two bytes of the 4-byte value field; the zero SHORT written next
    // pads that field.
    u16(orientation);
    u16(0);
    u32(0); // no next directory
    return t;
}

// --- JPEG -------------------------------------------------------------------------

QByteArray makeJpeg(const QImage &source, const JpegSettings &settings)
{
    // RGB888 gives three bytes per pixel in R, G, B order, which the scanline loop reads at index
    // 3 * x.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    // Both Cmyk and Ycck feed 4-component CMYK samples; Ycck differs only in the colour space the
    // file stores, chosen below.
    const bool cmyk = settings.colour == JpegColour::Cmyk || settings.colour == JpegColour::Ycck;
    const bool grey = settings.colour == JpegColour::Grey;
    c.input_components = grey ? 1 : cmyk ? 4 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults picks the file colour space from in_color_space, so the
    // jpeg_set_colorspace overrides must come after it. Rgb forces the file to keep RGB instead of
    // converting to YCbCr.
    jpeg_set_defaults(&c);
    if (settings.colour == JpegColour::Rgb)
        jpeg_set_colorspace(&c, JCS_RGB);
    if (settings.colour == JpegColour::Ycck)
        jpeg_set_colorspace(&c, JCS_YCCK);
    // TRUE limits quantisation values to the baseline range.
    jpeg_set_quality(&c, settings.quality, TRUE);
    // Restart interval in MCU rows; zero keeps the default of no restart markers.
    c.restart_in_rows = settings.restartRows;
    // The progression script depends on the component count and colour space, so it is built after
    // those are final.
    if (settings.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers can only be written after jpeg_start_compress and before the first scanline. The
    // APP1 payload is the "Exif" identifier with two NUL bytes, followed by the TIFF block.
    if (settings.orientation) {
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + exifTiff(settings.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(app1.constData()),
                          unsigned(app1.size()));
    }
    // Sized for four bytes per pixel, the widest case; grey and RGB use only the front of the
    // buffer.
    std::vector<unsigned char> row(std::size_t(image.width()) * 4);
    while (c.next_scanline < c.image_height) {
        const uchar *in = image.constScanLine(int(c.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            const int r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            if (grey) {
                // Grey takes the red sample alone, so a coloured source loses its green and blue.
                row[std::size_t(x)] = uchar(r);
            } else if (cmyk) {
                // Adobe's inverted CMYK: 255 means no ink. With K = 255 - max, the
                // inverted inks are 255 * channel / max and the inverted K is max.
                const int max = std::max({r, g, b});
                unsigned char *p = &row[std::size_t(x) * 4];
                // Worked example: (200,100,0) gives max 200, inverted inks 255, 127, 0 and
                // inverted K 200. Black has max 0, so every value is 0, which means full ink.
                p[0] = uchar(max ? 255 * r / max : 0);
                p[1] = uchar(max ? 255 * g / max : 0);
                p[2] = uchar(max ? 255 * b / max : 0);
                p[3] = uchar(max);
            } else {
                std::memcpy(&row[std::size_t(x) * 3], in + 3 * x, 3);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // jpeg_mem_dest allocated out with malloc, so the bytes are copied into a QByteArray and the
    // buffer is released with free.
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// --- PNG --------------------------------------------------------------------------

namespace {

// libpng write callback: the io pointer is the QByteArray registered by PngWrite, and each chunk
// of output is appended to it.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// Data already lands in memory, so flushing has nothing to do.
void noFlush(png_structp) {}

// Samples per pixel for a PNG colour type; grey and palette fall through to 1.
int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Owns the libpng write and info structs, destroying both when it goes out of scope. The
// constructor body runs after every member is initialised, so the address of bytes is valid when
// it is registered as the io pointer.
struct PngWrite
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray bytes;
    PngWrite() { png_set_write_fn(png, &bytes, appendPng, noFlush); }
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

} // namespace

// Writes an 8-bit RGB or RGBA PNG, chosen by whether the source has alpha. When exif is not empty,
// an eXIf chunk is set either before png_write_info, which puts it ahead of the image data, or
// only after the rows, so png_write_end emits it after the data.
QByteArray makePng(const QImage &source, const QByteArray &exif, bool exifAfterData)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    PngWrite w;
    png_set_IHDR(w.png, w.info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // png_set_eXIf_1 takes a non-const pointer, so a mutable copy of the const input is handed
    // over.
    QByteArray exifCopy = exif;
    if (!exif.isEmpty() && !exifAfterData)
        png_set_eXIf_1(w.png, w.info, png_uint_32(exif.size()),
                       reinterpret_cast<png_bytep>(exifCopy.data()));
    png_write_info(w.png, w.info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(w.png, image.constScanLine(y));
    if (!exif.isEmpty() && exifAfterData)
        png_set_eXIf_1(w.png, w.info, png_uint_32(exif.size()),
                       reinterpret_cast<png_bytep>(exifCopy.data()));
    png_write_end(w.png, w.info);
    return w.bytes;
}

// Writes a PNG with the requested colour type, bit depth, interlacing and tRNS, filled from a
// deterministic pattern. It also fills *expected, which must be non-null, with the 8-bit ARGB
// result a correct decoder should give.
QByteArray makePatternPng(const PngCase &c, int width, int height, QImage *expected)
{
    const int depth = c.bitDepth;
    // Distinct values per sample: depth 2 gives 4. Depth 16 still uses 0 to 255 here, and
    // fileSample widens the values on the way out.
    const int levels = depth >= 8 ? 256 : 1 << depth;
    const bool palette = c.colorType == PNG_COLOR_TYPE_PALETTE;
    const int channels = palette ? 1 : channelsOf(c.colorType);
    // One palette entry per possible index, capped at 256: depth 4 gives 16 entries.
    const int paletteSize = std::min(1 << depth, 256);
    // One sample, 0..levels-1, for channel k of pixel (x, y).
    const auto sample = [&](int x, int y, int k) {
        if (palette)
            return (x + 3 * y) % paletteSize;
        // At 8 and 16 bits, pixel (1,1) channel 0 is (37 + 91) % 256 = 128. At depth 2, pixel
        // (3,1) channel 0 is (3 + 2) % 4 = 1.
        return depth >= 8 ? (x * 37 + y * 91 + k * 53) % 256 : (x + 2 * y + k) % levels;
    };
    // Scales low-depth samples to 8 bits: at depth 2, sample 1 becomes 1 * 255 / 3 = 85. Deeper
    // samples are already 0 to 255.
    const auto to8 = [&](int s) { return depth >= 8 ? s : s * 255 / (levels - 1); };
    const auto paletteColour = [](int i) {
        return qRgb(i * 47 % 256, i * 101 % 256, i * 13 % 256);
    };
    // Per-index alpha, used only when transparency is requested.
    const auto paletteAlpha = [](int i) { return (i * 71 + 10) % 256; };

    PngWrite w;
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), depth, c.colorType,
                 c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> entries;
    std::vector<png_byte> alphas;
    if (palette) {
        for (int i = 0; i < paletteSize; ++i) {
            const QRgb p = paletteColour(i);
            entries.push_back({png_byte(qRed(p)), png_byte(qGreen(p)), png_byte(qBlue(p))});
            alphas.push_back(png_byte(paletteAlpha(i)));
        }
        png_set_PLTE(w.png, w.info, entries.data(), paletteSize);
    }
    // The key colour of a tRNS chunk for grey and RGB is the colour of pixel (0, 0).
    png_color_16 key{};
    // A 16-bit sample is s * 257, so 128 becomes 32896 (0x8080). Both bytes equal s, so reducing
    // it to 8 bits gives s back.
    const auto fileSample = [&](int s) { return depth == 16 ? s * 257 : s; };
    if (c.transparency) {
        if (palette) {
            png_set_tRNS(w.png, w.info, alphas.data(), paletteSize, nullptr);
        } else {
            // gray and red both take channel 0. libpng reads gray for grey images and red, green
            // and blue for RGB, so one key serves either type.
            key.gray = png_uint_16(fileSample(sample(0, 0, 0)));
            key.red = png_uint_16(fileSample(sample(0, 0, 0)));
            key.green = png_uint_16(fileSample(sample(0, 0, 1)));
            key.blue = png_uint_16(fileSample(sample(0, 0, 2)));
            png_set_tRNS(w.png, w.info, nullptr, 0, &key);
        }
    }
    png_write_info(w.png, w.info);
    // Must follow png_write_info; it lets the rows below hold one sample per byte while libpng
    // packs them to depth bits.
    if (depth < 8)
        png_set_packing(w.png); // one sample per byte in the rows below
    // Adam7 needs 7 passes and a plain image needs 1. libpng picks each pass's pixels out of full
    // rows, so every row is supplied on every pass.
    const int passes = png_set_interlace_handling(w.png);

    const int bytesPerSample = depth == 16 ? 2 : 1;
    // All rows are built up front because an interlaced image needs the full set again on each
    // pass.
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        auto &row = rows[std::size_t(y)];
        row.resize(std::size_t(width) * channels * bytesPerSample);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                const int v = fileSample(sample(x, y, k));
                // Byte offset of the sample: for 16-bit RGB, pixel x = 2 channel k = 1 starts at
                // (2 * 3 + 1) * 2 = 14.
                const std::size_t at = (std::size_t(x) * channels + k) * bytesPerSample;
                // PNG stores 16-bit samples high byte first.
                if (depth == 16) {
                    row[at] = png_byte(v >> 8);
                    row[at + 1] = png_byte(v);
                } else {
                    row[at] = png_byte(v);
                }
            }
        }
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (auto &row : rows)
            png_write_row(w.png, row.data());
    }
    png_write_end(w.png, w.info);

    // The expected image carries alpha when the colour type has an alpha channel or a tRNS chunk
    // was written; ARGB32 keeps colours unpremultiplied.
    const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) || c.transparency;
    *expected = QImage(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r, g, b, a = 255;
            if (palette) {
                const int i = sample(x, y, 0);
                const QRgb p = paletteColour(i);
                r = qRed(p), g = qGreen(p), b = qBlue(p);
                if (c.transparency)
                    a = paletteAlpha(i);
            } else if (!(c.colorType & PNG_COLOR_MASK_COLOR)) {
                r = g = b = to8(sample(x, y, 0));
                if (c.colorType & PNG_COLOR_MASK_ALPHA)
                    a = to8(sample(x, y, 1));
                else if (c.transparency && sample(x, y, 0) == sample(0, 0, 0))
                    a = 0;
            } else {
                r = to8(sample(x, y, 0)), g = to8(sample(x, y, 1)), b = to8(sample(x, y, 2));
                if (c.colorType & PNG_COLOR_MASK_ALPHA)
                    a = to8(sample(x, y, 3));
                else if (c.transparency && sample(x, y, 0) == sample(0, 0, 0) &&
                         sample(x, y, 1) == sample(0, 0, 1) && sample(x, y, 2) == sample(0, 0, 2))
                    a = 0;
            }
            expected->setPixel(x, y, qRgba(r, g, b, a));
        }
    }
    return w.bytes;
}

// --- TIFF -------------------------------------------------------------------------

QByteArray makeTiff(const QImage &source, const TiffSettings &settings)
{
    // ARGB32 lets image.pixel report alpha for the Rgba model and exact colours for palette
    // lookup.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // libtiff writes to a real path inside this directory. The directory and file go away when dir
    // is destroyed at return, after the bytes are read back.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("fixture.tif")));
    TIFF *tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    const int w = image.width(), h = image.height();
    // Three samples per pixel for Rgb; the other models override this below.
    int samples = 3;
    QList<QRgb> colours;
    // The size of the colour map follows BitsPerSample, so that comes first.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    // Set before PHOTOMETRIC and COLORMAP, as the comment above requires.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, settings.bits);
    switch (settings.model) {
    case TiffModel::Rgb:
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        break;
    case TiffModel::Rgba: {
        samples = 4;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        // Unassociated alpha means colours are not premultiplied, which matches the ARGB32 values
        // written.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        break;
    }
    case TiffModel::Grey:
        samples = 1;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        break;
    case TiffModel::Cmyk:
        samples = 4;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        break;
    case TiffModel::Palette: {
        samples = 1;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // Collects distinct colours in first-seen row-major order; a pixel's palette index is its
        // position in this list.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!colours.contains(image.pixel(x, y)))
                    colours.append(image.pixel(x, y));
        // Each table holds 256 entries, zeros past the colours found. TIFF colour maps are 16-bit,
        // so 8-bit values scale by 257, and 255 becomes 65535.
        std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
        for (int i = 0; i < colours.size() && i < 256; ++i) {
            red[std::size_t(i)] = uint16_t(qRed(colours[i]) * 257);
            green[std::size_t(i)] = uint16_t(qGreen(colours[i]) * 257);
            blue[std::size_t(i)] = uint16_t(qBlue(colours[i]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        break;
    }
    }
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, settings.compression);
    // Only the tag is written; pixels go out in the order given, so any rotation must already be
    // applied to the source.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, settings.orientation);
    if (settings.lsbFirst)
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);

    // Bytes per sample: 8 bits gives 1 and 16 bits gives 2.
    const int bytes = settings.bits / 8;
    const auto fill = [&](unsigned char *out, int x, int y) {
        const QRgb p = image.pixel(x, y);
        int v[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
        // Plain CMYK, the non-inverted counterpart of makeJpeg's. (200,100,0) gives C 0, M 128, Y
        // 255 and K 55.
        if (settings.model == TiffModel::Cmyk) {
            const int max = std::max({v[0], v[1], v[2]});
            const int c = max ? 255 - 255 * v[0] / max : 0, m = max ? 255 - 255 * v[1] / max : 0,
                      ye = max ? 255 - 255 * v[2] / max : 0;
            v[0] = c, v[1] = m, v[2] = ye, v[3] = 255 - max;
        } else if (settings.model == TiffModel::Palette) {
            v[0] = int(colours.indexOf(p));
        }
        for (int s = 0; s < samples; ++s) {
            if (bytes == 2) {
                // 8-bit values widen by 257. The copy keeps host byte order, which libtiff expects
                // for samples in memory.
                const uint16_t wide = uint16_t(v[s] * 257);
                std::memcpy(out + s * 2, &wide, 2);
            } else {
                out[s] = uchar(v[s]);
            }
        }
    };
    const std::size_t pixelBytes = std::size_t(samples) * bytes;
    if (settings.tiled) {
        // 16x16 tiles. For width 20, tiles start at x 0 and 16, and the second tile holds 4 real
        // columns.
        const int tile = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        std::vector<unsigned char> buffer(std::size_t(tile * tile) * pixelBytes);
        for (int ty = 0; ty < h; ty += tile) {
            for (int tx = 0; tx < w; tx += tile) {
                // Cleared for every tile, so the area past the right or bottom edge of a partial
                // tile is zero.
                std::fill(buffer.begin(), buffer.end(), 0);
                for (int y = ty; y < std::min(ty + tile, h); ++y)
                    for (int x = tx; x < std::min(tx + tile, w); ++x)
                        fill(&buffer[(std::size_t(y - ty) * tile + (x - tx)) * pixelBytes], x, y);
                TIFFWriteTile(tif, buffer.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
        }
    } else {
        // Four rows per strip. Scanlines are written in increasing y, one call per row.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<unsigned char> row(std::size_t(w) * pixelBytes);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                fill(&row[std::size_t(x) * pixelBytes], x, y);
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        }
    }
    // Closing writes the directory and flushes the file, so it must come before the file is read
    // back.
    TIFFClose(tif);
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- GIF --------------------------------------------------------------------------

namespace {

// giflib output callback: UserData is the QByteArray given to EGifOpen, and returning length
// reports that every byte was taken.
int appendGif(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// GIF colour maps hold a power of two entries, at least 2: a palette of 5 gives 8, and a palette
// of 0 or 1 gives 2. Entries past the palette are black.
ColorMapObject *gifMap(const QList<QRgb> &palette)
{
    int size = 2;
    while (size < palette.size())
        size *= 2;
    ColorMapObject *map = GifMakeMapObject(size, nullptr);
    for (int i = 0; i < size; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    return map;
}

} // namespace

QByteArray makeGif(const GifSettings &settings)
{
    QByteArray bytes;
    int error = 0;
    GifFileType *gif = EGifOpen(&bytes, appendGif, &error);
    // true selects GIF89a, the version that carries graphics control extensions.
    EGifSetGifVersion(gif, true);
    ColorMapObject *map = gifMap(settings.palette);
    // The same map becomes either the global table here or the local table on the image
    // descriptor, never both.
    EGifPutScreenDesc(gif, settings.screenWidth, settings.screenHeight, 8, 0,
                      settings.localPalette ? nullptr : map);
    if (settings.transparentIndex >= 0) {
        // Only the transparent index is set; delay and disposal stay zero.
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = settings.transparentIndex;
        GifByteType ext[4];
        const size_t length = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), ext);
    }
    // The frame rectangle places the image inside the logical screen. indices holds frame width ×
    // height entries, row-major.
    const QRect f = settings.frame;
    EGifPutImageDesc(gif, f.x(), f.y(), f.width(), f.height(), settings.interlaced,
                     settings.localPalette ? map : nullptr);
    std::vector<GifPixelType> line(std::size_t(f.width()));
    const auto putRow = [&](int y) {
        for (int x = 0; x < f.width(); ++x)
            line[std::size_t(x)] = settings.indices[std::size_t(y) * f.width() + x];
        EGifPutLine(gif, line.data(), f.width());
    };
    if (settings.interlaced) {
        // GIF interlace order: every 8th row from 0, every 8th from 4, every 4th from 2, then
        // every 2nd from 1. For height 10 that gives rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < f.height(); y += step[pass])
                putRow(y);
    } else {
        for (int y = 0; y < f.height(); ++y)
            putRow(y);
    }
    // Writes the trailer and frees gif; the map is freed separately afterwards.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// --- JPEG 2000 --------------------------------------------------------------------

namespace {

// The OpenJPEG sink is a pair of buffer and current position. After a seek back, a write
// overwrites bytes in place; past the end, the buffer grows.
OPJ_SIZE_T appendJ2k(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *sink = static_cast<std::pair<QByteArray, qsizetype> *>(user);
    QByteArray &bytes = sink->first;
    qsizetype &pos = sink->second;
    if (pos + qsizetype(count) > bytes.size())
        bytes.resize(pos + qsizetype(count));
    std::memcpy(bytes.data() + pos, buffer, count);
    pos += qsizetype(count);
    return count;
}

// Moves the position forward, padding with zeros if it passes the end.
OPJ_OFF_T skipJ2k(OPJ_OFF_T count, void *user)
{
    auto *sink = static_cast<std::pair<QByteArray, qsizetype> *>(user);
    sink->second += qsizetype(count);
    if (sink->second > sink->first.size())
        sink->first.append(QByteArray(sink->second - sink->first.size(), '\0'));
    return count;
}

// Sets an absolute position, zero-padding the buffer out to it when needed.
OPJ_BOOL seekJ2k(OPJ_OFF_T position, void *user)
{
    auto *sink = static_cast<std::pair<QByteArray, qsizetype> *>(user);
    sink->second = qsizetype(position);
    if (sink->second > sink->first.size())
        sink->first.append(QByteArray(sink->second - sink->first.size(), '\0'));
    return OPJ_TRUE;
}

} // namespace

// Encodes an sYCC image whose two chroma components are subsampled by 2 both ways, as a raw
// codestream or inside a JP2 box when jp2 is set. Returns empty if any encoder step fails.
QByteArray makeSubsampledJ2k(const QImage &source, bool jp2)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const OPJ_UINT32 w = OPJ_UINT32(image.width()), h = OPJ_UINT32(image.height());
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < 3; ++c) {
        // Component 0 is full size. Chroma sizes round up, so width 5 gives 3 chroma columns.
        parms[c].dx = parms[c].dy = c ? 2 : 1;
        parms[c].w = c ? (w + 1) / 2 : w;
        parms[c].h = c ? (h + 1) / 2 : h;
        parms[c].prec = 8;
    }
    opj_image_t *img = opj_image_create(3, parms, OPJ_CLRSPC_SYCC);
    // The image grid spans w × h from origin 0.
    img->x1 = w;
    img->y1 = h;
    for (OPJ_UINT32 y = 0; y < h; ++y) {
        for (OPJ_UINT32 x = 0; x < w; ++x) {
            const QRgb p = image.pixel(int(x), int(y));
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            // Full-range BT.601 luma: pure red gives lround(76.245) = 76.
            img->comps[0].data[y * w + x] = int(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
            // Each chroma sample takes the top-left pixel of its 2x2 block, with no averaging.
            // Pure red gives Cb 85, and Cr 255.5 clamped to 255.
            if (x % 2 == 0 && y % 2 == 0) {
                const OPJ_UINT32 at = (y / 2) * parms[1].w + x / 2;
                img->comps[1].data[at] = int(std::lround(
                    std::clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b, 0.0, 255.0)));
                img->comps[2].data[at] = int(std::lround(
                    std::clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b, 0.0, 255.0)));
            }
        }
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    // One quality layer with rate 0 sets no compression-ratio target; cp_disto_alloc selects
    // rate-based allocation.
    cp.tcp_rates[0] = 0;
    cp.cp_disto_alloc = 1;
    cp.numresolution = 3;
    opj_codec_t *codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    std::pair<QByteArray, qsizetype> sink{QByteArray(), 0};
    // OPJ_FALSE makes this an output stream.
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_write_function(stream, appendJ2k);
    opj_stream_set_skip_function(stream, skipJ2k);
    opj_stream_set_seek_function(stream, seekJ2k);
    // sink must outlive the stream; no free function is given because sink is a local.
    opj_stream_set_user_data(stream, &sink, nullptr);
    // Short-circuits, so a failed step skips the rest and the function returns an empty array.
    const bool ok = opj_setup_encoder(codec, &cp, img) && opj_start_compress(codec, img, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    return ok ? sink.first : QByteArray();
}

// --- Other formats ----------------------------------------------------------------

QByteArray makeTga(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    // 18-byte TGA header, zeroed, so there is no ID field and no colour map.
    QByteArray t(18, '\0');
    t[2] = 2; // uncompressed true colour
    // Width and height are little-endian 16-bit values at offsets 12 and 14.
    t[12] = char(image.width() & 0xFF);
    t[13] = char(image.width() >> 8);
    t[14] = char(image.height() & 0xFF);
    t[15] = char(image.height() >> 8);
    // Bits per pixel.
    t[16] = 24;
    t[17] = 0x20; // first row at the top
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // TGA stores true colour as blue, green, red.
            t.append(char(row[3 * x + 2]));
            t.append(char(row[3 * x + 1]));
            t.append(char(row[3 * x]));
        }
    }
    // The TGA 2.0 footer: no extension area, no developer directory.
    t.append(QByteArray(8, '\0'));
    // With the 8 zero bytes above and the closing NUL, the footer is 26 bytes: two zero offsets,
    // then the signature.
    t.append("TRUEVISION-XFILE.", 17);
    t.append('\0');
    return t;
}

QByteArray makeWbmp(const QImage &image)
{
    // WBMP multi-byte integer: 7 bits per byte, most significant group first, with 0x80 set on
    // every byte but the last. 300 becomes 0x82 0x2C, and 0 becomes a single 0x00.
    const auto multiByte = [](QByteArray &out, int value) {
        QByteArray groups;
        do {
            groups.prepend(char(value & 0x7F));
            value >>= 7;
        } while (value);
        for (qsizetype i = 0; i + 1 < groups.size(); ++i)
            groups[i] = char(groups[i] | 0x80);
        out += groups;
    };
    QByteArray t;
    t.append('\0'); // type 0
    t.append('\0'); // fixed header
    multiByte(t, image.width());
    multiByte(t, image.height());
    // Rows are padded to whole bytes, leftmost pixel in the high bit. A red value of 128 or more
    // sets the bit, which WBMP reads as white.
    for (int y = 0; y < image.height(); ++y) {
        for (int x0 = 0; x0 < image.width(); x0 += 8) {
            int byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = x0 + bit;
                if (x < image.width() && qRed(image.pixel(x, y)) >= 128)
                    byte |= 0x80 >> bit;
            }
            t.append(char(byte));
        }
    }
    return t;
}

// Encodes through Qt's own writer plugins. The result is empty if no plugin handles format or the
// write fails; what quality means depends on the plugin.
QByteArray writeWithQt(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Runs the external convert program on a PNG copy of the image and returns the output file's
// bytes. It returns empty when no program is found, the temporary directory is invalid, the input
// cannot be written, or the run fails.
QByteArray magick(const QImage &image, const QStringList &arguments, const char *extension)
{
    // The Debian package's program, else whatever convert the path finds.
    QString program = QStringLiteral("/usr/bin/convert");
    if (!QFileInfo(program).isExecutable())
        program = QStandardPaths::findExecutable(QStringLiteral("convert"));
    QTemporaryDir dir;
    if (program.isEmpty() || !dir.isValid())
        return {};
    const QString input = dir.filePath(QStringLiteral("in.png"));
    const QString output = dir.filePath(QStringLiteral("out.") + QLatin1String(extension));
    QFile in(input);
    if (!in.open(QIODevice::WriteOnly) || in.write(makePng(image)) <= 0)
        return {};
    in.close();
    QProcess process;
    // Argument order is input, then arguments, then output: {"-quality", "50"} with extension
    // "jpg" runs convert in.png -quality 50 out.jpg.
    process.start(program, QStringList{input} + arguments + QStringList{output});
    // Returns empty on a timeout after 30 seconds, a start failure or a nonzero exit code.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    QFile out(output);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

namespace {

// Overwrites two existing bytes little-endian; at + 1 must lie within bytes.
void putLittle16(QByteArray &bytes, int at, int value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

} // namespace

// Hand-built TGA whose header fields come straight from s. Types 3 and 11 are grey, and types from
// 9 up are run-length coded. The descriptor combines alpha bit count, right-to-left (0x10) and
// top-down (0x20).
QByteArray makeTgaVariant(const QImage &source, const TgaSettings &s)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width(), height = image.height();
    QByteArray t(18, '\0');
    t[2] = char(s.type);
    putLittle16(t, 12, width);
    putLittle16(t, 14, height);
    t[16] = char(s.depth);
    t[17] = char(s.alphaBits | (s.rightToLeft ? 0x10 : 0) | (s.topDown ? 0x20 : 0));
    const bool grey = s.type == 3 || s.type == 11;
    // The pixels in file order.
    std::vector<QByteArray> pixels;
    // Pixels are gathered in file order: bottom row first unless topDown, and right to left when
    // rightToLeft. With height 4 and neither flag, file row 0 is image row 3.
    for (int row = 0; row < height; ++row) {
        const int y = s.topDown ? row : height - 1 - row;
        for (int column = 0; column < width; ++column) {
            const int x = s.rightToLeft ? width - 1 - column : column;
            const QRgb p = image.pixel(x, y);
            QByteArray b;
            if (grey) {
                b.append(char(qRed(p)));
                // 16-bit grey is one grey byte followed by one alpha byte.
                if (s.depth == 16)
                    b.append(char(qAlpha(p)));
            } else if (s.depth == 16) {
                // Packed as 1-5-5-5, alpha bit on top, then red, green and blue. Opaque pure red
                // is 0x7C00 | 0x8000 = 0xFC00, stored as 00 FC.
                const int v = (qRed(p) >> 3) << 10 | (qGreen(p) >> 3) << 5 | (qBlue(p) >> 3) |
                              (qAlpha(p) >= 128 ? 0x8000 : 0);
                b.append(char(v & 0xFF)).append(char(v >> 8));
            } else {
                // True colour is stored blue, green, red, with an alpha byte added at 32 bits.
                b.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
                if (s.depth == 32)
                    b.append(char(qAlpha(p)));
            }
            pixels.push_back(b);
        }
    }
    // Types below 9 store pixels raw, back to back.
    if (s.type < 9) {
        for (const QByteArray &b : pixels)
            t += b;
    } else {
        // Runs of equal pixels, else raw packets, at most 128 each, across rows.
        std::size_t i = 0;
        while (i < pixels.size()) {
            // A run packet is the header 0x80 | (count - 1) followed by one pixel; three equal
            // pixels give 0x82.
            std::size_t run = 1;
            while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
                ++run;
            if (run > 1) {
                t.append(char(0x80 | (run - 1))).append(pixels[i]);
                i += run;
                continue;
            }
            std::size_t raw = 1;
            // A raw packet stops before any pair of equal pixels, leaving them to start a run. A B
            // C C becomes raw 0x01 A B, then run 0x81 C.
            while (i + raw < pixels.size() && raw < 128 &&
                   (i + raw + 1 >= pixels.size() || pixels[i + raw] != pixels[i + raw + 1]))
                ++raw;
            t.append(char(raw - 1));
            for (std::size_t k = 0; k < raw; ++k)
                t += pixels[i + k];
            i += raw;
        }
    }
    // The footer is optional here, so tests can cover files without one.
    if (s.footer) {
        t.append(QByteArray(8, '\0'));
        t.append("TRUEVISION-XFILE.", 17);
        t.append('\0');
    }
    return t;
}

// indices holds one palette index per pixel, row-major. With one plane, indices are packed bits
// wide. With several planes, plane p holds bit p of each index at 1 bit per pixel. A bytesPerLine
// of 0 means the minimum: width 10 at 1 bit gives 2.
QByteArray makePcx(const std::vector<std::uint8_t> &indices, int width, int height, int bits,
                   int planes, const QList<QRgb> &palette, int bytesPerLine)
{
    if (bytesPerLine == 0)
        bytesPerLine = (width * bits + 7) / 8;
    QByteArray h(128, '\0');
    // Manufacturer byte, version 5, encoding 1 for run-length, then bits per pixel per plane.
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = char(bits);
    // The window is inclusive, so the maximum coordinates are width - 1 and height - 1. The
    // resolution below is 72 in both axes.
    putLittle16(h, 8, width - 1);
    putLittle16(h, 10, height - 1);
    putLittle16(h, 12, 72);
    putLittle16(h, 14, 72);
    // Up to 16 colours go into the header's 48-byte palette at offset 16; no 256-colour trailer is
    // written.
    for (int i = 0; i < std::min<int>(16, int(palette.size())); ++i) {
        h[16 + 3 * i] = char(qRed(palette[i]));
        h[17 + 3 * i] = char(qGreen(palette[i]));
        h[18 + 3 * i] = char(qBlue(palette[i]));
    }
    h[65] = char(planes);
    putLittle16(h, 66, bytesPerLine);
    // Palette info field set to 1.
    putLittle16(h, 68, 1);
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        for (int plane = 0; plane < planes; ++plane) {
            QByteArray line(bytesPerLine, '\0');
            for (int x = 0; x < width; ++x) {
                const int index = indices[std::size_t(y) * width + x];
                if (planes == 1) {
                    const int bit = x * bits;
                    // Packs high bits first: at 4 bits, x = 1 lands at bit 4 with shift 0, the low
                    // nibble of byte 0.
                    line[bit / 8] = char(line[bit / 8] | (index << (8 - bits - bit % 8)));
                } else if ((index >> plane) & 1) {
                    line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8)));
                }
            }
            rows += line;
        }
    }
    // Run-length coded over the whole picture, runs crossing rows as some writers do.
    QByteArray out = h;
    // A count byte has its top two bits set and a 6-bit count, so runs stop at 63. A single byte
    // whose own top two bits are set must still be written with a count: 0xC5 alone becomes C1 C5,
    // and five zeros become C5 00.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype run = 1;
        while (i + run < rows.size() && run < 63 && rows[i + run] == rows[i])
            ++run;
        const auto byte = quint8(rows[i]);
        if (run > 1 || (byte & 0xC0) == 0xC0)
            out.append(char(0xC0 | run));
        out.append(char(byte));
        i += run;
    }
    return out;
}

// Writes a 1-bit bitmap PSD: big-endian header, empty colour-mode, resource and layer sections,
// then raw rows padded to whole bytes. A set bit marks a dark pixel, one whose red value is below
// 128.
QByteArray makeBitmapPsd(const QImage &image)
{
    QByteArray p("8BPS", 4);
    const auto u16 = [&](int v) { p.append(char(v >> 8)).append(char(v & 0xFF)); };
    const auto u32 = [&](quint32 v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    };
    u16(1);
    // Six reserved zero bytes follow version 1.
    p.append(QByteArray(6, '\0'));
    u16(1); // channels
    // PSD stores height before width.
    u32(quint32(image.height()));
    u32(quint32(image.width()));
    u16(1); // depth
    // Colour mode 0 is bitmap.
    u16(0); // bitmap
    u32(0); // colour mode data
    u32(0); // image resources
    u32(0); // layers
    // Compression 0 means the rows follow raw.
    u16(0); // raw
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row((image.width() + 7) / 8, '\0');
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(image.pixel(x, y)) < 128)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        p += row;
    }
    return p;
}

// Continuous-tone test picture, unlike the flat areas of quadrants: horizontal and vertical
// gradients, a sine ripple in green and a soft disc centred at (0.6, 0.4) of the image.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double d = std::hypot(u - 0.6, v - 0.4);
            // The disc weight is 1 within a distance of 1/12 of the image, falling to 0 at 0.25.
            const double disc = std::clamp(1.5 - d * 6, 0.0, 1.0);
            // Clamped to 0..255 before the uchar conversion; red peaks at 40 + 180 + 30 = 250.
            row[3 * x] = uchar(std::clamp(40 + 180 * u + 30 * disc, 0.0, 255.0));
            row[3 * x + 1] = uchar(std::clamp(60 + 120 * v + 60 * std::sin(6 * u), 0.0, 255.0));
            row[3 * x + 2] = uchar(std::clamp(200 - 150 * u * v + 50 * disc, 0.0, 255.0));
        }
    }
    return image;
}

} // namespace lumenbox::test
