// The formats with decoders of our own: TGA, PCX, DCX and PSD, from files written by
// ImageMagick where it writes the variant and by hand where it does not.

#include "error.h"
#include "imagecodecs.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumenbox;
using namespace lumenbox::imaging;
using namespace lumenbox::test;

namespace {

// Nine colours on 9 × 7 pixels, every pixel of a row different: a mirrored or shifted
// decode cannot match. Width 9 makes odd row lengths.
QImage colourful(int width = 9, int height = 7)
{
    // The colour at (x, y) is entry (x + 2y) % 9, so with width 9 each row holds all nine colours
    // once and starts two entries further on than the row above; for example, (1, 1) gets entry 3,
    // yellow. A decode that mirrors rows or swaps their order therefore lands on wrong colours.
    static const QRgb kColours[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),     qRgb(0, 0, 255),
                                    qRgb(255, 255, 0), qRgb(0, 255, 255),   qRgb(255, 0, 255),
                                    qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(128, 64, 32)};
    // ARGB32 with only opaque colours; the decoded image is compared pixel by pixel through
    // pixel(), so its own format does not affect the comparison.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, kColours[(x + 2 * y) % 9]);
    return image;
}

QImage greyRamp(int width = 9, int height = 7)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Steps of 29 along a row keep neighbouring greys apart and wrap past 255; for
            // example, (8, 6) gives (232 + 66) % 256 = 42.
            const int v = (x * 29 + y * 11) % 256;
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

// colourful() with alpha: fully transparent, half and opaque pixels.
QImage withAlpha()
{
    QImage image = colourful();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Columns 0–2 become fully transparent, 3–5 half transparent at 128, and 6–8 stay
            // opaque, so every row mixes all three alpha levels.
            const int a = x < 3 ? 0 : x < 6 ? 128 : 255;
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), a));
        }
    return image;
}

// Differences beyond `tolerance` in any channel (alpha too); transparent pixels
// compare only their alpha.
int mismatches(const QImage &got, const QImage &expected, int tolerance)
{
    // -1 can never equal the 0 the tests expect, so a size mismatch fails the check instead of
    // reading pixels outside the smaller image.
    if (got.size() != expected.size())
        return -1;
    int count = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
            // When both pixels are fully transparent their colour is not compared, because a
            // decoder may store any colour there.
            const bool clear = qAlpha(a) == 0 && qAlpha(b) == 0;
            // Alpha is checked against the tolerance even for clear pixels; the colour check
            // through near() runs only when at least one pixel is visible.
            if (std::abs(qAlpha(a) - qAlpha(b)) > tolerance || (!clear && !near(a, b, tolerance)))
                ++count;
        }
    return count;
}

// One decoding case: the picture the decoded bytes must reproduce, how to write those bytes, and
// what the decoder must report about them.
struct OwnFormatCase
{
    // Becomes the test name through the name generator of each instantiation and through PrintTo.
    const char *label;
    // Passed to the decoder with the bytes; its extension matters, because TGA detection depends
    // on it unless the file has a footer.
    const char *fileName;
    std::function<QImage()> picture;
    // Turns the picture into file bytes; an empty result means the writer failed.
    std::function<QByteArray(const QImage &)> write;
    ImageFileType type;
    const char *description;
    // Chooses the expected decoded format: ARGB32 when true, RGB888 otherwise.
    bool alpha;
    // Largest allowed per-channel difference; it defaults to 0, an exact match, for lossless
    // cases.
    int tolerance = 0;
};

// Lets gtest print a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const OwnFormatCase &c, std::ostream *os)
{
    *os << c.label;
}

class OwnFormatTest : public ::testing::TestWithParam<OwnFormatCase>
{
};

