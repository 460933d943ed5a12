/*
 * Checks the quarter-turn, free-angle, mirroring and white-compositing operations of the imaging
 * code on small drawn pictures and on seeded noise. Small pictures are built from ids 1..6 through
 * fromIds, so each expected result is written as a grid of ids and compared pixel for pixel in the
 * output format. Larger noise pictures test that turns compose and that corners and interior
 * pixels land where a counter-clockwise turn puts them. Parameterised suites cross each case with
 * the layouts in kLayouts, and sampled turns are checked by canvas size, white corners, the kept
 * interior colour and blended edges.
 */
#include "error.h"
#include "imageops.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

using namespace lumenbox::imaging;

namespace {

// Six pixels told apart by every channel, alpha included.
QRgb colourOf(int id)
{
    // Every channel stays within 0..255 for ids 1..6, and no two ids share a value in any channel,
    // so a misplaced pixel differs everywhere; for example id 1 gives (40, 220, 20, 235) and id 6
    // gives red 240, green 70, blue 105 and alpha 135.
    return qRgba(id * 40, 250 - id * 30, id * 17 + 3, 255 - id * 20);
}

// A picture drawn from rows of ids (1..6), in `format`.
QImage fromIds(const std::vector<std::vector<int>> &ids, QImage::Format format)
{
    const bool opaque = format == QImage::Format_RGB888;
    // Drawn in ARGB32 first so setPixel stores each colour as given whatever the target format;
    // ids[0] fixes the width, so every row must be that long.
    QImage image(int(ids[0].size()), int(ids.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = colourOf(ids[size_t(y)][size_t(x)]);
            // For RGB888 the alpha byte is forced to 255, so the conversion below starts from
            // opaque pixels and the picture holds the plain colours.
            image.setPixel(x, y, opaque ? colour | 0xFF000000u : colour);
        }
    }
    // Source and expected pictures both come through here, so in premultiplied layouts they go
    // through the same conversion and compare like with like.
    return image.convertToFormat(format);
}

//   1 2 3
//   4 5 6
const std::vector<std::vector<int>> kPicture = {{1, 2, 3}, {4, 5, 6}};

// Fills through QColor, so each format stores the colour in its own encoding, premultiplied ones
// included.
QImage filled(int width, int height, QImage::Format format, QRgb colour)
{
    QImage image(width, height, format);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// The same seed always yields the same picture, so a failing case repeats and separate calls
// compare equal.
QImage noise(int width, int height, QImage::Format format, unsigned seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential step per pixel.
            seed = seed * 1103515245u + 12345u;
            // XOR with the value shifted down by 13 mixes high bits into the low ones; all 32 bits
            // become the pixel, alpha included, so alpha layouts get varied transparency.
            image.setPixel(x, y, seed ^ (seed >> 13));
        }
    }
    // Converted at the end so each layout holds the noise in its own encoding.
    return image.convertToFormat(format);
}

// One pixel layout under test: the input format and the format the exact operations must return.
struct Layout
{
    const char *name;
    QImage::Format in;
    QImage::Format exact; // after mirroring and quarter turns
};

// Lets GoogleTest print the layout by its name in failure messages instead of raw bytes.
void PrintTo(const Layout &l, std::ostream *os)
{
    *os << l.name;
}

// The layouts every exact test is crossed with; in each of them mirroring and quarter turns keep
// the input format.
const Layout kLayouts[] = {
    {"RGB888", QImage::Format_RGB888, QImage::Format_RGB888},
    {"ARGB32", QImage::Format_ARGB32, QImage::Format_ARGB32},
    {"Premultiplied", QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied},
};

// --- Quarter turns ----------------------------------------------------------------------

struct QuarterCase
{
    double degrees;
    std::vector<std::vector<int>> expected;
};

void PrintTo(const QuarterCase &c, std::ostream *os)
{
    *os << c.degrees << " degrees";
}

// Expected grids for the 2 by 3 kPicture: kLeft and kRight have 3 rows of 2, kHalf keeps 2 rows of
// 3 and reads kPicture backwards.
const std::vector<std::vector<int>> kLeft = {{3, 6}, {2, 5}, {1, 4}};
const std::vector<std::vector<int>> kHalf = {{6, 5, 4}, {3, 2, 1}};
const std::vector<std::vector<int>> kRight = {{4, 1}, {5, 2}, {6, 3}};

