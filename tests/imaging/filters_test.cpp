// Every picture operation of the editor on small pictures whose results are worked
// out by hand from the operation's definition.
#include "filters.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace lumenbox::imaging;

namespace {

using Op = std::function<QImage(const QImage &)>;

// Builds a plain picture of one colour; the default RGB888 format is the one every point case
// expects back, so a case only passes if its operation keeps that format.
QImage filled(int width, int height, QRgb colour, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, format);
    // fromRgba keeps the alpha of the colour, so the ARGB32 picture in the layout test really has
    // alpha 77 and not an opaque fill.
    image.fill(QColor::fromRgba(colour));
    return image;
}

// One row of pixels.
QImage row(const std::vector<QRgb> &colours)
{
    // RGB888 stores no alpha, so each pixel reads back as opaque whatever alpha the given colour
    // has.
    QImage image(int(colours.size()), 1, QImage::Format_RGB888);
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, 0, colours[size_t(x)]);
    return image;
}

// Reads pixels row by row, left to right, and forces alpha to 255 so that results compare equal to
// qRgb values in either format.
std::vector<QRgb> pixelsOf(const QImage &image)
{
    std::vector<QRgb> result;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result.push_back(image.pixel(x, y) | 0xFF000000u);
    return result;
}

// Prints only the three colour channels, matching the alpha-free comparison in the point test.
std::string rgbText(QRgb c)
{
    return "(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
           std::to_string(qBlue(c)) + ")";
}

// One point operation case: in forms a single row of pixels and expected must have the same
// length, one entry per input pixel in the same order.
struct PointCase
{
    const char *name;
    Op op;
    std::vector<QRgb> in;
    std::vector<QRgb> expected;
};

// Google Test prints a parameter through this overload, so failure messages show the case name
// instead of the raw bytes of the struct and its std::function.
void PrintTo(const PointCase &c, std::ostream *os)
{
    *os << c.name;
}

class PointOperationTest : public ::testing::TestWithParam<PointCase>
{
};

// The assertions on format and size stop the test before the pixel loop, so a short result can
// never be indexed past its end.
TEST_P(PointOperationTest, GivesTheWorkedOutPixels)
{
    const PointCase &c = GetParam();
    const QImage out = c.op(row(c.in));
    ASSERT_EQ(out.format(), QImage::Format_RGB888);
    const std::vector<QRgb> got = pixelsOf(out);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], c.expected[i] | 0xFF000000u)
            << "pixel " << i << ": got " << rgbText(got[i]) << ", want " << rgbText(c.expected[i]);
}