TEST_P(OwnFormatTest, DecodesEveryPixel)
{
    const OwnFormatCase &c = GetParam();
    const QImage source = c.picture();
    const QByteArray bytes = c.write(source);
    // ASSERT stops the test here, so an empty buffer is never handed to the decoder.
    ASSERT_FALSE(bytes.isEmpty()) << "the writer failed (is ImageMagick installed?)";
    const DecodedImage d = decodeImageData(bytes, QString::fromLatin1(c.fileName));
    EXPECT_EQ(d.fileType, c.type);
    EXPECT_EQ(d.description, QString::fromLatin1(c.description));
    EXPECT_EQ(d.fullWidth, source.width());
    EXPECT_EQ(d.fullHeight, source.height());
    // An image that has no alpha must come back as RGB888, even from a file whose header declares
    // an alpha channel.
    EXPECT_EQ(d.image.format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    EXPECT_EQ(mismatches(d.image, source, c.tolerance), 0);
}

// Converts the Latin-1 C strings to a QStringList for magick(), which writes the image with the
// given arguments in the format of the given extension.
QByteArray im(const QImage &image, std::initializer_list<const char *> arguments,
              const char *extension)
{
    QStringList list;
    for (const char *a : arguments)
        list.append(QString::fromLatin1(a));
    return magick(image, list, extension);
}

// Sixteen EGA-like colours and indices that use all of them.
const QList<QRgb> kSixteen = {
    qRgb(0, 0, 0),      qRgb(0, 0, 170),    qRgb(0, 170, 0),    qRgb(0, 170, 170),
    qRgb(170, 0, 0),    qRgb(170, 0, 170),  qRgb(170, 85, 0),   qRgb(170, 170, 170),
    qRgb(85, 85, 85),   qRgb(85, 85, 255),  qRgb(85, 255, 85),  qRgb(85, 255, 255),
    qRgb(255, 85, 85),  qRgb(255, 85, 255), qRgb(255, 255, 85), qRgb(255, 255, 255)};

// Row-major indices, read back as y * width + x in fromIndices. Columns past 12 are shifted by 7
// so the pattern does not repeat evenly across the row; for 16 colours, (13, 0) gives (39 + 7) %
// 16 = 14.
std::vector<std::uint8_t> indexPattern(int width, int height, int colours)
{
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back(std::uint8_t((x * 3 + y * 5 + (x > 12 ? 7 : 0)) % colours));
    return indices;
}

QImage fromIndices(const std::vector<std::uint8_t> &indices, int width, int height,
                   const QList<QRgb> &palette)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, palette[indices[std::size_t(y) * width + x]]);
    return image;
}

// A hand-made PCX of `bits` × `planes`, and the picture it holds.
OwnFormatCase planarPcx(const char *label, int bits, int planes, int bytesPerLine = 0)
{
    // Width 21 is odd for every bit layout. colours is 2^(bits × planes): 16 for 1 × 4, 2 for 1 ×
    // 1, 4 for 2 × 1, 8 for 1 × 3 and 16 for 4 × 1.
    const int width = 21, height = 6, colours = 1 << (bits * planes);
    const auto indices = indexPattern(width, height, colours);
    // The expected picture uses the first `colours` entries of kSixteen, or pure black and white
    // for two colours, while makePcx always receives all sixteen entries.
    QList<QRgb> palette = kSixteen.mid(0, colours);
    if (colours == 2)
        palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    const QImage picture = fromIndices(indices, width, height, palette);
    // The expected description depends only on the colour count, not on the bit and plane layout.
    const char *model = colours == 2 ? "PaintBrush (PCX) Black and white" : "PaintBrush (PCX) Palette";
    // The picture is captured by value, and the writer ignores the image it is given and builds
    // the bytes from the same indices the picture was made from.
    return {label,
            "p.pcx",
            [picture] { return picture; },
            [=](const QImage &) {
                // Only packed_4_bits_padded sets bytesPerLine, to 13; 21 pixels at 4 bits need 84
                // bits, i.e. 11 bytes, so each line then carries two extra bytes.
                return makePcx(indices, width, height, bits, planes, kSixteen, bytesPerLine);
            },
            ftPCX,
            model,
            false};
}

