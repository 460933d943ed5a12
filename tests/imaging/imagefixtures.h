#pragma once

// Picture files made by the tests themselves, written with the codec libraries
// directly (not through the code under test), so a decoder is checked against an
// independent writer.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace lumenbox::test {

// Four quadrants: top left red, top right green, bottom left blue, bottom right
// white. Every turn and mirror of it looks different.
QImage quadrants(int width, int height, QImage::Format format = QImage::Format_RGB888);
// The expected colours of quadrants() in the order top left, top right, bottom left,
// bottom right.
extern const QRgb kQuadrantColours[4];
// The colour at the centre of each quadrant of `image`, in the same order.
QList<QRgb> quadrantCentres(const QImage &image);
// True when every channel of a and b differs by at most `tolerance`.
bool near(QRgb a, QRgb b, int tolerance);

// The picture a camera stores for an upright picture when it records EXIF
// orientation `orientation` (1..8), made with Qt's own transforms.
QImage storedForOrientation(const QImage &upright, int orientation);
// A little-endian (or big-endian) TIFF structure whose first directory holds only
// the Orientation tag.
QByteArray exifTiff(int orientation, bool bigEndian = false);

enum class JpegColour { YCbCr, Grey, Rgb, Cmyk, Ycck };
struct JpegSettings
{
    int quality = 95;
    JpegColour colour = JpegColour::YCbCr;
    bool progressive = false;
    int orientation = 0; // 0: no EXIF segment
    int restartRows = 0; // restart markers in the picture data every so many MCU rows
};
// A JPEG of `image` (RGB); CMYK and YCCK are written the way Adobe writes them,
// inverted, with the APP14 marker.
QByteArray makeJpeg(const QImage &image, const JpegSettings &settings = {});

// A PNG of an RGB(A) picture, optionally with an eXIf chunk before or after IDAT.
QByteArray makePng(const QImage &image, const QByteArray &exif = {}, bool exifAfterData = false);
// A PNG of the given colour type and depth whose pixels follow a fixed pattern;
// `expected` receives the picture a correct decoder makes of it (ARGB32).
struct PngCase
{
    int colorType; // PNG_COLOR_TYPE_*
    int bitDepth;
    bool interlaced;
    bool transparency; // a tRNS chunk
};
QByteArray makePatternPng(const PngCase &c, int width, int height, QImage *expected);

enum class TiffModel { Rgb, Rgba, Grey, Cmyk, Palette };
struct TiffSettings
{
    TiffModel model = TiffModel::Rgb;
    int bits = 8;
    bool tiled = false;
    int compression = 5; // COMPRESSION_LZW
    int orientation = 1;
    bool lsbFirst = false; // FillOrder 2: bits stored least significant first
};
// A TIFF of `image` (its colours; grey takes the red channel, palette the colours of
// the picture, at most 256).
QByteArray makeTiff(const QImage &image, const TiffSettings &settings = {});

struct GifSettings
{
    int screenWidth = 0;
    int screenHeight = 0;
    QRect frame;               // position and size of the first frame
    QList<QRgb> palette;       // at most 256 entries
    bool localPalette = false; // in the frame instead of the screen
    bool interlaced = false;
    int transparentIndex = -1;         // a graphics control extension when >= 0
    std::vector<std::uint8_t> indices; // frame width × height, row by row
};
QByteArray makeGif(const GifSettings &settings);

// A JPEG 2000 codestream (or .jp2 file) in YCbCr with chroma halved in both
// directions, written with OpenJPEG.
QByteArray makeSubsampledJ2k(const QImage &image, bool jp2);

// Uncompressed 24-bit TGA, top-left origin.
QByteArray makeTga(const QImage &image);
// A type 0 WBMP: 1 bit per pixel, white where the red channel is at least 128.
QByteArray makeWbmp(const QImage &image);
// A file of another format written by Qt (bmp, ppm, xpm, ico, webp ...).
QByteArray writeWithQt(const QImage &image, const char *format, int quality = -1);

// The file ImageMagick's convert writes from a PNG of `image` with `arguments` between
// input and output (e.g. {"-type", "Palette"}), in the format of `extension`. Empty
// when convert is missing or fails.
QByteArray magick(const QImage &image, const QStringList &arguments, const char *extension);

struct TgaSettings
{
    int type = 2;   // 2, 3 (grey: the red channel), 10, 11 (run-length)
    int depth = 24; // true colour 16, 24 or 32; grey 8 or 16 (grey and alpha)
    int alphaBits = 0;
    bool topDown = false;
    bool rightToLeft = false;
    bool footer = false;
};
// A TGA written by hand; run-length packets run on from one row into the next.
QByteArray makeTgaVariant(const QImage &image, const TgaSettings &settings);

// A run-length PCX of palette indices (width × height, row by row) in `planes` planes
// of `bits` bits, with the 16 colours in the header and rows of `bytesPerLine` bytes
// per plane (0: the least that holds a row).
QByteArray makePcx(const std::vector<std::uint8_t> &indices, int width, int height, int bits,
                   int planes, const QList<QRgb> &palette, int bytesPerLine = 0);

// A raw PSD in bitmap mode: one bit per pixel, 1 where `image` is black.
QByteArray makeBitmapPsd(const QImage &image);

// A typical sized, smooth, photo-like picture: gradients with a soft disc.
QImage photoLike(int width, int height);

} // namespace lumenbox::test
