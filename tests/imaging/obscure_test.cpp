// Pixelate and the blur that hides: nothing finer than one square may survive.
#include "obscure.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace lumenbox::imaging;

namespace {

using Obscure = std::function<QImage(const QImage &, const QRect &, int)>;

struct ObscureCase
{
    const char *name;
    Obscure op;
};

void PrintTo(const ObscureCase &c, std::ostream *os)
{
    *os << c.name;
}

class ObscureTest : public ::testing::TestWithParam<ObscureCase>
{
};

// Black and white text-like strokes; `flip` gives other strokes with the same mean in
// every 8 × 8 square counted from (2, 2).
QImage strokes(bool flip, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(20, 20, format);
    image.fill(qRgba(40, 90, 160, 255));
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 18; ++x) {
            const bool on = ((x - 2) / 2 + (y - 2)) % 2 == 0;
            image.setPixel(x, y, on != flip ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 255));
        }
    return image;
}

TEST_P(ObscureTest, KeepsNothingFinerThanASquare)
{
    const QRect area(2, 2, 16, 16);
    const QImage a = GetParam().op(strokes(false), area, 8);
    const QImage b = GetParam().op(strokes(true), area, 8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, strokes(false));
    // Nothing outside the area changes.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            if (!area.contains(x, y)) {
                ASSERT_EQ(a.pixel(x, y), strokes(false).pixel(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_P(ObscureTest, ReplacesTheColourOfTransparentPixelsToo)
{
    // Fully transparent pixels still carry colour in the file; it must go as well.
    QImage a(16, 16, QImage::Format_ARGB32);
    a.fill(qRgba(0, 0, 0, 0));
    QImage b = a;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int v = (x % 2) * 255;
            a.setPixel(x, y, qRgba(v, v, v, 0));
            b.setPixel(x, y, qRgba(255 - v, 255 - v, 255 - v, 0));
        }
    const QImage ra = GetParam().op(a, a.rect(), 8);
    EXPECT_EQ(ra, GetParam().op(b, b.rect(), 8));
    EXPECT_EQ(qAlpha(ra.pixel(3, 3)), 0);
}

TEST_P(ObscureTest, ASquareTooSmallToHideIsWidened)
{
    // One-pixel squares would keep every stroke; the operation uses its minimum.
    const QRect area(2, 2, 16, 16);
    EXPECT_EQ(GetParam().op(strokes(false), area, 1), GetParam().op(strokes(true), area, 1));
}

TEST_P(ObscureTest, AnAreaBeyondThePictureIsClipped)
{
    const QImage image = strokes(false);
    const QImage result = GetParam().op(image, QRect(10, -5, 40, 40), 8);
    EXPECT_EQ(result.size(), image.size());
    EXPECT_EQ(result.pixel(0, 0), image.pixel(0, 0));
    EXPECT_EQ(GetParam().op(image, QRect(30, 30, 5, 5), 8), image); // nothing to hide
}

INSTANTIATE_TEST_SUITE_P(Operations, ObscureTest,
                         ::testing::Values(ObscureCase{"pixelate", pixelate},
                                           ObscureCase{"blur", obscureBlur}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PixelateTest, EachSquareTakesItsRoundedMean)
{
    QImage image(12, 8, QImage::Format_RGB888);
    image.fill(qRgb(0, 0, 0));
    // The left 8 × 8 square: half white → 127.5, rounded up; the right 4 × 8 one: a
    // quarter at 100 → 25.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            if ((x < 8 && x % 2 == 0) || (x >= 8 && x == 8 && y % 2 == 0) ||
                (x >= 8 && x == 9 && y % 2 == 1))
                image.setPixel(x, y, x < 8 ? qRgb(255, 255, 255) : qRgb(100, 100, 100));
    const QImage result = pixelate(image, image.rect(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(result.pixel(x, y), x < 8 ? qRgb(128, 128, 128) : qRgb(25, 25, 25))
                << x << "," << y;
}

TEST(ObscureBlurTest, IsSmoothAcrossSquares)
{
    // Two squares, black and white: the blur passes from one to the other in steps,
    // with no hard edge where the squares meet.
    QImage image(32, 8, QImage::Format_RGB888);
    image.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 16; x < 32; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    const QImage result = obscureBlur(image, image.rect(), 16);
    int largestStep = 0;
    for (int x = 1; x < 32; ++x)
        largestStep =
            std::max(largestStep, qRed(result.pixel(x, 4)) - qRed(result.pixel(x - 1, 4)));
    EXPECT_LT(largestStep, 40);
    EXPECT_LT(qRed(result.pixel(0, 4)), qRed(result.pixel(31, 4)));
}

} // namespace
