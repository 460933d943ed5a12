/*
 * Exercises the picture codecs end to end: fixture writers and Qt produce files in each supported
 * format, decodeImageData or decodeImageFile reads them back, and the result's type, description,
 * sizes, pixel format and colours are checked. Most cases draw four-colour quadrants and compare
 * only the quadrant centres within a per-case tolerance. Lossless paths such as PNG colour types,
 * orientation carriers and encoder round trips compare pixel by pixel. Further groups cover JPEG
 * preview scaling, EXIF orientation, GIF logical screens, the quantizer, the encoders, saving by
 * extension, extension lists, error texts, refusal of non-regular files, concurrent threads and
 * header-only JPEG decoding. The helpers decode and errorOf wrap the API and turn a thrown Error
 * into text that tests can compare.
 */
#include "error.h"
#include "imagecodecs.h"
#include "imagefixtures.h"
#include "imageops.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumenbox::test {
// Gives gtest a readable name for a PNG case in failure output. An interlaced palette image with a
// transparency chunk prints as "type 3 depth 4 interlaced tRNS".
void PrintTo(const PngCase &c, std::ostream *os)
{
    *os << "type " << c.colorType << " depth " << c.bitDepth << (c.interlaced ? " interlaced" : "")
        << (c.transparency ? " tRNS" : "");
}
} // namespace lumenbox::test

using namespace lumenbox;
using namespace lumenbox::imaging;
using namespace lumenbox::test;