// Counter-clockwise as the viewer sees it: a quarter turn brings the top-right corner
// to the top left.
const QuarterCase kQuarterCases[] = {
    {0, kPicture}, {90, kLeft},     {180, kHalf},  {270, kRight}, {-90, kRight},    {450, kLeft},
    {-270, kLeft}, {360, kPicture}, {-180, kHalf}, {1890, kLeft}, {-720, kPicture},
};

// Crosses each angle in kQuarterCases with each layout; 450, 1890 (five full turns plus 90) and
// -270 must all reduce to kLeft, -90 to kRight and -720 to the untouched picture.
class RotateQuarterTest : public ::testing::TestWithParam<std::tuple<QuarterCase, Layout>>
{
};

TEST_P(RotateQuarterTest, MovesEveryPixelExactly)
{
    const auto &[c, layout] = GetParam();
    // Input and expected both pass through fromIds, so equality means every pixel moved whole,
    // with nothing resampled.
    const QImage out = rotateImage(fromIds(kPicture, layout.in), c.degrees);
    EXPECT_EQ(out.format(), layout.exact);
    EXPECT_EQ(out, fromIds(c.expected, layout.exact));
}

INSTANTIATE_TEST_SUITE_P(Rotate, RotateQuarterTest,
                         ::testing::Combine(::testing::ValuesIn(kQuarterCases),
                                            ::testing::ValuesIn(kLayouts)));

// Pictures larger than the blocks the turns copy, with ragged last blocks.
class RotateQuarterLargeTest : public ::testing::TestWithParam<Layout>
{
protected:
    // Seed 17 gives the same 131 by 70 noise on each call, so pictures made by separate calls are
    // equal.
    QImage picture() const { return noise(131, 70, GetParam().in, 17); }
};

TEST_P(RotateQuarterLargeTest, ComposesLikeTurns)
{
    const QImage src = picture();
    const QImage left = rotateImage(src, 90);
    ASSERT_EQ(left.size(), QSize(70, 131));
    // Exact equality after chains of turns shows each turn copies pixels without loss: left then
    // right is the identity, two lefts make a half turn, four lefts come round, and -90 matches
    // 270.
    EXPECT_EQ(rotateImage(left, 270), src);
    EXPECT_EQ(rotateImage(left, 90), rotateImage(src, 180));
    EXPECT_EQ(rotateImage(rotateImage(rotateImage(left, 90), 90), 90), src);
    EXPECT_EQ(rotateImage(src, -90), rotateImage(src, 270));
}

TEST_P(RotateQuarterLargeTest, CornersGoRoundCounterClockwise)
{
    const QImage src = picture();
    const QRgb topLeft = src.pixel(0, 0);
    const QRgb topRight = src.pixel(130, 0);
    const QRgb bottomLeft = src.pixel(0, 69);
    const QRgb bottomRight = src.pixel(130, 69);

    const QImage left = rotateImage(src, 90);
    // For a left turn of a picture W wide, output (x, y) takes source (W - 1 - y, x); with W = 131
    // the top-right source pixel (130, 0) lands at (0, 0).
    EXPECT_EQ(left.pixel(0, 0), topRight);
    EXPECT_EQ(left.pixel(69, 0), bottomRight);
    EXPECT_EQ(left.pixel(0, 130), topLeft);
    EXPECT_EQ(left.pixel(69, 130), bottomLeft);
    // Traced: output (5, 30) takes source (130 - 30, 5) = (100, 5).
    EXPECT_EQ(left.pixel(5, 130 - 100), src.pixel(100, 5)); // inside, off the diagonal

    const QImage half = rotateImage(src, 180);
    EXPECT_EQ(half.pixel(0, 0), bottomRight);
    // A half turn sends source (x, y) to (130 - x, 69 - y).
    EXPECT_EQ(half.pixel(130 - 100, 69 - 5), src.pixel(100, 5));

    const QImage right = rotateImage(src, 270);
    EXPECT_EQ(right.pixel(0, 0), bottomLeft);
    EXPECT_EQ(right.pixel(69, 130), topRight);
    // A right turn sends source (x, y) to (69 - y, x), so (100, 5) lands at (64, 100).
    EXPECT_EQ(right.pixel(69 - 5, 100), src.pixel(100, 5));
}

INSTANTIATE_TEST_SUITE_P(Rotate, RotateQuarterLargeTest, ::testing::ValuesIn(kLayouts));