// Each case is checked by hand: grey red 255 × 77 / 256 = 76.7 rounds to 77; red eyes (200,40,60)
// has 200 above 1.5 × 60 = 90, so red becomes (40 + 60) / 2 = 50, while (60,10,10) stays because
// 60 is below 64; brightness 20 adds 20 % of 255 = 51; rgb offsets clamp 260 to 255 and −10 to 0;
// gain and offset maps 60 to (60 − 50) × 255 / 100 = 25.5, giving 26.
INSTANTIATE_TEST_SUITE_P(
    Colours, PointOperationTest,
    ::testing::Values(
        // 0.299 R + 0.587 G + 0.114 B in 8-bit fixed point: 77, 150, 29 of 256.
        PointCase{"grey",
                  convertToGray,
                  {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)},
                  {qRgb(77, 77, 77), qRgb(149, 149, 149), qRgb(29, 29, 29), qRgb(255, 255, 255)}},
        PointCase{"negative",
                  negative,
                  {qRgb(10, 20, 30), qRgb(255, 0, 128)},
                  {qRgb(245, 235, 225), qRgb(0, 255, 127)}},
        // Brightness (21 R + 71 G + 8 B) >> 8: white 99, grey 128 gives 50, (200,100,50)
        // gives 45; hue 27 puts red at the value, blue at value × (1 − 21/99) and green
        // at value × (1 − 21/99 × 33/60); then × 255/99, rounded.
        PointCase{"sepia",
                  [](const QImage &i) { return colorize(i, 27, 21, 1.0); },
                  {qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(200, 100, 50), qRgb(0, 0, 0)},
                  {qRgb(255, 225, 201), qRgb(129, 114, 101), qRgb(116, 102, 91), qRgb(0, 0, 0)}},
        PointCase{"sepia at half luminosity",
                  [](const QImage &i) { return colorize(i, 27, 21, 0.5); },
                  {qRgb(255, 255, 255)},
                  {qRgb(128, 113, 100)}},
        // Red above 1.5 × max(green, blue) and at least 64 takes their mean.
        PointCase{"red eyes",
                  removeRedEyes,
                  {qRgb(200, 40, 60), qRgb(100, 90, 80), qRgb(60, 10, 10), qRgb(150, 100, 0)},
                  {qRgb(50, 40, 60), qRgb(100, 90, 80), qRgb(60, 10, 10), qRgb(150, 100, 0)}},
        PointCase{"contrast unchanged",
                  [](const QImage &i) { return adjustContrast(i, 0, 0); },
                  {qRgb(1, 127, 254)},
                  {qRgb(1, 127, 254)}},
        // Factor 2 around 127.5: 100 → 72.5 → 73, 200 → 272.5 → 255.
        PointCase{"contrast doubled",
                  [](const QImage &i) { return adjustContrast(i, 50, 0); },
                  {qRgb(100, 200, 127)},
                  {qRgb(73, 255, 127)}},
        PointCase{"contrast removed",
                  [](const QImage &i) { return adjustContrast(i, -100, 0); },
                  {qRgb(0, 90, 255)},
                  {qRgb(128, 128, 128)}},
        PointCase{"brightness",
                  [](const QImage &i) { return adjustContrast(i, 0, 20); },
                  {qRgb(0, 100, 250)},
                  {qRgb(51, 151, 255)}},
        PointCase{"hue turned",
                  [](const QImage &i) { return adjustHsv(i, 120, 0, 0); },
                  {qRgb(255, 0, 0), qRgb(0, 0, 255)},
                  {qRgb(0, 255, 0), qRgb(255, 0, 0)}},
        PointCase{"hsv saturation removed",
                  [](const QImage &i) { return adjustHsv(i, 0, -100, 0); },
                  {qRgb(200, 100, 50)},
                  {qRgb(200, 200, 200)}},
        PointCase{"hsv value full",
                  [](const QImage &i) { return adjustHsv(i, 0, 0, 100); },
                  {qRgb(100, 50, 0)},
                  {qRgb(255, 128, 0)}},
        PointCase{"hsl saturation removed",
                  [](const QImage &i) { return adjustHsl(i, 0, -100, 0); },
                  {qRgb(200, 100, 50)},
                  {qRgb(125, 125, 125)}},
        PointCase{"hsl lightness full",
                  [](const QImage &i) { return adjustHsl(i, 0, 0, 100); },
                  {qRgb(200, 100, 50)},
                  {qRgb(255, 255, 255)}},
        PointCase{"rgb offsets",
                  [](const QImage &i) { return adjustRgb(i, 10, -20, 300); },
                  {qRgb(250, 10, 0)},
                  {qRgb(255, 0, 255)}},
        // 255 × (64/255)^(1/2) = 127.75.
        PointCase{"gamma 2",
                  [](const QImage &i) { return gammaCorrect(i, 2.0); },
                  {qRgb(0, 64, 255)},
                  {qRgb(0, 128, 255)}},
        PointCase{"gamma 1",
                  [](const QImage &i) { return gammaCorrect(i, 1.0); },
                  {qRgb(3, 64, 200)},
                  {qRgb(3, 64, 200)}},
        // Two levels per channel in equal numbers: the lower goes to 0, the upper to 255.
        PointCase{"equalize",
                  equalize,
                  {qRgb(10, 100, 50), qRgb(200, 120, 50), qRgb(10, 100, 50), qRgb(200, 120, 50)},
                  {qRgb(0, 0, 50), qRgb(255, 255, 50), qRgb(0, 0, 50), qRgb(255, 255, 50)}},
        // Luminance 50..150 stretched to 0..255: 100 → 127.5 → 128.
        PointCase{"gain and offset",
                  adjustGainOffset,
                  {qRgb(50, 50, 50), qRgb(100, 100, 100), qRgb(150, 150, 150), qRgb(60, 50, 40)},
                  {qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(255, 255, 255), qRgb(26, 0, 0)}}),
    [](const auto &info) {
        // Google Test accepts only letters, digits and underscores in test names, so "sepia at
        // half luminosity" becomes sepia_at_half_luminosity.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(WhiteBalanceTest, MakesTheBrightestPixelsNeutral)
{
    // 99 dark pixels and one bluish white: its channels are scaled to its bluest level.
    QImage image = filled(10, 10, qRgb(40, 50, 60));
    // This one pixel is far brighter than the ground, so it alone sets the per-channel scale.
    image.setPixel(3, 4, qRgb(200, 220, 250));
    const QImage out = autoWhiteBalance(image);
    // 200 × 250 / 200 and 220 × 250 / 220 both give 250, and blue keeps 250.
    EXPECT_EQ(out.pixel(3, 4) | 0xFF000000u, qRgb(250, 250, 250));
    // 40 × 250/200 = 50, 50 × 250/220 = 56.8, 60 × 1.
    EXPECT_EQ(out.pixel(0, 0) | 0xFF000000u, qRgb(50, 57, 60));
}

TEST(PointOperationLayoutTest, KeepsAlphaAndTheTransparentLayout)
{
    // ARGB32 is not premultiplied, so pixel() returns alpha 77 and the colour channels unchanged.
    const QImage image = filled(2, 2, qRgba(10, 20, 30, 77), QImage::Format_ARGB32);
    // The list also holds sharpen and wave, which read neighbouring pixels, so the format and
    // alpha rule is checked beyond point operations too.
    for (const Op &op : std::vector<Op>{convertToGray, negative, removeRedEyes, equalize,
                                        [](const QImage &i) { return sharpen(i, 100); },
                                        [](const QImage &i) { return wave(i, 1, 4, 0); }}) {
        const QImage out = op(image);
        ASSERT_EQ(out.format(), QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(out.pixel(1, 1)), 77);
    }
    // Only the colour channels are inverted: 255 − 10 = 245, while alpha stays 77.
    EXPECT_EQ(negative(image).pixel(0, 0), qRgba(245, 235, 225, 77));
    // A null picture must come back null instead of failing.
    EXPECT_TRUE(negative(QImage()).isNull());
}

// A grey ground with one bright pixel in the middle.
QImage spot(int ground, int centre)
{
    QImage image = filled(5, 5, qRgb(ground, ground, ground));
    image.setPixel(2, 2, qRgb(centre, centre, centre));
    return image;
}

// Every picture read this way is grey or has the interesting value in red, so red alone stands for
// the pixel.
int redAt(const QImage &image, int x, int y)
{
    return qRed(image.pixel(x, y));
}

TEST(SharpenTest, RaisesThePeakAndLowersItsNeighbours)
{
    // 50 % of (9 × 200 − (200 + 8 × 100)) / 9 = 44; beside it (9 × 100 − 1000) / 9 × 50 % = −5.
    const QImage out = sharpen(spot(100, 200), 50);
    EXPECT_EQ(redAt(out, 2, 2), 244);
    // The direct neighbour's 3 × 3 window holds the peak once, giving the −5 of the comment above.
    EXPECT_EQ(redAt(out, 1, 2), 95);
    // The diagonal neighbour's window also holds the peak once, so it loses the same 5.
    EXPECT_EQ(redAt(out, 1, 1), 95);
    // The corner's window does not reach the centre, so it is flat and unchanged.
    EXPECT_EQ(redAt(out, 0, 0), 100);
    // On a flat picture every pixel equals its window mean, so even 300 % adds nothing.
    EXPECT_EQ(pixelsOf(sharpen(filled(3, 3, qRgb(9, 99, 199)), 300)),
              pixelsOf(filled(3, 3, qRgb(9, 99, 199))));
}

TEST(UserFilterTest, ConvolvesWithRepeatedEdges)
{
    // The identity kernel with divisor 1 must return the picture untouched; the box kernel with
    // divisor 9 gives the 3 × 3 mean.
    const std::array<int, 9> identity{0, 0, 0, 0, 1, 0, 0, 0, 0};
    const std::array<int, 9> box{1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(pixelsOf(userFilter(spot(10, 90), identity, 1, 0)), pixelsOf(spot(10, 90)));
    const QImage mean = userFilter(spot(0, 90), box, 9, 0);
    // At the centre the window holds 90 once among zeros: 90 / 9 = 10.
    EXPECT_EQ(redAt(mean, 2, 2), 10);
    // Pixel (1,1) also has the centre in its window, so its mean is 10 too.
    EXPECT_EQ(redAt(mean, 1, 1), 10);
    // Pixel (0,0) has no bright pixel in its window, so it stays 0.
    EXPECT_EQ(redAt(mean, 0, 0), 0);
    // A lone pixel sees only itself at every place of the kernel.
    EXPECT_EQ(redAt(userFilter(filled(1, 1, qRgb(70, 0, 0)), box, 9, 5), 0, 0), 75);
    // A divisor of 0 divides by 1; the result is clamped.
    EXPECT_EQ(redAt(userFilter(spot(0, 90), box, 0, 0), 2, 2), 90);
    // A box sum of 9 × 100 = 900 with divisor 1 is clamped to 255.
    EXPECT_EQ(redAt(userFilter(spot(100, 100), box, 1, 0), 2, 2), 255);
}

TEST(BumpMapTest, LightsSlopesFacingTheLight)
{
    // Dark left half, bright right half: the slope at the step faces left.
    QImage step = filled(6, 3, qRgb(50, 50, 50));
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 6; ++x)
            step.setPixel(x, y, qRgb(200, 200, 200));
    // Angles 0 and 180 light the step from opposite sides, so the same slope must be darkened by
    // one and brightened by the other.
    const QImage fromRight = bumpMap(step, 0, 100);
    const QImage fromLeft = bumpMap(step, 180, 100);
    // Column 2 is the last dark column beside the step, where the slope lies.
    EXPECT_LT(redAt(fromRight, 2, 1), 50);
    EXPECT_GT(redAt(fromLeft, 2, 1), 50);
    // Flat areas keep their colour.
    EXPECT_EQ(redAt(fromRight, 0, 1), 50);
    EXPECT_EQ(redAt(fromRight, 5, 1), 200);
    // With 0 as the last argument the bump map must leave every pixel as it was.
    EXPECT_EQ(pixelsOf(bumpMap(step, 45, 0)), pixelsOf(step));
}

// Red grows by 10 per column, green by 10 per row.
QImage ramp(int width, int height)
{
    // Red at x × 10 and green at y × 10 stay within 255 as long as width and height are at most
    // 26.
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 10, y * 10, 0));
    return image;
}