namespace {

// Decodes bytes with default options except preview. The default name has no extension, so the
// format is found from the content alone. Callers pass a name when the extension counts, as for
// TGA and WBMP.
DecodedImage decode(const QByteArray &bytes, const QString &name = QStringLiteral("picture"),
                    bool preview = false)
{
    DecodeOptions options;
    options.preview = preview;
    return decodeImageData(bytes, name, options);
}

// Runs the action and returns the message of the Error it throws, or the fixed text "(no error)"
// when it returns normally. A missing failure therefore shows up as a string mismatch in
// EXPECT_EQ. Any other exception type passes through.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Mean absolute difference per channel over the whole picture.
double meanError(const QImage &a, const QImage &b)
{
    // Both pictures are converted to RGB888 so that alpha and pixel format do not count, only the
    // colour bytes. b must be at least as large as a, since its rows are read using a's width and
    // height.
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    // Divides by the number of channel samples: a 2 × 1 picture whose only difference is 6 in one
    // channel scores 6 / 6 = 1.0.
    return sum / (double(x.width()) * x.height() * 3);
}

// Black and white quadrants (top left black), for the one-bit formats.
QImage blackWhite(int width, int height)
{
    // Starts from quadrants only for its size and format, then overwrites every pixel. A pixel is
    // black where its column half and row half agree, which gives the top left and bottom right
    // quadrants.
    QImage image = quadrants(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y, ((x < width / 2) == (y < height / 2)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

QImage greyQuadrants(int width, int height)
{
    // Grey version of the quadrants. It serves as the PGM source and as the expected result when a
    // grey format is saved.
    return quadrants(width, height).convertToFormat(QImage::Format_Grayscale8);
}

// ---------------------------------------------------------------------------------
// Every format decodes a picture made by an independent writer.

struct FormatCase
{
    const char *label;
    const char *fileName; // the extension matters only for TGA and WBMP
    // Builds the source picture. The colour formats share kQuad, while the one-bit and grey
    // formats supply their own.
    std::function<QImage()> picture;
    // Encodes the picture. The resulting bytes must not be empty.
    std::function<QByteArray(const QImage &)> write;
    ImageFileType type;
    // Expected DecodedImage::description, which names the format and, for some formats, the colour
    // model or compression.
    const char *description;
    // Largest per-channel difference accepted at each quadrant centre, 0 for the lossless formats.
    int tolerance;
    // Whether the decoded picture is expected as ARGB32 rather than RGB888.
    bool alpha;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.label;
}

class FormatDecodeTest : public ::testing::TestWithParam<FormatCase>
{
};

// For each format: write the source, decode it under the case's file name, then check the type,
// description, decoded size, reported full size, pixel format, and the four quadrant centres
// within the case tolerance.
TEST_P(FormatDecodeTest, DecodesPictureWithSizeTypeAndDescription)
{
    const FormatCase &c = GetParam();
    const QImage source = c.picture();
    const QByteArray bytes = c.write(source);
    ASSERT_FALSE(bytes.isEmpty());

    const DecodedImage d = decode(bytes, QString::fromLatin1(c.fileName));
    EXPECT_EQ(d.fileType, c.type);
    EXPECT_EQ(d.description, QString::fromLatin1(c.description));
    EXPECT_EQ(d.image.size(), source.size());
    EXPECT_EQ(d.fullWidth, source.width());
    EXPECT_EQ(d.fullHeight, source.height());
    EXPECT_EQ(d.image.format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    const QList<QRgb> expected = quadrantCentres(source);
    const QList<QRgb> got = quadrantCentres(d.image);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(near(got[i], expected[i], c.tolerance))
            << "quadrant " << i << ": got " << std::hex << got[i] << ", expected " << expected[i];
    }
}

// A 32 × 24 quadrant picture shared by the colour formats.
const auto kQuad = [] { return quadrants(32, 24); };

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatDecodeTest,
    ::testing::Values(
        FormatCase{"jpeg", "a.jpg", kQuad, [](const QImage &i) { return makeJpeg(i); }, ftJPEG,
                   "JPEG Bitmap (JPG) YCbCr", 12, false},
        FormatCase{"jpeg-progressive", "a.jpg", kQuad,
                   [](const QImage &i) {
                       // Quality 95 and YCbCr with the third option switched on, the progressive
                       // variant named by the label. It must decode to the same description as the
                       // baseline file.
                       return makeJpeg(i, {95, JpegColour::YCbCr, true});
                   },
                   ftJPEG, "JPEG Bitmap (JPG) YCbCr", 12, false},
        FormatCase{"png", "a.png", kQuad, [](const QImage &i) { return makePng(i); }, ftPNG,
                   "Portable Network Graphics (PNG) RGB", 0, false},
        FormatCase{"gif", "a.gif", kQuad,
                   [](const QImage &i) {
                       // Indexed GIF whose logical screen and single frame both cover the whole
                       // picture, with kQuadrantColours as the palette.
                       GifSettings s;
                       s.screenWidth = i.width();
                       s.screenHeight = i.height();
                       s.frame = i.rect();
                       s.palette =
                           QList<QRgb>(std::begin(kQuadrantColours), std::end(kQuadrantColours));
                       // Each pixel's index is the position of its colour in kQuadrantColours, the
                       // same order as the palette. The decoder therefore maps it back to that
                       // colour, and the tolerance can be 0.
                       for (int y = 0; y < i.height(); ++y)
                           for (int x = 0; x < i.width(); ++x)
                               s.indices.push_back(std::uint8_t(
                                   std::find(std::begin(kQuadrantColours),
                                             std::end(kQuadrantColours), i.pixel(x, y)) -
                                   std::begin(kQuadrantColours)));
                       return makeGif(s);
                   },
                   ftGIF, "CompuServe Bitmap (GIF)", 0, false},
        FormatCase{"tiff", "a.tif", kQuad, [](const QImage &i) { return makeTiff(i); }, ftTIFF,
                   "TIFF Bitmap (TIF) LZW", 0, false},
        FormatCase{"jp2", "a.jp2", kQuad,
                   [](const QImage &i) { return makeSubsampledJ2k(i, true); }, ftJP2,
                   "JPEG 2000 (JP2)", 3, false},
        FormatCase{"j2k", "a.j2k", kQuad,
                   [](const QImage &i) { return makeSubsampledJ2k(i, false); }, ftJ2K,
                   "JPEG 2000 Code Stream (J2K)", 3, false},
        FormatCase{"bmp", "a.bmp", kQuad, [](const QImage &i) { return writeWithQt(i, "bmp"); },
                   ftBMP, "Windows Bitmap (BMP)", 0, false},
        FormatCase{"ico", "a.ico", kQuad, [](const QImage &i) { return writeWithQt(i, "ico"); },
                   ftICO, "Windows Icon (ICO)", 0, false},
        FormatCase{"cur", "a.cur", kQuad,
                   [](const QImage &i) {
                       // Qt writes an icon directory; a cursor differs in its type field.
                       QByteArray cur = writeWithQt(i, "ico");
                       // After two reserved bytes comes the little-endian type word, 1 for an icon
                       // and 2 for a cursor, so changing its low byte is enough.
                       cur[2] = 2;
                       return cur;
                   },
                   ftCUR, "Windows Cursor (CUR)", 0, false},
        FormatCase{"ppm", "a.ppm", kQuad, [](const QImage &i) { return writeWithQt(i, "ppm"); },
                   ftPNM, "Portable Pixmap (PPM)", 0, false},
        FormatCase{"pgm", "a.pgm", [] { return greyQuadrants(32, 24); },
                   [](const QImage &i) { return writeWithQt(i, "pgm"); }, ftPNM,
                   "Portable Greymap (PGM)", 0, false},
        FormatCase{"pbm", "a.pbm", [] { return blackWhite(32, 24); },
                   [](const QImage &i) { return writeWithQt(i, "pbm"); }, ftPNM,
                   "Portable Bitmap (PBM)", 0, false},
        FormatCase{"tga", "a.tga", kQuad, [](const QImage &i) { return makeTga(i); }, ftTGA,
                   "Targa Bitmap (TGA) RGB", 0, false},
        FormatCase{"wbmp", "a.wbmp", [] { return blackWhite(32, 24); },
                   [](const QImage &i) { return makeWbmp(i); }, ftWBMP, "Wireless Bitmap (WBMP)", 0,
                   false},
        FormatCase{"xpm", "a.xpm", kQuad, [](const QImage &i) { return writeWithQt(i, "xpm"); },
                   ftXPM, "X PixMap (XPM)", 0, false},
        FormatCase{"webp", "a.webp", kQuad,
                   [](const QImage &i) { return writeWithQt(i, "webp", 100); }, ftWebP,
                   "WebP Image (WEBP)", 4, false}),
    [](const ::testing::TestParamInfo<FormatCase> &info) {
        // gtest test names may hold only letters, digits and underscores, so "jpeg-progressive"
        // becomes "jpeg_progressive".
        return QString::fromLatin1(info.param.label).replace('-', '_').toStdString();
    });

// A PNG saved under a .JPG name is still decoded as PNG, so detection reads the bytes rather than
// the extension.
TEST(FormatDetection, ContentDecidesNotTheExtension)
{
    const QByteArray png = makePng(quadrants(8, 6));
    const DecodedImage d = decode(png, QStringLiteral("holiday.JPG"));
    EXPECT_EQ(d.fileType, ftPNG);
    EXPECT_EQ(d.image.size(), QSize(8, 6));
}

// ---------------------------------------------------------------------------------
// JPEG preview mode: the smallest DCT scale that keeps 148 pixels on both sides.

struct PreviewCase
{
    // Size of the JPEG that is written.
    int width, height;
    // Size the preview decode must produce. The full size must still be reported alongside it.
    int previewWidth, previewHeight;
};

void PrintTo(const PreviewCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height;
}

class JpegPreviewTest : public ::testing::TestWithParam<PreviewCase>
{
};

TEST_P(JpegPreviewTest, DecodesAtSmallestScaleAndReportsFullSize)
{
    const PreviewCase &c = GetParam();
    // Quality 75, with the other options left at their defaults.
    const QByteArray jpeg = makeJpeg(quadrants(c.width, c.height), {75});
    // The third argument switches on preview mode.
    const DecodedImage d = decode(jpeg, QStringLiteral("big.jpg"), true);
    EXPECT_EQ(d.image.size(), QSize(c.previewWidth, c.previewHeight));
    EXPECT_EQ(d.fullWidth, c.width);
    EXPECT_EQ(d.fullHeight, c.height);
    EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
    const QList<QRgb> got = quadrantCentres(d.image);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(got[i], kQuadrantColours[i], 24)) << "quadrant " << i;
}

// Each side is divided by 8, 4, 2 or 1 and rounded up, and the smallest scale that keeps both
// sides at 148 or more wins. For 1000 × 800, 1/8 gives 125 × 100, which is too small, so 1/4 gives
// 250 × 200. For 300, 1/4 gives 75, so 1/2 gives 150.
INSTANTIATE_TEST_SUITE_P(Scales, JpegPreviewTest,
                         ::testing::Values(PreviewCase{4000, 3000, 500, 375}, // 1/8
                                           PreviewCase{1183, 1600, 148,
                                                       200}, // 1/8 just fits (147.9 rounds up)
                                           PreviewCase{1176, 1600, 294, 400}, // 1/8 is 147
                                           PreviewCase{1000, 800, 250, 200},  // 1/4
                                           PreviewCase{300, 300, 150, 150},   // 1/2
                                           PreviewCase{200, 200, 200, 200},   // full
                                           PreviewCase{100, 60, 100, 60}));   // smaller

// Without preview, the same 1000 × 800 file that previews at 250 × 200 comes back unscaled.
TEST(JpegDecode, FullModeDecodesFullSize)
{
    const QByteArray jpeg = makeJpeg(quadrants(1000, 800), {75});
    const DecodedImage d = decode(jpeg);
    EXPECT_EQ(d.image.size(), QSize(1000, 800));
    EXPECT_EQ(d.fullWidth, 1000);
    EXPECT_EQ(d.fullHeight, 800);
}

// ---------------------------------------------------------------------------------
// JPEG colour models.

struct JpegColourCase
{
    // Test-name suffix.
    const char *label;
    // Colour model the fixture writes into the JPEG.
    JpegColour colour;
    // Model name expected at the end of the description.
    const char *model;
};

void PrintTo(const JpegColourCase &c, std::ostream *os)
{
    *os << c.label;
}

class JpegColourTest : public ::testing::TestWithParam<JpegColourCase>
{
};

// Checks each model in both full and preview mode. At 48 × 32 even 1/2 would give 24 pixels, under
// 148, so the preview is also full size, which is why both modes must match the source size.
TEST_P(JpegColourTest, DecodesToRgbWithTheRightColours)
{
    const JpegColourCase &c = GetParam();
    const QImage source = quadrants(48, 32);
    for (bool preview : {false, true}) {
        const DecodedImage d =
            decode(makeJpeg(source, {95, c.colour}), QStringLiteral("c.jpg"), preview);
        EXPECT_EQ(d.description, QStringLiteral("JPEG Bitmap (JPG) %1").arg(c.model));
        EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
        ASSERT_EQ(d.image.size(), source.size());
        const QList<QRgb> got = quadrantCentres(d.image);
        for (int i = 0; i < 4; ++i) {
            QRgb want = kQuadrantColours[i];
            if (c.colour == JpegColour::Grey) // the grey file holds the red channel
                want = qRgb(qRed(want), qRed(want), qRed(want));
            EXPECT_TRUE(near(got[i], want, 10))
                << "quadrant " << i << ": got " << std::hex << got[i] << ", want " << want;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, JpegColourTest,
                         ::testing::Values(JpegColourCase{"ycbcr", JpegColour::YCbCr, "YCbCr"},
                                           JpegColourCase{"rgb", JpegColour::Rgb, "RGB"},
                                           JpegColourCase{"grey", JpegColour::Grey, "Greyscale"},
                                           JpegColourCase{"cmyk", JpegColour::Cmyk, "CMYK"},
                                           JpegColourCase{"ycck", JpegColour::Ycck, "YCCK"}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------
// EXIF orientation: every value gives the upright picture.

enum class Carrier { Jpeg, PngBeforeData, PngAfterData, PngBigEndianExif, Tiff };

// Test-name prefix for each carrier. The empty string after the switch is returned only for a
// value outside the enumerators.
const char *carrierName(Carrier c)
{
    switch (c) {
    case Carrier::Jpeg:
        return "jpeg";
    case Carrier::PngBeforeData:
        return "png";
    case Carrier::PngAfterData:
        return "png_exif_after_data";
    case Carrier::PngBigEndianExif:
        return "png_big_endian_exif";
    case Carrier::Tiff:
        return "tiff";
    }
    return "";
}

// Six different colours in three columns and two rows.
QImage sixColours()
{
    // Every pixel has a different colour, so each of the eight orientations, even a plain flip,
    // moves at least one colour. An exact comparison then catches a wrong transform.
    QImage image(3, 2, QImage::Format_RGB888);
    const QRgb colours[6] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i]);
    return image;
}

class OrientationTest : public ::testing::TestWithParam<std::tuple<Carrier, int>>
{
};

TEST_P(OrientationTest, PictureComesUpright)
{
    // Unpacks the (carrier, orientation) pair produced by Combine.
    const auto [carrier, orientation] = GetParam();
    // JPEG is lossy, so it uses larger quadrants compared with a tolerance. The other carriers
    // keep the six colours exact.
    const bool lossy = carrier == Carrier::Jpeg;
    const QImage upright = lossy ? quadrants(64, 48) : sixColours();
    // Produces the stored pixels that, shown with this EXIF orientation, look like upright.
    const QImage stored = storedForOrientation(upright, orientation);
    // Orientations 5 to 8 include a transposition, so the stored picture has its width and height
    // swapped.
    ASSERT_EQ(stored.size(), orientation >= 5 ? upright.size().transposed() : upright.size());

    QByteArray bytes;
    switch (carrier) {
    case Carrier::Jpeg:
        // The fourth JPEG option carries the orientation.
        bytes = makeJpeg(stored, {95, JpegColour::YCbCr, false, orientation});
        break;
    case Carrier::PngBeforeData:
        // The EXIF block goes before the image data.
        bytes = makePng(stored, exifTiff(orientation));
        break;
    case Carrier::PngAfterData:
        // The third argument places the EXIF chunk after the image data, where the decoder must
        // still find it.
        bytes = makePng(stored, exifTiff(orientation), true);
        break;
    case Carrier::PngBigEndianExif:
        // The second argument to exifTiff makes the EXIF block big-endian.
        bytes = makePng(stored, exifTiff(orientation, true));
        break;
    case Carrier::Tiff:
        // RGB, 8 bits, strips, compression code 5 (named LZW in the TIFF cases below) and the
        // orientation tag.
        bytes = makeTiff(stored, {TiffModel::Rgb, 8, false, 5, orientation});
        break;
    }
    const DecodedImage d = decode(bytes);
    // Both the decoded picture and the reported full size must be upright, whatever the stored
    // shape.
    ASSERT_EQ(d.image.size(), upright.size());
    EXPECT_EQ(d.fullWidth, upright.width());
    EXPECT_EQ(d.fullHeight, upright.height());
    if (lossy) {
        const QList<QRgb> got = quadrantCentres(d.image);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(got[i], kQuadrantColours[i], 16)) << "quadrant " << i;
    } else {
        EXPECT_EQ(d.image.convertToFormat(QImage::Format_RGB888), upright);
    }
}

// Range(1, 9) excludes its end, giving the eight EXIF values. Names read like
// png_exif_after_data_6.
INSTANTIATE_TEST_SUITE_P(AllValues, OrientationTest,
                         ::testing::Combine(::testing::Values(Carrier::Jpeg, Carrier::PngBeforeData,
                                                              Carrier::PngAfterData,
                                                              Carrier::PngBigEndianExif,
                                                              Carrier::Tiff),
                                            ::testing::Range(1, 9)),
                         [](const auto &info) {
                             return std::string(carrierName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Orientation, PreviewDecodeReportsUprightFullSize)
{
    // Stored 800 × 1000, shown turned clockwise: upright 1000 × 800, preview at 1/4.
    const QImage stored = storedForOrientation(quadrants(1000, 800), 6);
    const DecodedImage d =
        decode(makeJpeg(stored, {80, JpegColour::YCbCr, false, 6}), QStringLiteral("p.jpg"), true);
    // Upright the picture is 1000 × 800. At 1/8 it would be 125 × 100, below 148, so 1/4 gives 250
    // × 200. The reported size is the upright full size, not the stored 800 × 1000.
    EXPECT_EQ(d.image.size(), QSize(250, 200));
    EXPECT_EQ(d.fullWidth, 1000);
    EXPECT_EQ(d.fullHeight, 800);
    const QList<QRgb> got = quadrantCentres(d.image);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(got[i], kQuadrantColours[i], 24)) << "quadrant " << i;
}

// Orientation 9 lies outside 1 to 8, so the picture must come back exactly as stored.
TEST(Orientation, OutOfRangeValueIsIgnored)
{
    const QImage picture = sixColours();
    const DecodedImage d = decode(makePng(picture, exifTiff(9)));
    EXPECT_EQ(d.image.convertToFormat(QImage::Format_RGB888), picture);
}

// ---------------------------------------------------------------------------------
// PNG: every colour type and depth, tRNS, interlace.

class PngColourTypeTest : public ::testing::TestWithParam<PngCase>
{
};

TEST_P(PngColourTypeTest, DecodesEveryPixel)
{
    const PngCase &c = GetParam();
    QImage expected;
    // makePatternPng writes a 13 × 11 file for the case and fills expected with the pixels it
    // should decode to.
    const QByteArray png = makePatternPng(c, 13, 11, &expected);
    const DecodedImage d = decode(png);
    // A picture with alpha, whether from an alpha colour type or a tRNS chunk, must decode to
    // ARGB32.
    const bool alpha = expected.hasAlphaChannel();
    ASSERT_EQ(d.image.size(), QSize(13, 11));
    EXPECT_EQ(d.image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    int wrong = 0;
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 13; ++x) {
            const QRgb got = d.image.pixel(x, y), want = expected.pixel(x, y);
            // Only the first three wrong pixels are reported in detail, but the count still covers
            // them all.
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << got
                              << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Indexed by the PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Entries
    // 1 and 5 are not colour types and stay empty.
    static const char *const kModels[] = {"Greyscale",       "", "RGB", "Palette",
                                          "Greyscale Alpha", "", "RGBA"};
    EXPECT_EQ(d.description,
              QStringLiteral("Portable Network Graphics (PNG) %1").arg(kModels[c.colorType]));
}

// Each case gives colour type, bit depth, interlace and tRNS. Together they cover the depths each
// colour type allows, with and without Adam7 interlacing and transparency chunks.
INSTANTIATE_TEST_SUITE_P(ColourTypes, PngColourTypeTest,
                         ::testing::Values(PngCase{PNG_COLOR_TYPE_GRAY, 1, false, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 2, false, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 4, false, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 8, false, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 16, false, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 1, true, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 2, false, true},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 8, false, true},
                                           PngCase{PNG_COLOR_TYPE_GRAY, 16, false, true},
                                           PngCase{PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                                           PngCase{PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
                                           PngCase{PNG_COLOR_TYPE_RGB, 8, false, false},
                                           PngCase{PNG_COLOR_TYPE_RGB, 16, false, false},
                                           PngCase{PNG_COLOR_TYPE_RGB, 8, true, false},
                                           PngCase{PNG_COLOR_TYPE_RGB, 8, false, true},
                                           PngCase{PNG_COLOR_TYPE_RGB, 16, false, true},
                                           PngCase{PNG_COLOR_TYPE_PALETTE, 1, false, false},
                                           PngCase{PNG_COLOR_TYPE_PALETTE, 2, false, true},
                                           PngCase{PNG_COLOR_TYPE_PALETTE, 4, true, true},
                                           PngCase{PNG_COLOR_TYPE_PALETTE, 8, false, false},
                                           PngCase{PNG_COLOR_TYPE_PALETTE, 8, false, true},
                                           PngCase{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                                           PngCase{PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                                           PngCase{PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}));

// ---------------------------------------------------------------------------------
// TIFF: photometric models, depths, tiles and compressions of the first page.

struct TiffCase
{
    // Test-name suffix.
    const char *label;
    // Model, bit depth, tiling, compression code and orientation, with an optional sixth bit-order
    // flag.
    TiffSettings settings;
    // Compression name expected at the end of the description.
    const char *compression;
};

void PrintTo(const TiffCase &c, std::ostream *os)
{
    *os << c.label;
}

class TiffVariantTest : public ::testing::TestWithParam<TiffCase>
{
};

TEST_P(TiffVariantTest, DecodesColoursAndNamesCompression)
{
    const TiffCase &c = GetParam();
    // ARGB32 lets the RGBA case hold transparent pixels. Row 0 is then overwritten so that x = 0
    // gives (1, 250, 7) and x = 39 gives (235, 55, 124), with neighbouring columns differing in
    // every channel.
    QImage source = quadrants(40, 30, QImage::Format_ARGB32);
    // The first row in uneven values, which show a wrong bit order or byte order.
    for (int x = 0; x < 40; ++x)
        source.setPixel(x, 0, qRgb(x * 6 + 1, 250 - x * 5, x * 3 + 7));
    const bool alpha = c.settings.model == TiffModel::Rgba;
    // For RGBA the bottom row is made fully transparent and checked later at (7, 29).
    if (alpha) {
        for (int x = 0; x < 40; ++x)
            source.setPixel(x, 29, qRgba(0, 0, 0, 0));
    }
    const QByteArray file = makeTiff(source, c.settings);
    // detach gives the copy its own buffer, so the comparison below sees any write the decoder
    // makes to the bytes it was handed.
    QByteArray untouched = file;
    untouched.detach();
    const DecodedImage d = decode(file);
    EXPECT_EQ(file, untouched); // libtiff reads the bytes in place and must not change them
    EXPECT_EQ(d.fileType, ftTIFF);
    EXPECT_EQ(d.description, QStringLiteral("TIFF Bitmap (TIF) %1").arg(c.compression));
    ASSERT_EQ(d.image.size(), QSize(40, 30));
    EXPECT_EQ(d.image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    const QList<QRgb> got = quadrantCentres(d.image);
    for (int i = 0; i < 4; ++i) {
        QRgb want = kQuadrantColours[i];
        if (c.settings.model == TiffModel::Grey) // the grey file holds the red channel
            want = qRgb(qRed(want), qRed(want), qRed(want));
        // The quadrant centres must be exact for every model.
        EXPECT_TRUE(near(got[i], want, 0))
            << "quadrant " << i << ": got " << std::hex << got[i] << ", want " << want;
    }
    for (int x = 0; x < 40; ++x) {
        QRgb want = source.pixel(x, 0);
        if (c.settings.model == TiffModel::Grey)
            want = qRgb(qRed(want), qRed(want), qRed(want));
        // CMYK conversion and back may move a channel by up to 2.
        const int tolerance = c.settings.model == TiffModel::Cmyk ? 2 : 0;
        EXPECT_TRUE(near(d.image.pixel(x, 0), want, tolerance))
            << "column " << x << ": got " << std::hex << d.image.pixel(x, 0) << ", want " << want;
    }
    if (alpha) {
        EXPECT_EQ(qAlpha(d.image.pixel(7, 29)), 0);
    }
}

// Compression codes 1, 5, 8 and 32773 are named Uncompressed, LZW, Deflate and PackBits. A sixth
// field set to true produces the lsb-first cases.
INSTANTIATE_TEST_SUITE_P(
    Variants, TiffVariantTest,
    ::testing::Values(
        TiffCase{"rgb_none", {TiffModel::Rgb, 8, false, 1, 1}, "Uncompressed"},
        TiffCase{"rgb_tiled_none", {TiffModel::Rgb, 8, true, 1, 1}, "Uncompressed"},
        TiffCase{"rgb16_tiled_deflate", {TiffModel::Rgb, 16, true, 8, 1}, "Deflate"},
        TiffCase{"rgba_lzw", {TiffModel::Rgba, 8, false, 5, 1}, "LZW"},
        TiffCase{"cmyk_packbits", {TiffModel::Cmyk, 8, false, 32773, 1}, "PackBits"},
        TiffCase{"grey16", {TiffModel::Grey, 16, false, 5, 1}, "LZW"},
        TiffCase{"palette_tiled", {TiffModel::Palette, 8, true, 1, 1}, "Uncompressed"},
        TiffCase{"rgb_lsb_first_lzw", {TiffModel::Rgb, 8, false, 5, 1, true}, "LZW"},
        TiffCase{"grey_lsb_first_none", {TiffModel::Grey, 8, false, 1, 1, true}, "Uncompressed"}),
    [](const auto &info) { return std::string(info.param.label); });

// A grey picture at an odd size of 33 × 17 must survive exactly through both the JP2 box format
// and the bare code stream. The decoder still returns RGB888.
TEST(Jp2Encode, GreyRoundTripIsLossless)
{
    const QImage grey = photoLike(33, 17).convertToFormat(QImage::Format_Grayscale8);
    QTemporaryDir dir;
    for (const char *extension : {"jp2", "j2k"}) {
        const QString path = dir.filePath(QStringLiteral("grey.%1").arg(extension));
        saveImageFile(grey, path);
        const DecodedImage d = decodeImageFile(path);
        EXPECT_EQ(d.image.format(), QImage::Format_RGB888) << extension;
        EXPECT_EQ(d.image, grey.convertToFormat(QImage::Format_RGB888)) << extension;
    }
}

// ---------------------------------------------------------------------------------
// GIF: the first frame on its logical screen, transparency.

GifSettings gifOf(int screenWidth, int screenHeight, QRect frame, const QList<QRgb> &palette)
{
    // Fills the frame with index (x + y) modulo the palette size, diagonal stripes that make a
    // misplaced row or column visible.
    GifSettings s;
    s.screenWidth = screenWidth;
    s.screenHeight = screenHeight;
    s.frame = frame;
    s.palette = palette;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            s.indices.push_back(std::uint8_t((x + y) % palette.size()));
    return s;
}

// Four colours that are far apart from each other.
const QList<QRgb> kFour = {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200),
                           qRgb(250, 250, 250)};

TEST(GifDecode, FramePlacedOnLogicalScreenTransparentAround)
{
    // A 4 × 3 frame at (3, 2) on a 10 × 8 screen. Frame pixels are opaque palette colours and
    // everything else is transparent.
    const GifSettings settings = gifOf(10, 8, QRect(3, 2, 4, 3), kFour);
    const DecodedImage d = decode(makeGif(settings));
    ASSERT_EQ(d.image.size(), QSize(10, 8));
    EXPECT_EQ(d.image.format(), QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            const QPoint p(x, y);
            const QRgb got = d.image.pixel(p);
            if (settings.frame.contains(p)) {
                // Frame indices are row-major from the frame's own top left, so screen pixel (5,
                // 3) reads index (3 - 2) * 4 + (5 - 3) = 6.
                const int index = settings.indices[std::size_t((y - 2) * 4 + (x - 3))];
                EXPECT_EQ(got, kFour[index] | 0xFF000000u) << x << "," << y;
            } else {
                EXPECT_EQ(qAlpha(got), 0) << x << "," << y;
            }
        }
    }
}

TEST(GifDecode, FrameReachingPastScreenGrowsCanvas)
{
    // The 4 × 5 frame at (2, 1) reaches x = 6 and y = 6 on a 4 × 4 screen. The canvas therefore
    // grows to 6 × 6 rather than cropping the frame.
    const DecodedImage d = decode(makeGif(gifOf(4, 4, QRect(2, 1, 4, 5), kFour)));
    EXPECT_EQ(d.image.size(), QSize(6, 6));
    EXPECT_EQ(qAlpha(d.image.pixel(0, 0)), 0);
    EXPECT_EQ(d.image.pixel(2, 1), kFour[0] | 0xFF000000u);
    // Screen pixel (5, 5) is frame pixel (3, 4), so its index is (3 + 4) % 4 = 3.
    EXPECT_EQ(d.image.pixel(5, 5), kFour[(3 + 4) % 4] | 0xFF000000u);
}

TEST(GifDecode, InterlacedFrameWithLocalPaletteRowsInPlace)
{
    QList<QRgb> palette;
    // Eleven palette entries, one per row, so each decoded row shows which stored row it came
    // from.
    for (int i = 0; i < 11; ++i)
        palette.append(qRgb(i * 20, 255 - i * 20, i * 7));
    GifSettings settings = gifOf(3, 11, QRect(0, 0, 3, 11), palette);
    settings.localPalette = true;
    settings.interlaced = true;
    // Every pixel of row y gets index y. Interlaced rows arrive in the order 0 and 8, then 4, then
    // 2, 6 and 10, then the odd rows, and each must land back on its own row.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 3; ++x)
            settings.indices[std::size_t(y * 3 + x)] = std::uint8_t(y);
    const DecodedImage d = decode(makeGif(settings));
    ASSERT_EQ(d.image.size(), QSize(3, 11));
    EXPECT_EQ(d.image.format(), QImage::Format_RGB888); // covers the screen, no transparency
    for (int y = 0; y < 11; ++y)
        EXPECT_EQ(d.image.pixel(1, y), palette[y] | 0xFF000000u) << "row " << y;
}

TEST(GifDecode, DeclaredTransparentIndexIsTransparent)
{
    GifSettings settings = gifOf(6, 4, QRect(0, 0, 6, 4), kFour);
    // Index 2 is made transparent, which gifOf places wherever (x + y) % 4 == 2.
    settings.transparentIndex = 2;
    const DecodedImage d = decode(makeGif(settings));
    EXPECT_EQ(d.image.format(), QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(qAlpha(d.image.pixel(x, y)), (x + y) % 4 == 2 ? 0 : 255) << x << "," << y;
}

TEST(GifEncode, RoundTripKeepsColoursAndTransparency)
{
    // The left half is fully transparent and the right half holds opaque stripes from kFour.
    QImage source(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            source.setPixel(x, y, x < 10 ? qRgba(0, 0, 0, 0) : kFour[(x + y) % 4] | 0xFF000000u);
    source.setPixel(12, 3, qRgba(90, 90, 90, 127)); // below half: transparent
    source.setPixel(13, 3, qRgba(90, 90, 90, 128)); // half and above: opaque
    const QByteArray gif = encodeGif(source);
    // GIF89a is the version that carries the graphic control extension needed for transparency.
    ASSERT_TRUE(gif.startsWith("GIF89a"));
    const DecodedImage d = decode(gif);
    ASSERT_EQ(d.image.size(), source.size());
    EXPECT_EQ(d.image.format(), QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const QRgb s = source.pixel(x, y), got = d.image.pixel(x, y);
            // Alpha 127 must come back transparent and 128 opaque, matching the two pixels set
            // above.
            if (qAlpha(s) < 128)
                EXPECT_EQ(qAlpha(got), 0) << x << "," << y;
            else
                EXPECT_EQ(got, s | 0xFF000000u) << x << "," << y;
        }
    }
}

TEST(GifEncode, OpaquePhotoComesBackClose)
{
    // A photo has far more than 256 colours, so this round trip goes through quantization. The
    // mean error must stay under 3.
    const QImage photo = photoLike(120, 90);
    const DecodedImage d = decode(encodeGif(photo));
    EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
    EXPECT_LT(meanError(d.image, photo), 3.0);
}

// ---------------------------------------------------------------------------------
// Quantizer.

TEST(Quantize, PictureWithFewColoursStaysExact)
{
    // Rows 0 to 15 give i = 0 to 255 and c = i % 255, so i = 255 repeats c = 0. That gives 255
    // distinct opaque colours, plus the transparent row 16, which together fill a palette of 256.
    QImage source(16, 17, QImage::Format_ARGB32);
    for (int i = 0; i < 16 * 17; ++i) {
        const int c = i % 255; // 255 colours and a transparent row below
        source.setPixel(i % 16, i / 16,
                        i / 16 == 16 ? qRgba(1, 2, 3, 0) : qRgb(c * 7 % 256, c * 13 % 256, c));
    }
    const QImage q = quantize(source);
    ASSERT_EQ(q.format(), QImage::Format_Indexed8);
    EXPECT_EQ(q.colorCount(), 256);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb s = source.pixel(x, y), got = q.pixel(x, y);
            if (qAlpha(s) == 0)
                EXPECT_EQ(qAlpha(got), 0);
            else
                EXPECT_EQ(got, s) << x << "," << y;
        }
    }
}

TEST(Quantize, PhotoApproximatedWithSmallError)
{
    const QImage photo = photoLike(200, 150);
    const QImage q = quantize(photo);
    ASSERT_EQ(q.format(), QImage::Format_Indexed8);
    EXPECT_LE(q.colorCount(), 256);
    EXPECT_GT(q.colorCount(), 200); // a photo uses the palette
    EXPECT_LT(meanError(q, photo), 3.0);
    // Besides the mean, no channel of any pixel may be off by more than 20.
    int worst = 0;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const QRgb a = photo.pixel(x, y), b = q.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 20);
}

TEST(Quantize, KeepsToFewerColoursWhenAsked)
{
    const QImage photo = photoLike(100, 80);
    // A 16-colour limit must be kept. It may cost more error than 256 colours, but the average
    // must stay under 12.
    const QImage q16 = quantize(photo, 16);
    EXPECT_LE(q16.colorCount(), 16);
    EXPECT_LT(meanError(q16, photo), 12.0);
    EXPECT_GT(meanError(q16, photo), meanError(quantize(photo, 256), photo));
}

TEST(Quantize, AlphaBelowHalfSharesOneTransparentEntry)
{
    QImage source = photoLike(40, 30).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 40; ++x) {
        // Row 0 has alpha 0 or 127, both below half, in varying reds. Row 1 has alpha 128 in
        // varying greens.
        source.setPixel(x, 0, qRgba(x * 6, 0, 0, x % 2 ? 127 : 0));
        source.setPixel(x, 1, qRgba(0, x * 6, 0, 128));
    }
    const QImage q = quantize(source, 64);
    EXPECT_LE(q.colorCount(), 64);
    // Every pixel below half alpha must map to this one entry, whatever its colour.
    const int transparent = q.pixelIndex(0, 0);
    EXPECT_EQ(qAlpha(q.color(transparent)), 0);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(q.pixelIndex(x, 0), transparent);
        EXPECT_EQ(qAlpha(q.pixel(x, 1)), 255);
    }
}

// ---------------------------------------------------------------------------------
// JPEG and PNG encoders.

// The first quantization table value of table 0 and the sampling of component 1.
struct JpegFacts
{
    int lumaDc = -1;
    int sampling = -1;
    bool baseline = false;
};

// Walks the marker segments after the two-byte SOI. Each segment is FF, the marker, then a
// big-endian length that counts itself but not the marker, hence i += 2 + length. The walk stops
// at SOS, where the entropy-coded data begins.
JpegFacts jpegFacts(const QByteArray &jpeg)
{
    JpegFacts facts;
    const auto *d = reinterpret_cast<const unsigned char *>(jpeg.constData());
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && d[i] == 0xFF) {
        const int marker = d[i + 1];
        const int length = d[i + 2] << 8 | d[i + 3];
        // In DQT, the byte after the length holds the precision and table id. A low nibble of 0
        // means table 0, and the next byte is that table's first value.
        if (marker == 0xDB && i + 5 < jpeg.size() && (d[i + 4] & 0x0F) == 0)
            facts.lumaDc = d[i + 5];
        // SOF0 marks baseline and SOF2 progressive. Byte i + 11 is the sampling byte of the first
        // component, after precision, height, width, component count and component id.
        if (marker == 0xC0 || marker == 0xC2) {
            facts.baseline = marker == 0xC0;
            facts.sampling = d[i + 11];
        }
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return facts;
}

TEST(JpegEncode, DefaultsAreQuality90Baseline420)
{
    const QImage photo = photoLike(160, 120);
    const QByteArray jpeg = encodeJpeg(photo);
    const JpegFacts facts = jpegFacts(jpeg);
    EXPECT_EQ(facts.lumaDc, 3); // libjpeg's luminance table (16) scaled for quality 90
    // 0x22 means two-by-two sampling of the first component, the 4:2:0 layout.
    EXPECT_EQ(facts.sampling, 0x22);
    EXPECT_TRUE(facts.baseline);
    // At quality 50 libjpeg uses the table unscaled, so the first value stays 16. At 90 it scales
    // by 20 %, giving (16 × 20 + 50) / 100 = 3.
    EXPECT_EQ(jpegFacts(encodeJpeg(photo, 50)).lumaDc, 16);

    const DecodedImage d = decode(jpeg);
    EXPECT_EQ(d.image.size(), photo.size());
    EXPECT_LT(meanError(d.image, photo), 2.0);
}

TEST(JpegEncode, TransparencyIsComposedOntoWhite)
{
    QImage source(32, 16, QImage::Format_ARGB32);
    source.fill(qRgba(0, 0, 0, 0));
    // The right half is red at alpha 128, while the left half stays fully transparent.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            source.setPixel(x, y, qRgba(255, 0, 0, 128));
    const DecodedImage d = decode(encodeJpeg(source));
    // A fully transparent area becomes white.
    EXPECT_TRUE(near(d.image.pixel(4, 8), qRgb(255, 255, 255), 3));
    // Red at half alpha over white keeps red at 255 and brings green and blue to about 255 × 127 /
    // 255 = 127.
    EXPECT_TRUE(near(d.image.pixel(28, 8), qRgb(255, 127, 127), 6));
}

TEST(PngEncode, RoundTripIsLosslessAndKeepsAlpha)
{
    QImage source(17, 9, QImage::Format_ARGB32);
    // Varied colours and alpha values, so that a channel swap or a premultiplication error would
    // show.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            source.setPixel(x, y, qRgba(x * 15, y * 28, (x * y) % 256, (x * 31 + y * 7) % 256));
    const DecodedImage d = decode(encodePng(source));
    // With alpha the round trip is exact and described as RGBA. The opaque picture below is
    // described as RGB.
    EXPECT_EQ(d.description, QStringLiteral("Portable Network Graphics (PNG) RGBA"));
    EXPECT_EQ(d.image, source);

    const QImage opaque = photoLike(30, 20);
    const DecodedImage o = decode(encodePng(opaque));
    EXPECT_EQ(o.description, QStringLiteral("Portable Network Graphics (PNG) RGB"));
    EXPECT_EQ(o.image, opaque);

    // A premultiplied picture is stored with its real (unpremultiplied) colours.
    const DecodedImage p =
        decode(encodePng(source.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    // At (16, 8) alpha is (16 × 31 + 8 × 7) % 256 = 40. Premultiplying at that alpha rounds the
    // colour values, so an error of 2 is allowed.
    EXPECT_TRUE(near(p.image.pixel(16, 8), source.pixel(16, 8), 2));
}

TEST(Encoders, EmptyPictureIsRefused)
{
    // Each encoder throws Error on a null picture.
    EXPECT_THROW(encodeJpeg(QImage()), Error);
    EXPECT_THROW(encodePng(QImage()), Error);
    EXPECT_THROW(encodeGif(QImage()), Error);
}

// ---------------------------------------------------------------------------------
// Saving by extension.

struct SaveCase
{
    // File extension to save under.
    const char *extension;
    // Type the saved file must decode as.
    ImageFileType type;
    int tolerance; // -1: black and white picture, compared exactly
    // Whether the format stores grey, in which case the quadrants are expected in grey.
    bool grey;
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.extension;
}

class SaveImageFileTest : public ::testing::TestWithParam<SaveCase>
{
};

TEST_P(SaveImageFileTest, WritesTheFormatOfTheExtension)
{
    const SaveCase &c = GetParam();
    ASSERT_TRUE(writableExtensions().contains(QString::fromLatin1(c.extension)));
    // A negative tolerance selects the black and white picture, used for PBM.
    const QImage source = c.tolerance < 0 ? blackWhite(24, 16) : quadrants(24, 16);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.%1").arg(c.extension));
    saveImageFile(source, path);
    const DecodedImage d = decodeImageFile(path);
    EXPECT_EQ(d.fileType, c.type);
    ASSERT_EQ(d.image.size(), source.size());
    // Grey formats are compared with the grey quadrants and allowed 2 extra units of tolerance.
    const QList<QRgb> want = quadrantCentres(c.grey ? greyQuadrants(24, 16) : source);
    const QList<QRgb> got = quadrantCentres(d.image);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(got[i], want[i], std::max(c.tolerance, 0) + (c.grey ? 2 : 0)))
            << "quadrant " << i << ": got " << std::hex << got[i] << ", want " << want[i];
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, SaveImageFileTest,
    ::testing::Values(SaveCase{"jpg", ftJPEG, 16, false}, SaveCase{"jpeg", ftJPEG, 16, false},
                      SaveCase{"jpe", ftJPEG, 16, false}, SaveCase{"png", ftPNG, 0, false},
                      SaveCase{"gif", ftGIF, 0, false}, SaveCase{"tif", ftTIFF, 0, false},
                      SaveCase{"tiff", ftTIFF, 0, false}, SaveCase{"jp2", ftJP2, 0, false},
                      SaveCase{"j2k", ftJ2K, 0, false}, SaveCase{"bmp", ftBMP, 0, false},
                      SaveCase{"ppm", ftPNM, 0, false}, SaveCase{"pgm", ftPNM, 0, true},
                      SaveCase{"pbm", ftPNM, -1, false}, SaveCase{"xpm", ftXPM, 0, false},
                      SaveCase{"ico", ftICO, 0, false}, SaveCase{"webp", ftWebP, 24, false}),
    [](const auto &info) { return std::string(info.param.extension); });

TEST(SaveImageFile, AlphaKeptWhereTheFormatHoldsIt)
{
    // Row 0 is made fully transparent. Each format that keeps alpha must return ARGB32, with that
    // row transparent and the first quadrant colour exact at (4, 4).
    QImage source = quadrants(16, 16, QImage::Format_ARGB32);
    for (int x = 0; x < 16; ++x)
        source.setPixel(x, 0, qRgba(10, 20, 30, 0));
    QTemporaryDir dir;
    for (const char *extension : {"png", "tif", "jp2", "gif"}) {
        const QString path = dir.filePath(QStringLiteral("alpha.%1").arg(extension));
        saveImageFile(source, path);
        const DecodedImage d = decodeImageFile(path);
        EXPECT_EQ(d.image.format(), QImage::Format_ARGB32) << extension;
        EXPECT_EQ(qAlpha(d.image.pixel(5, 0)), 0) << extension;
        EXPECT_EQ(d.image.pixel(4, 4), kQuadrantColours[0]) << extension;
    }
}

TEST(SaveImageFile, ReplacesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("again.png"));
    // Existing non-picture content must be replaced. Afterwards the folder must hold only the
    // target file, with no stray temporary file.
    writeFile(path, "old contents");
    saveImageFile(quadrants(8, 8), path);
    EXPECT_EQ(decodeImageFile(path).image.size(), QSize(8, 8));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("again.png")});
}

TEST(SaveImageFile, ErrorsNameTheFile)
{
    QTemporaryDir dir;
    // For an unknown extension, the error names the path and the extension, and no file is left
    // behind.
    const QString odd = dir.filePath(QStringLiteral("picture.abc"));
    EXPECT_EQ(errorOf([&] { saveImageFile(quadrants(8, 8), odd); }),
              odd + QStringLiteral(": pictures cannot be saved as .abc files"));
    EXPECT_FALSE(QFile::exists(odd));

    const QString icon = dir.filePath(QStringLiteral("big.ico"));
    // ICO refuses a picture larger than 256 on a side. The error text uses the multiplication
    // sign.
    EXPECT_EQ(errorOf([&] { saveImageFile(quadrants(300, 200), icon); }),
              icon + QStringLiteral(": cannot encode the picture as ICO (an icon is at most "
                                    "256 \u00D7 256 pixels)"));

    // A missing folder makes file creation fail, and the system's reason follows the colon.
    const QString nowhere = dir.filePath(QStringLiteral("missing/picture.png"));
    EXPECT_TRUE(errorOf([&] {
                    saveImageFile(quadrants(8, 8), nowhere);
                }).startsWith(QStringLiteral("Cannot create file ") + nowhere + ": "));
}

// ---------------------------------------------------------------------------------
// Extensions.

TEST(Extensions, ReadableListHasEveryWorkingFormat)
{
    // Sorting both lists makes the comparison ignore order.
    QStringList got = readableExtensions();
    got.sort();
    QStringList want = {"jpg", "jpeg", "jpe",  "jfif", "png", "gif",  "tif", "tiff",
                        "jp2", "j2k",  "jpc",  "j2c",  "bmp", "dib",  "ico", "cur",
                        "pbm", "pgm",  "ppm",  "pnm",  "tga", "wbmp", "xpm", "webp",
                        "pcx", "dcx",  "psd",  "psb",  "targa", "vda", "icb", "vst", "pix",
                        // read through their own libraries
                        "heic", "heif", "hif", "avif", "crw", "cr2", "cr3", "nef", "nrw", "arw",
                        "srf", "sr2", "dng", "orf", "rw2", "raf", "pef", "x3f", "bay", "mrw",
                        "dcr", "kdc", "erf", "mos", "3fr", "iiq", "rwl", "srw", "raw", "avi",
                        "mpg", "mpeg", "wmv", "mp4", "m4v", "mkv", "webm", "mov", "dcm", "dic", "dicom", "wmf"};
    want.sort();
    EXPECT_EQ(got, want);
}

TEST(Extensions, ReadableTestIgnoresCase)
{
    // The extension test ignores case.
    EXPECT_TRUE(isReadableImageFile(QStringLiteral("/photos/IMG_0001.JPG")));
    EXPECT_TRUE(isReadableImageFile(QStringLiteral("scan.Tiff")));
    EXPECT_TRUE(isReadableImageFile(QStringLiteral("a.b/c.WebP")));
    EXPECT_FALSE(isReadableImageFile(QStringLiteral("notes.txt")));
    // Only the last suffix counts. A file named "jpg" with no dot is not a picture, and neither is
    // a .zip whose inner name ends in .jpg.
    EXPECT_FALSE(isReadableImageFile(QStringLiteral("/photos/jpg")));
    EXPECT_FALSE(isReadableImageFile(QStringLiteral("archive.jpg.zip")));
}

// ---------------------------------------------------------------------------------
// Files and errors.

TEST(DecodeFile, ReadsFromDiskAndNamesTheFileInErrors)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    writeFile(good, makeJpeg(quadrants(40, 30)));
    EXPECT_EQ(decodeImageFile(good).image.size(), QSize(40, 30));