// A zero turn, or a whole negative turn, must hand back the implicitly shared image: equal
// constBits addresses mean no pixel data was copied, which these three formats allow because they
// already are their own family format.
TEST(RotateZeroTest, GivesThePictureBackWithoutCopying)
{
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        const QImage src = noise(40, 30, format, 1);
        const QImage out = rotateImage(src, 0);
        EXPECT_EQ(out.constBits(), src.constBits()) << "format " << format;
        EXPECT_EQ(rotateImage(src, -360).constBits(), src.constBits()) << "format " << format;
    }
}

// For one input format, the format expected from exact operations (zero and quarter turns,
// mirrors) and the one expected from sampled turns.
struct FormatCase
{
    const char *name;
    QImage::Format in;
    QImage::Format quarter;
    QImage::Format sampled;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class RotateFormatTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(RotateFormatTest, KeepsTheFamily)
{
    const FormatCase &c = GetParam();
    const QImage src = noise(12, 9, c.in, 4);
    // Even a zero turn and a mirror with both flags false convert to the family format, so the
    // output format depends only on the input format and on whether the turn is sampled.
    EXPECT_EQ(rotateImage(src, 0).format(), c.quarter);
    EXPECT_EQ(rotateImage(src, 90).format(), c.quarter);
    EXPECT_EQ(rotateImage(src, 30).format(), c.sampled);
    EXPECT_EQ(mirrorImage(src, true, false).format(), c.quarter);
    EXPECT_EQ(mirrorImage(src, false, false).format(), c.quarter);
}

// The opaque inputs RGB888, RGB32 and Grayscale8 all end in RGB888; the alpha inputs keep straight
// or premultiplied alpha for exact operations and become ARGB32 premultiplied whenever sampled.
INSTANTIATE_TEST_SUITE_P(
    Rotate, RotateFormatTest,
    ::testing::Values(
        FormatCase{"RGB888", QImage::Format_RGB888, QImage::Format_RGB888, QImage::Format_RGB888},
        FormatCase{"RGB32", QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_RGB888},
        FormatCase{"Grayscale8", QImage::Format_Grayscale8, QImage::Format_RGB888,
                   QImage::Format_RGB888},
        FormatCase{"ARGB32", QImage::Format_ARGB32, QImage::Format_ARGB32,
                   QImage::Format_ARGB32_Premultiplied},
        FormatCase{"RGBA8888", QImage::Format_RGBA8888, QImage::Format_ARGB32,
                   QImage::Format_ARGB32_Premultiplied},
        FormatCase{"Premultiplied", QImage::Format_ARGB32_Premultiplied,
                   QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied},
        FormatCase{"RGBA8888Premultiplied", QImage::Format_RGBA8888_Premultiplied,
                   QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied}));

TEST(RotateZeroTest, ConvertsGreyToRgbWithTheSameLevels)
{
    // Levels are x * 50 + y, so the largest, at (4, 3), is 203 and fits a byte; in Grayscale8
    // scanLine gives one byte per pixel.
    QImage grey(5, 4, QImage::Format_Grayscale8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            grey.scanLine(y)[x] = uchar(x * 50 + y);
    // A zero turn still converts grey to RGB888, copying each level into all three channels: (2,
    // 1) holds 101 and must read back as qRgb(101, 101, 101).
    const QImage out = rotateImage(grey, 0);
    ASSERT_EQ(out.format(), QImage::Format_RGB888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(out.pixel(x, y), qRgb(x * 50 + y, x * 50 + y, x * 50 + y));
}

// --- Other angles -----------------------------------------------------------------------

struct SampledCase
{
    QSize in;
    double degrees;
    QSize out; // the bounding box of the turned picture, rounded up
};

void PrintTo(const SampledCase &c, std::ostream *os)
{
    *os << c.in.width() << "x" << c.in.height() << " by " << c.degrees;
}

// A flat picture turned: the white corners, the colour kept inside, a soft edge.
class RotateSampledTest : public ::testing::TestWithParam<std::tuple<SampledCase, QRgb>>
{
protected:
    // The canvas colour outside the turned picture: opaque white, which reads the same in RGB888
    // and in premultiplied ARGB32.
    static constexpr QRgb kWhite = 0xFFFFFFFFu;
};

TEST_P(RotateSampledTest, TurnsOntoAWhiteCanvas)
{
    const auto &[c, colour] = GetParam();
    // A colour with alpha below 255 is drawn in ARGB32 and must come back premultiplied; an opaque
    // colour is drawn and returned in RGB888.
    const bool alpha = qAlpha(colour) != 255;
    const QImage src = filled(c.in.width(), c.in.height(),
                              alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888, colour);
    const QImage out = rotateImage(src, c.degrees);
    ASSERT_EQ(out.size(), c.out);
    ASSERT_EQ(out.format(), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB888);
    const int w = out.width();
    const int h = out.height();

    // The corners of the bounding box lie outside the turned rectangle for every angle in the
    // table, none of which is a quarter turn.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_EQ(out.pixel(corner), kWhite) << "corner " << corner.x() << "," << corner.y();

    // The output is read in its premultiplied encoding, so the kept colour is compared in that
    // form; for the opaque colour qPremultiply changes nothing.
    const QRgb inside = qPremultiply(colour);
    // A 9 by 9 block round the centre lies well inside the turned rectangle in each case, so every
    // pixel there must equal the colour exactly.
    for (int y = h / 2 - 4; y <= h / 2 + 4; ++y)
        for (int x = w / 2 - 4; x <= w / 2 + 4; ++x)
            ASSERT_EQ(out.pixel(x, y), inside) << "at " << x << "," << y;

    // Anti-aliased: along the edges there are pixels between the colour and white,
    // and every pixel lies between the two.
    int blended = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = out.pixel(x, y);
            // Anything other than pure white or the exact colour counts as an edge pixel;
            // premultiplied white is 255 in every channel, so a mix of the colour and white never
            // drops below the colour in any channel.
            if (p == kWhite || p == inside) {
                continue;
            }
            ++blended;
            ASSERT_GE(qRed(p), qRed(inside)) << "at " << x << "," << y;
            ASSERT_GE(qGreen(p), qGreen(inside)) << "at " << x << "," << y;
            ASSERT_GE(qBlue(p), qBlue(inside)) << "at " << x << "," << y;
            ASSERT_GE(qAlpha(p), qAlpha(inside)) << "at " << x << "," << y;
        }
    }
    // With a flat colour an unblended edge would leave only white and colour pixels; the edges
    // round all four sides must give more blended pixels than the input width.
    EXPECT_GT(blended, c.in.width()) << "edges are not anti-aliased";
}

// Canvas sizes are |w cos a| + |h sin a| by |w sin a| + |h cos a|, rounded up: 200 by 100 at 30
// degrees gives 173.2 + 50 = 223.2, so 224, by 100 + 86.6 = 186.6, so 187; at 120 the two swap,
// and 101 by 77 at 280 gives 17.5 + 75.8 = 93.4, so 94, by 99.5 + 13.4 = 112.8, so 113.
INSTANTIATE_TEST_SUITE_P(
    Rotate, RotateSampledTest,
    ::testing::Combine(::testing::Values(SampledCase{{200, 100}, 30, {224, 187}},
                                         SampledCase{{200, 100}, -30, {224, 187}},
                                         SampledCase{{200, 100}, 390, {224, 187}},
                                         SampledCase{{200, 100}, 120, {187, 224}},
                                         SampledCase{{100, 100}, 45, {142, 142}},
                                         SampledCase{{200, 100}, 10, {215, 134}},
                                         SampledCase{{101, 77}, 280, {94, 113}}),
                       ::testing::Values(qRgb(30, 120, 200), qRgba(200, 0, 100, 128))));

// Angles close to a quarter turn: the canvas hugs the turned picture.
TEST(RotateSampledSizeTest, CanvasIsTheBoundingBoxRoundedUp)
{
    const QImage src = filled(200, 100, QImage::Format_RGB888, qRgb(0, 0, 0));
    // At 0.5 degrees: 200 x 0.99996 + 100 x 0.0087 = 200.9, so 201 wide, and 200 x 0.0087 + 100 x
    // 0.99996 = 101.7, so 102 high.
    EXPECT_EQ(rotateImage(src, 0.5).size(), QSize(201, 102));
    EXPECT_EQ(rotateImage(src, 89.5).size(), QSize(102, 201));
    EXPECT_EQ(rotateImage(src, 271).size(), QSize(104, 202));
    // A single pixel at 45 degrees spans 1.41 both ways and rounds up to 2 by 2.
    EXPECT_EQ(rotateImage(filled(1, 1, QImage::Format_RGB888, 0), 45).size(), QSize(2, 2));
}

// Where a corner goes tells the direction: turned counter-clockwise by 30 degrees, the
// top-right corner of a wide picture becomes the top of the canvas; clockwise, it
// moves to the right edge.
TEST(RotateDirectionTest, PositiveTurnsCounterClockwise)
{
    QImage src = filled(200, 100, QImage::Format_RGB888, qRgb(255, 255, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 190; x < 200; ++x)
            src.setPixel(x, y, qRgb(0, 0, 255));

    const auto markerCentre = [](const QImage &image) {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Blue above 200 with red below 50 matches only the marker: yellow has no blue,
                // and the white canvas and white-blended edges have high red.
                if (qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 50) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        }
        // With no marker pixel the centre is (-1, -1), which fails the x checks below instead of
        // dividing by zero.
        return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
    };

    const QPointF up = markerCentre(rotateImage(src, 30)); // canvas 224 x 187
    EXPECT_LT(up.y(), 20);
    EXPECT_GT(up.x(), 140);
    EXPECT_LT(up.x(), 200);

    // Clockwise the same corner turns down to the right edge of the 224-wide canvas, about half
    // way down.
    const QPointF right = markerCentre(rotateImage(src, -30));
    EXPECT_GT(right.x(), 200);
    EXPECT_GT(right.y(), 80);
    EXPECT_LT(right.y(), 120);
}

TEST(RotateSampledAlphaTest, KeepsTransparencyInsideAndWhiteOutside)
{
    // A fully transparent input must keep alpha 0 where the picture lies while the uncovered
    // canvas is opaque white, so transparency inside is not taken for background.
    QImage src = filled(60, 40, QImage::Format_ARGB32, qRgba(0, 0, 0, 0));
    const QImage out = rotateImage(src, 30);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(out.pixel(0, 0), 0xFFFFFFFFu);
    // Premultiplied transparent reads as 0 in every channel.
    EXPECT_EQ(out.pixel(out.width() / 2, out.height() / 2), 0u);
}

// Whole-picture equality means 390 and -330 must reduce to exactly the angle 30 gives, so the
// sampling matches pixel for pixel.
TEST(RotateNormaliseTest, SameAngleOnceRoundOrNot)
{
    const QImage src = noise(50, 31, QImage::Format_RGB888, 8);
    const QImage turned = rotateImage(src, 30);
    EXPECT_EQ(rotateImage(src, 390), turned);
    EXPECT_EQ(rotateImage(src, -330), turned);
}

TEST(RotateInvalidTest, RefusesAnglesThatAreNoNumber)
{
    const QImage src = filled(4, 4, QImage::Format_RGB888, qRgb(1, 2, 3));
    // Non-finite angles raise lumenbox::Error rather than giving a picture, while a null picture
    // gives a null result on both the sampled and the quarter-turn paths.
    EXPECT_THROW(rotateImage(src, std::numeric_limits<double>::quiet_NaN()), lumenbox::Error);
    EXPECT_THROW(rotateImage(src, std::numeric_limits<double>::infinity()), lumenbox::Error);
    EXPECT_TRUE(rotateImage(QImage(), 30).isNull());
    EXPECT_TRUE(rotateImage(QImage(), 90).isNull());
}

// --- Mirroring --------------------------------------------------------------------------

struct MirrorCase
{
    bool horizontal;
    bool vertical;
    std::vector<std::vector<int>> expected;
};

void PrintTo(const MirrorCase &c, std::ostream *os)
{
    *os << (c.horizontal ? "horizontal" : "-") << " " << (c.vertical ? "vertical" : "-");
}

class MirrorTest : public ::testing::TestWithParam<std::tuple<MirrorCase, Layout>>
{
};

TEST_P(MirrorTest, MovesEveryPixelExactly)
{
    const auto &[c, layout] = GetParam();
    const QImage out = mirrorImage(fromIds(kPicture, layout.in), c.horizontal, c.vertical);
    EXPECT_EQ(out.format(), layout.exact);
    EXPECT_EQ(out, fromIds(c.expected, layout.exact));
}

// Horizontal reverses each row, vertical reverses the row order, both together equal the half turn
// kHalf, and neither flag gives kPicture back.
INSTANTIATE_TEST_SUITE_P(
    Mirror, MirrorTest,
    ::testing::Combine(::testing::Values(MirrorCase{false, false, kPicture},
                                         MirrorCase{true, false, {{3, 2, 1}, {6, 5, 4}}},
                                         MirrorCase{false, true, {{4, 5, 6}, {1, 2, 3}}},
                                         MirrorCase{true, true, kHalf}),
                       ::testing::ValuesIn(kLayouts)));

class MirrorLargeTest : public ::testing::TestWithParam<Layout>
{
};

TEST_P(MirrorLargeTest, TwiceGivesTheOriginalAndBothWaysIsAHalfTurn)
{
    // 131 by 71 with both sides odd, so there is a middle column and a middle row that mirroring
    // must leave in place.
    const QImage src = noise(131, 71, GetParam().in, 23);
    for (const auto &[h, v] :
         {std::pair(true, false), std::pair(false, true), std::pair(true, true)})
        EXPECT_EQ(mirrorImage(mirrorImage(src, h, v), h, v), src) << h << v;
    // Mirroring both ways must equal a half turn pixel for pixel.
    EXPECT_EQ(mirrorImage(src, true, true), rotateImage(src, 180));
    const QImage across = mirrorImage(src, true, false);
    EXPECT_EQ(across.pixel(0, 5), src.pixel(130, 5));
    // Column 65 is its own mirror because 130 - 65 = 65.
    EXPECT_EQ(across.pixel(65, 70), src.pixel(65, 70)); // the middle column stays
}

INSTANTIATE_TEST_SUITE_P(Mirror, MirrorLargeTest, ::testing::ValuesIn(kLayouts));

// --- Blending onto white ----------------------------------------------------------------

struct BlendCase
{
    QRgb in; // not premultiplied
    QRgb expected;
};

void PrintTo(const BlendCase &c, std::ostream *os)
{
    *os << std::hex << c.in;
}

// Each colour is filled into each alpha layout; straight and premultiplied storage of the same
// colour must give the same RGB888 result.
class BlendTest : public ::testing::TestWithParam<std::tuple<BlendCase, QImage::Format>>
{
};

TEST_P(BlendTest, ComposesOntoWhite)
{
    const auto &[c, format] = GetParam();
    const QImage out = blendOntoWhite(filled(3, 2, format, c.in));
    ASSERT_EQ(out.format(), QImage::Format_RGB888);
    ASSERT_EQ(out.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.pixel(x, y), c.expected) << std::hex << out.pixel(x, y);
}

// Results follow c x a / 255 + 255 x (255 - a) / 255 per channel: (100, 50, 200) at alpha 51 gives
// 20 + 204 = 224, 10 + 204 = 214 and 40 + 204 = 244; black at alpha 128 gives 127 and at alpha 1
// gives 254.
INSTANTIATE_TEST_SUITE_P(
    Blend, BlendTest,
    ::testing::Combine(::testing::Values(BlendCase{qRgba(10, 200, 30, 0), qRgb(255, 255, 255)},
                                         BlendCase{qRgba(10, 200, 30, 255), qRgb(10, 200, 30)},
                                         BlendCase{qRgba(0, 0, 0, 128), qRgb(127, 127, 127)},
                                         BlendCase{qRgba(255, 0, 0, 128), qRgb(255, 127, 127)},
                                         BlendCase{qRgba(100, 50, 200, 51), qRgb(224, 214, 244)},
                                         BlendCase{qRgba(0, 0, 0, 1), qRgb(254, 254, 254)},
                                         BlendCase{qRgba(1, 2, 3, 128), qRgb(128, 128, 129)}),
                       ::testing::Values(QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                                         QImage::Format_RGBA8888)));

// Opaque inputs only become RGB888, so each pixel must read back as the source pixel.
TEST(BlendOpaqueTest, GivesTheSamePixelsAsRgb888)
{
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        const QImage src = noise(17, 9, format, 2);
        const QImage out = blendOntoWhite(src);
        ASSERT_EQ(out.format(), QImage::Format_RGB888);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 17; ++x)
                ASSERT_EQ(out.pixel(x, y), src.pixel(x, y)) << "format " << format;
    }
    // A null picture gives a null result.
    EXPECT_TRUE(blendOntoWhite(QImage()).isNull());
}

TEST(BlendOpaqueTest, KeepsOpaquePixelsOfAnAlphaPicture)
{
    // Going through RGB32 makes every pixel opaque, so the ARGB32 copy has an alpha channel but no
    // transparent pixel and must come out unchanged.
    const QImage src = noise(17, 9, QImage::Format_RGB32, 6).convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(src.hasAlphaChannel());
    const QImage out = blendOntoWhite(src);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(out.pixel(x, y), src.pixel(x, y));
}

} // namespace