// The unusual file names (a.targa, a.vda, a.icb, no-extension.bin) test which names lead to TGA
// decoding, next to each pixel variant.
INSTANTIATE_TEST_SUITE_P(
    Tga, OwnFormatTest,
    ::testing::Values(
        // ImageMagick writes no TGA 2.0 footer. It writes its rows as they are in
        // memory and only marks the order ("-orient"): flipped and marked bottom-up,
        // its file is a true bottom-up one.
        OwnFormatCase{"im_truecolour_bottom_up", "a.tga", [] { return colourful(); },
                      [](const QImage &i) {
                          return im(i, {"-flip", "-orient", "BottomLeft", "-type", "TrueColor"},
                                    "tga");
                      },
                      ftTGA, "Targa Bitmap (TGA) RGB", false},
        OwnFormatCase{"im_truecolour_rle", "a.tga", [] { return colourful(); },
                      [](const QImage &i) {
                          // Without -flip the rows are written top-down and marked TopLeft, the
                          // opposite order to the first case.
                          return im(i, {"-orient", "TopLeft", "-type", "TrueColor", "-compress", "RLE"}, "tga");
                      },
                      ftTGA, "Targa Bitmap (TGA) RGB RLE", false},
        OwnFormatCase{"im_alpha", "a.tga", [] { return withAlpha(); },
                      [](const QImage &i) { return im(i, {"-orient", "TopLeft", "-type", "TrueColorAlpha"}, "tga"); },
                      ftTGA, "Targa Bitmap (TGA) RGBA", true},
        OwnFormatCase{"im_palette", "a.tga", [] { return colourful(); },
                      [](const QImage &i) { return im(i, {"-orient", "TopLeft", "-type", "Palette"}, "tga"); }, ftTGA,
                      "Targa Bitmap (TGA) Palette", false},
        OwnFormatCase{"im_palette_rle", "a.targa", [] { return colourful(); },
                      [](const QImage &i) {
                          // The same flip and BottomLeft mark as the first case, here with a
                          // palette, RLE and the .targa extension.
                          return im(i, {"-flip", "-orient", "BottomLeft", "-type", "Palette", "-compress", "RLE"}, "tga");
                      },
                      ftTGA, "Targa Bitmap (TGA) Palette RLE", false},
        OwnFormatCase{"im_grey", "a.tga", [] { return greyRamp(); },
                      [](const QImage &i) { return im(i, {"-orient", "TopLeft", "-type", "Grayscale"}, "tga"); }, ftTGA,
                      "Targa Bitmap (TGA) Greyscale", false},
        OwnFormatCase{"im_grey_rle", "a.vda", [] { return greyRamp(); },
                      [](const QImage &i) {
                          return im(i, {"-orient", "TopLeft", "-type", "Grayscale", "-compress", "RLE"}, "tga");
                      },
                      ftTGA, "Targa Bitmap (TGA) Greyscale RLE", false},
        OwnFormatCase{"top_down_right_to_left", "a.tga", [] { return colourful(); },
                      [](const QImage &i) {
                          // A hand-built file for an order ImageMagick does not write, decoded
                          // from the same colourful() picture.
                          return makeTgaVariant(i, {2, 24, 0, true, true, false});
                      },
                      ftTGA, "Targa Bitmap (TGA) RGB", false},
        OwnFormatCase{"bottom_up_right_to_left_rle", "a.tga", [] { return colourful(); },
                      [](const QImage &i) {
                          return makeTgaVariant(i, {10, 24, 0, false, true, false});
                      },
                      ftTGA, "Targa Bitmap (TGA) RGB RLE", false},
        OwnFormatCase{"rgb16_attribute_alpha", "a.icb",
                      [] {
                          // Every alpha becomes 0 or 255, with 128 rounding up, so columns 0–2 end
                          // up clear and 3–8 opaque; this variant's expected picture holds only
                          // those two alpha levels.
                          QImage i = withAlpha();
                          for (int y = 0; y < i.height(); ++y)
                              for (int x = 0; x < i.width(); ++x) {
                                  const QRgb p = i.pixel(x, y);
                                  i.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p),
                                                         qAlpha(p) >= 128 ? 255 : 0));
                              }
                          return i;
                      },
                      [](const QImage &i) {
                          return makeTgaVariant(i, {10, 16, 1, true, false, false});
                      },
                      ftTGA, "Targa Bitmap (TGA) RGBA RLE", true, 7},
        OwnFormatCase{"grey_alpha16_rle_footer", "no-extension.bin",
                      [] {
                          // Only the top row gets graded alpha: x × 28 with grey x × 20, so (8, 0)
                          // is grey 160 at alpha 224; the other rows stay the opaque ramp.
                          QImage i = greyRamp();
                          for (int x = 0; x < i.width(); ++x)
                              i.setPixel(x, 0, qRgba(x * 20, x * 20, x * 20, x * 28));
                          return i;
                      },
                      [](const QImage &i) {
                          return makeTgaVariant(i, {11, 16, 8, false, false, true});
                      },
                      ftTGA, "Targa Bitmap (TGA) Greyscale Alpha RLE", true},
        OwnFormatCase{"declared_alpha_never_set", "a.tga", [] { return colourful(); },
                      [](const QImage &i) {
                          // Every alpha byte is cleared while the file still declares alpha, yet
                          // the expected result is the opaque picture without alpha: an alpha
                          // channel that is zero everywhere must be ignored, not turn the picture
                          // invisible.
                          QImage clear = i;
                          for (int y = 0; y < clear.height(); ++y)
                              for (int x = 0; x < clear.width(); ++x)
                                  clear.setPixel(x, y, clear.pixel(x, y) & 0x00FFFFFF);
                          return makeTgaVariant(clear, {2, 32, 8, true, false, true});
                      },
                      ftTGA, "Targa Bitmap (TGA) RGBA", false}),
    [](const auto &info) { return std::string(info.param.label); });