TEST(LensTest, MagnifiesTheCentreAndLeavesTheOutsideAlone)
{
    const QImage image = ramp(21, 21);
    const QImage out = lens(image, QPointF(10, 10), 8, 2.0);
    // The centre maps onto itself whatever the magnification.
    EXPECT_EQ(out.pixel(10, 10), image.pixel(10, 10));
    // 4 pixels right of the centre: magnification 1 + (1 − 16/64) = 1.75, so the
    // pixel shows x = 10 + 4/1.75 = 12.29, red 122.9.
    EXPECT_EQ(redAt(out, 14, 10), 123);
    // The sample lies on the centre row, so green stays at row 10's value, 100.
    EXPECT_EQ(qGreen(out.pixel(14, 10)), 100);
    // (18,10) lies exactly at radius 8 and the other two farther out, so all three must be
    // unchanged.
    for (const QPoint p : {QPoint(18, 10), QPoint(2, 2), QPoint(0, 20)})
        EXPECT_EQ(out.pixel(p), image.pixel(p)) << p.x() << "," << p.y();
    // A magnification of 1 must reproduce the picture exactly.
    EXPECT_EQ(pixelsOf(lens(image, QPointF(10, 10), 8, 1.0)), pixelsOf(image));
}

TEST(WaveTest, ShiftsRowsAlongASine)
{
    const QImage image = ramp(8, 4);
    // Wavelength 4: row 1 shifts by +2, row 3 by −2, rows 0 and 2 stay.
    const QImage out = wave(image, 2, 4, 0);
    // The shift moves content right: output column 5 shows source column 3, red 30.
    EXPECT_EQ(redAt(out, 5, 1), 30);
    EXPECT_EQ(redAt(out, 0, 1), 0); // beyond the edge: the border pixel
    // Row 3 shifts by −2, so output column 3 shows source column 5, red 50.
    EXPECT_EQ(redAt(out, 3, 3), 50);
    // Rows where the sine is 0 keep their own pixels: column 5 shows red 50.
    EXPECT_EQ(redAt(out, 5, 0), 50);
    EXPECT_EQ(redAt(out, 5, 2), 50);
    // Amplitude 0 must leave every row where it was.
    EXPECT_EQ(pixelsOf(wave(image, 0, 4, 0)), pixelsOf(image));
}