    // A missing file reports the system error text after the path.
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    EXPECT_EQ(errorOf([&] { decodeImageFile(missing); }),
              QStringLiteral("Cannot open file %1: No such file or directory").arg(missing));

    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    writeFile(text, "This is not a picture at all.");
    // Text content and an empty file both fail detection with the same message.
    EXPECT_EQ(errorOf([&] { decodeImageFile(text); }),
              text + QStringLiteral(": not a picture in a supported format"));

    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    writeFile(empty, QByteArray());
    EXPECT_EQ(errorOf([&] { decodeImageFile(empty); }),
              empty + QStringLiteral(": not a picture in a supported format"));

    // A folder fails at the open step, so the message starts with "Cannot open file".
    EXPECT_TRUE(errorOf([&] {
                    decodeImageFile(dir.path());
                }).startsWith(QStringLiteral("Cannot open file ") + dir.path()));
}

// Only regular files are read: a FIFO without a writer would block the open or the
// first read for ever, a device would never end. Each is refused before any read; the
// decode runs on a thread so that a regression fails here instead of hanging.
TEST(DecodeFile, RefusesWhatIsNotARegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = dir.filePath(QStringLiteral("zero.tga"));
    // /dev/zero is checked both directly and through a link that carries a picture extension.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));

    const struct
    {
        QString path;
        QString reason;
    } cases[] = {{fifo, QStringLiteral("it is not a regular file")},
                 {folder, QStringLiteral("it is a folder")},
                 {QStringLiteral("/dev/zero"), QStringLiteral("it is not a regular file")},
                 {link, QStringLiteral("it is not a regular file")}};
    for (const auto &c : cases) {
        auto outcome = std::async(std::launch::async, [path = c.path] {
            return errorOf([&] { decodeImageFile(path); });
        });
        // After ten seconds the decode counts as blocked.
        if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "decoding " << c.path.toStdString() << " blocks";
            // Let a reader waiting on the FIFO go: a writer that closes at once.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // get waits for the thread to finish, which the writer above allows if it was stuck on the
        // FIFO. The reason text must match the kind of file.
        EXPECT_EQ(outcome.get(), QStringLiteral("Cannot open file %1: %2").arg(c.path, c.reason));
    }
}