// Besides ImageMagick's files, the planar and packed cases are hand-made, and the DCX case checks
// that only the first of two pages is decoded.
INSTANTIATE_TEST_SUITE_P(
    Pcx, OwnFormatTest,
    ::testing::Values(
        OwnFormatCase{"im_truecolour_odd_row", "a.pcx", [] { return colourful(); },
                      [](const QImage &i) { return im(i, {"-type", "TrueColor"}, "pcx"); }, ftPCX,
                      "PaintBrush (PCX) RGB", false},
        OwnFormatCase{"im_palette", "a.pcx", [] { return colourful(); },
                      [](const QImage &i) { return im(i, {"-type", "Palette"}, "pcx"); }, ftPCX,
                      "PaintBrush (PCX) Palette", false},
        planarPcx("ega_4_planes", 1, 4), planarPcx("black_and_white", 1, 1),
        planarPcx("cga_2_bits", 2, 1), planarPcx("packed_4_bits_padded", 4, 1, 13),
        planarPcx("three_planes", 1, 3),
        OwnFormatCase{"dcx_first_page", "a.dcx", [] { return colourful(); },
                      [](const QImage &i) {
                          // Two pages: the picture, then its negative.
                          return magick(i, {QStringLiteral("("), QStringLiteral("+clone"),
                                            QStringLiteral("-negate"), QStringLiteral(")"),
                                            QStringLiteral("-type"), QStringLiteral("TrueColor")},
                                        "dcx");
                      },
                      ftDCX, "Multipage PCX (DCX) RGB", false}),
    [](const auto &info) { return std::string(info.param.label); });