TEST(MorphFilterTest, GrowsAndShrinksBrightAreas)
{
    const QImage dot = spot(0, 255);
    // Dilation takes each window's maximum, so the lone bright pixel spreads into the 3 × 3 block
    // around it.
    const QImage dilated = morphFilter(dot, MorphFilter::Dilate, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(redAt(dilated, x, y), x >= 1 && x <= 3 && y >= 1 && y <= 3 ? 255 : 0);
    // Erosion takes the minimum, and every window holding the dot also holds dark pixels, so the
    // dot vanishes.
    EXPECT_EQ(pixelsOf(morphFilter(dot, MorphFilter::Erode, 3)), pixelsOf(spot(0, 0)));
    // Opening erodes first, and the dot, once gone, cannot be grown back.
    EXPECT_EQ(pixelsOf(morphFilter(dot, MorphFilter::Open, 3)), pixelsOf(spot(0, 0)));
    // Closing fills a dark hole smaller than the window.
    EXPECT_EQ(pixelsOf(morphFilter(spot(255, 0), MorphFilter::Close, 3)), pixelsOf(spot(255, 255)));
    // The 3 × 3 block fits the window exactly, so eroding it back to the dot and dilating again
    // restores it.
    EXPECT_EQ(pixelsOf(morphFilter(dilated, MorphFilter::Open, 3)), pixelsOf(dilated));
}

// Counts pure black pixels, the colour of found edges; the area includes its bottom and right
// rows, as QRect does.
int blackPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == qRgb(0, 0, 0);
    return n;
}