// ---------------------------------------------------------------------------------
// Several threads at once.

TEST(Threads, ConcurrentDecodesAndEncodesAgree)
{
    const QImage picture = quadrants(64, 48);
    // Seven files from different codecs, including a CMYK JPEG and JPEG 2000.
    const QList<QByteArray> files = {
        makeJpeg(picture),          makeJpeg(picture, {90, JpegColour::Cmyk}),
        makePng(picture),           makeTiff(picture),
        encodeGif(picture),         makeSubsampledJ2k(picture, true),
        writeWithQt(picture, "bmp")};
    QList<QImage> reference;
    // The references are decoded on this thread before any worker starts.
    for (const QByteArray &file : files)
        reference.append(decode(file).image);
    const QByteArray jpegReference = encodeJpeg(picture);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round) {
                // Thread t starts at file t and moves on one file per round, so the threads hit
                // different codecs at the same time.
                const int i = (t + round) % int(files.size());
                // Odd rounds decode in preview mode and only check that something came back. Even
                // rounds decode fully and must match the reference exactly.
                if (decode(files[i], QStringLiteral("t"), round % 2).image.size().isEmpty() ||
                    (round % 2 == 0 && decode(files[i]).image != reference[i]))
                    ++mismatches;
                // Each encode must produce bytes identical to the single-threaded reference.
                if (encodeJpeg(picture) != jpegReference)
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace

// Header-only mode applies to JPEG: the picture stays null while size and type are read. A file
// cut to 20 bytes still throws, and a PNG under the same options decodes in full.
TEST(HeaderOnlyDecode, ChecksJpegsWithoutPixels)
{
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    DecodeOptions options;
    options.headerOnly = true;
    const QByteArray jpeg = encodeJpeg(picture);
    const DecodedImage header = decodeImageData(jpeg, QStringLiteral("a.jpg"), options);
    EXPECT_TRUE(header.image.isNull());
    EXPECT_EQ(header.fullWidth, 640);
    EXPECT_EQ(header.fullHeight, 480);
    EXPECT_EQ(header.fileType, ftJPEG);
    EXPECT_THROW(decodeImageData(jpeg.left(20), QStringLiteral("cut.jpg"), options), Error);
    // Other formats are decoded as usual.
    const DecodedImage png = decodeImageData(encodePng(picture), QStringLiteral("a.png"), options);
    EXPECT_EQ(png.image.size(), QSize(640, 480));
}

TEST(HeaderOnlyDecode, LargeFilesAndLargeHeaders)
{
    QTemporaryDir dir;
    QImage picture(800, 600, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 7) & 255, (y * 13) & 255, (x ^ y) & 255));
    // Quality 100 on a varied picture makes a large file.
    const QByteArray jpeg = encodeJpeg(picture, 100);
    // Five 64 KiB marker segments push the frame header past the first 256 KiB.
    QByteArray padded = jpeg.left(2);
    // Each APP2 segment declares length 0xFFFF, which counts its own two bytes, so 0xFFFF − 2
    // filler bytes follow. With the marker that is 65537 bytes per segment, or 327685 for five,
    // beyond 262144.
    for (int i = 0; i < 5; ++i)
        padded += QByteArray("\xFF\xE2\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'p');
    padded += jpeg.mid(2);
    DecodeOptions options;
    options.headerOnly = true;
    // The same checks run on the plain and the padded file, each read from disk.
    for (const QByteArray &bytes : {jpeg, padded}) {
        const QString path = dir.filePath(QStringLiteral("big.jpg"));
        writeFile(path, bytes);
        const DecodedImage header = decodeImageFile(path, options);
        EXPECT_TRUE(header.image.isNull());
        EXPECT_EQ(header.fullWidth, 800) << bytes.size();
        EXPECT_EQ(header.fullHeight, 600);
    }
    // Confirms the padding really pushed the file past 256 KiB.
    EXPECT_GT(padded.size(), 256 * 1024);
}