// All PSD cases but the bitmap one come from ImageMagick. The descriptions name only the colour
// mode, so compressed and raw files, and 8 and 16 bit ones, expect the same text.
INSTANTIATE_TEST_SUITE_P(
    Psd, OwnFormatTest,
    ::testing::Values(
        OwnFormatCase{"im_rgb_rle", "a.psd", [] { return colourful(); },
                      [](const QImage &i) { return im(i, {"-type", "TrueColor"}, "psd"); }, ftPSD,
                      "Photoshop (PSD) RGB", false},
        OwnFormatCase{"im_rgb_raw", "a.psd", [] { return colourful(); },
                      [](const QImage &i) {
                          // ImageMagick's default PSD output is the im_rgb_rle case; -compress
                          // None gives raw channel data for the same picture.
                          return im(i, {"-type", "TrueColor", "-compress", "None"}, "psd");
                      },
                      ftPSD, "Photoshop (PSD) RGB", false},
        OwnFormatCase{"im_rgba", "a.psd", [] { return withAlpha(); },
                      [](const QImage &i) { return im(i, {"-type", "TrueColorAlpha"}, "psd"); },
                      ftPSD, "Photoshop (PSD) RGB", true},
        OwnFormatCase{"im_rgb_16", "a.psd", [] { return colourful(); },
                      [](const QImage &i) {
                          // Sixteen bits per channel must still reduce to the exact 8-bit values,
                          // since this case keeps tolerance 0.
                          return im(i, {"-type", "TrueColor", "-depth", "16"}, "psd");
                      },
                      ftPSD, "Photoshop (PSD) RGB", false},
        OwnFormatCase{"im_cmyk", "a.psd", [] { return colourful(); },
                      [](const QImage &i) {
                          // Unlike the RGB cases, the CMYK round trip is allowed a difference of 2
                          // per channel.
                          return im(i, {"-type", "TrueColor", "-colorspace", "CMYK"}, "psd");
                      },
                      ftPSD, "Photoshop (PSD) CMYK", false, 2},
        OwnFormatCase{"im_cmyk_16_raw", "a.psd", [] { return colourful(); },
                      [](const QImage &i) {
                          return im(i,
                                    {"-type", "TrueColor", "-colorspace", "CMYK", "-depth", "16",
                                     "-compress", "None"},
                                    "psd");
                      },
                      ftPSD, "Photoshop (PSD) CMYK", false, 2},
        OwnFormatCase{"im_grey", "a.psd", [] { return greyRamp(); },
                      [](const QImage &i) { return im(i, {"-type", "Grayscale"}, "psd"); }, ftPSD,
                      "Photoshop (PSD) Greyscale", false},
        OwnFormatCase{"im_palette", "a.psd", [] { return colourful(); },
                      [](const QImage &i) { return im(i, {"-type", "Palette"}, "psd"); }, ftPSD,
                      "Photoshop (PSD) Palette", false},
        OwnFormatCase{"bitmap", "a.psd",
                      [] {
                          // colourful() only supplies the 19 × 5 size, an odd width; every pixel
                          // is then set to black where (x × y + x) % 3 is 0, for example (1, 2),
                          // and to white elsewhere.
                          QImage i = colourful(19, 5);
                          for (int y = 0; y < i.height(); ++y)
                              for (int x = 0; x < i.width(); ++x)
                                  i.setPixel(x, y, (x * y + x) % 3 ? qRgb(255, 255, 255)
                                                                   : qRgb(0, 0, 0));
                          return i;
                      },
                      [](const QImage &i) { return makeBitmapPsd(i); }, ftPSD,
                      "Photoshop (PSD) Bitmap", false}),
    [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------
// Detection: TGA has no signature.

TEST(TgaDetection, NeedsTheExtensionOrTheFooter)
{
    // The same true-colour bytes without and with a footer, so the file name alone decides
    // detection for the first.
    const QImage picture = colourful();
    const QByteArray plain = makeTgaVariant(picture, {2, 24, 0, false, false, false});
    const QByteArray footed = makeTgaVariant(picture, {2, 24, 0, false, false, true});
    // The extension is matched without regard to case, as a.TGA shows.
    for (const char *name : {"a.tga", "a.TGA", "a.targa", "a.vst", "a.pix"})
        EXPECT_EQ(decodeImageData(plain, QString::fromLatin1(name)).fileType, ftTGA) << name;
    // The footer alone identifies the file under a name that does not say TGA.
    EXPECT_EQ(decodeImageData(footed, QStringLiteral("a.dat")).fileType, ftTGA);
    // Without footer or known extension the bytes are not taken for TGA, and decoding throws.
    EXPECT_THROW(decodeImageData(plain, QStringLiteral("a.dat")), Error);
}

TEST(TgaDetection, RandomBytesNamedTgaAreNoPicture)
{
    // Text, and bytes whose header fields are impossible for a TGA.
    QByteArray text("Dear diary, today I renamed a text file to .tga and nothing happened.");
    // In the TGA header, bytes 12, 14 and 16 give width 8, height 8 and 24-bit depth here, so only
    // the image type at byte 2 is impossible.
    QByteArray badType(40, '\0');
    badType[2] = 4; // no such image type
    badType[12] = 8;
    badType[14] = 8;
    badType[16] = 24;
    // A valid type 2 with a 12-bit depth, so only the depth is impossible.
    QByteArray badDepth = badType;
    badDepth[2] = 2;
    badDepth[16] = 12;
    // Text and both broken headers must fail with the same message, which names the file.
    for (const QByteArray &bytes : {text, badType, badDepth}) {
        try {
            decodeImageData(bytes, QStringLiteral("x.tga"));
            // On an unexpected success, the first 20 bytes are printed in hex to show which input
            // got through.
            ADD_FAILURE() << "decoded: " << bytes.left(20).toHex().constData();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("x.tga: not a picture in a supported format"));
        }
    }
}

TEST(OwnFormats, ReadableExtensionsListThem)
{
    // Includes every extension used for TGA above, plus the upper-case .PSD.
    for (const char *name : {"a.tga", "a.targa", "a.vda", "a.icb", "a.vst", "a.pix", "a.pcx",
                             "a.dcx", "a.psd", "a.PSD"})
        EXPECT_TRUE(isReadableImageFile(QString::fromLatin1(name))) << name;
}

TEST(PsdDecode, LayersAreSkippedForTheMergedPicture)
{
    // ImageMagick writes a layer section when the picture has several frames; the
    // merged picture after it is what is shown.
    const QImage picture = colourful();
    // The bracketed +clone adds a second, identical frame, which makes ImageMagick write a layer
    // section before the merged picture.
    const QByteArray psd = magick(picture,
                                  {QStringLiteral("("), QStringLiteral("+clone"),
                                   QStringLiteral(")"), QStringLiteral("-type"),
                                   QStringLiteral("TrueColor")},
                                  "psd");
    ASSERT_FALSE(psd.isEmpty());
    const DecodedImage d = decodeImageData(psd, QStringLiteral("layers.psd"));
    EXPECT_EQ(mismatches(d.image, picture, 0), 0);
}

TEST(PsdDecode, UnsupportedModesAreNamed)
{
    QByteArray psd = magick(colourful(), {QStringLiteral("-type"), QStringLiteral("TrueColor")},
                            "psd");
    // Ensures that byte 25 exists before the header is changed.
    ASSERT_GT(psd.size(), 26);
    // The big-endian colour mode occupies bytes 24–25 of the PSD header, so only its low byte
    // changes; the depth field before it keeps 8, which the message repeats.
    psd[25] = 9; // Lab
    try {
        decodeImageData(psd, QStringLiteral("lab.psd"));
        ADD_FAILURE() << "decoded a Lab picture";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("lab.psd: this kind of PSD picture is not supported "
                                              "(Lab, 8 bits per channel)"));
    }
}

} // namespace