TEST(EdgeDetectTest, FindsTheStepAndNothingElse)
{
    // A vertical step at x = 20 of a 40 × 30 picture.
    QImage step = filled(40, 30, qRgb(30, 30, 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            step.setPixel(x, y, qRgb(220, 220, 220));
    // Both threshold modes must give the same answer on a clean step.
    for (bool hysteresis : {true, false}) {
        const QImage edges = edgeDetectShenCastan(step, 0.99, 0.9, 7, hysteresis);
        ASSERT_EQ(edges.size(), step.size());
        // The inner area leaves out a 4-pixel band at each side, so rows near the border need not
        // show an edge.
        const QRect inner(4, 4, 32, 22);
        // Every inner row has an edge pixel beside the step, and none far from it.
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            EXPECT_GE(blackPixels(edges, QRect(18, y, 4, 1)), 1) << "row " << y;
        // Columns 0 to 14 lie at least 5 pixels left of the step and must stay white.
        EXPECT_EQ(blackPixels(edges, QRect(0, 0, 15, 30)), 0);
        // Columns 25 to 39 lie at least 5 pixels right of the step and must stay white.
        EXPECT_EQ(blackPixels(edges, QRect(25, 0, 15, 30)), 0);
        // Only black and white.
        for (QRgb c : pixelsOf(edges))
            EXPECT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255));
    }
    // A single colour has no gradient anywhere, so no pixel may be marked.
    const QImage flat = edgeDetectShenCastan(filled(30, 30, qRgb(90, 40, 10)), 0.99, 0.9, 7, true);
    EXPECT_EQ(blackPixels(flat, flat.rect()), 0);
    // Smaller than the window: nothing to find, and no reads outside the picture.
    EXPECT_EQ(
        blackPixels(edgeDetectShenCastan(spot(0, 255), 0.99, 0.9, 7, true), QRect(0, 0, 5, 5)), 0);
}

} // namespace
