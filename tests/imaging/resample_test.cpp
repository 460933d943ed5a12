/*
 * Checks resample(image, width, height, filter) for both filters through parameterised suites. The
 * suites cover which output format each input gives, exact flat colours, removal of the
 * checkerboard's highest frequency, the filters' weights on 1-D cases, monotonic ramps, symmetry
 * under a half turn, separability, premultiplied transparency without fringes, and sizes of zero,
 * equal size or null input. The helpers build deterministic pictures without help from the
 * resampler. The PrintTo overloads make the parameters readable in test names and failure
 * messages.
 */
#include "imageops.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <tuple>

// Sizes and filters by name in test names and failure messages.
static void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << "x" << size.height();
}

namespace lumenbox::imaging {
// This overload sits in the filter's namespace so that argument-dependent lookup in gtest finds
// it. Any value other than Hermite prints as Triangle.
static void PrintTo(ResampleFilter filter, std::ostream *os)
{
    *os << (filter == ResampleFilter::Hermite ? "Hermite" : "Triangle");
}
} // namespace lumenbox::imaging

using namespace lumenbox::imaging;

namespace {

// QColor::fromRgba keeps the colour's alpha. A format without an alpha channel drops it.
QImage filled(int width, int height, QImage::Format format, QRgb colour)
{
    QImage image(width, height, format);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// A grey picture whose level at (x, y) is `level(x, y)`.
template <class Level>
QImage greyPicture(int width, int height, Level level)
{
    // Writes the R, G and B bytes straight into the scanline. The level is truncated to uchar, so
    // callers keep it in 0..255.
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            std::fill_n(row + 3 * x, 3, uchar(level(x, y)));
    }
    return image;
}

// Reproducible noise in every channel, alpha included, converted to `format`.
QImage noise(int width, int height, QImage::Format format, unsigned seed)
{
    // Unlike the history test's noise, the raw seed goes in unmixed, and its top byte makes alpha
    // vary as well.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed);
        }
    }
    return image.convertToFormat(format);
}

// Turns a picture upside down and left to right, independently of the library.
QImage turnedAround(const QImage &image)
{
    // Turns the picture through half a turn pixel by pixel, so the expected result does not come
    // from a library transform.
    QImage out(image.size(), image.format());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.setPixel(image.width() - 1 - x, image.height() - 1 - y, image.pixel(x, y));
    return out;
}

// Gives the largest absolute difference over the four channels. For example, (10, 20, 30, 255)
// against (11, 18, 30, 255) gives 2.
int maxChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

const auto kFilters = ::testing::Values(ResampleFilter::Triangle, ResampleFilter::Hermite);

// --- Output formats ------------------------------------------------------------------

struct FormatCase
{
    const char *name;
    // Builds a fresh input picture each time a case runs.
    QImage (*make)();
    QImage::Format expected;
    QRgb pixel; // every pixel of the result, premultiplied for the alpha format
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every pixel uses colour table entry 1, which is either a fully transparent blue or an opaque
// colour. A transparent blue premultiplies to all zeros, which is why its expected pixel is
// qRgba(0, 0, 0, 0).
QImage indexedPicture(bool transparent)
{
    QImage image(21, 13, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), transparent ? qRgba(0, 0, 255, 0) : qRgb(10, 150, 250)});
    image.fill(1);
    return image;
}

// The output format follows whether the input format carries alpha, with the colour table deciding
// for Indexed8, and not whether any pixel is translucent: ARGB32Opaque still comes back
// premultiplied. As a worked example, red 255 at alpha 51 premultiplies to 255 * 51 / 255 = 51, so
// the result is qRgba(51, 0, 0, 51).
const FormatCase kFormatCases[] = {
    {"RGB888", [] { return filled(21, 13, QImage::Format_RGB888, qRgb(9, 99, 199)); },
     QImage::Format_RGB888, qRgb(9, 99, 199)},
    {"RGB32", [] { return filled(21, 13, QImage::Format_RGB32, qRgb(9, 99, 199)); },
     QImage::Format_RGB888, qRgb(9, 99, 199)},
    {"Grayscale8", [] { return filled(21, 13, QImage::Format_Grayscale8, qRgb(77, 77, 77)); },
     QImage::Format_RGB888, qRgb(77, 77, 77)},
    {"Indexed8", [] { return indexedPicture(false); }, QImage::Format_RGB888, qRgb(10, 150, 250)},
    {"Indexed8Transparent", [] { return indexedPicture(true); },
     QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 0, 0)},
    {"ARGB32", [] { return filled(21, 13, QImage::Format_ARGB32, qRgba(255, 0, 0, 51)); },
     QImage::Format_ARGB32_Premultiplied, qRgba(51, 0, 0, 51)},
    {"ARGB32Opaque", [] { return filled(21, 13, QImage::Format_ARGB32, qRgb(1, 2, 3)); },
     QImage::Format_ARGB32_Premultiplied, qRgb(1, 2, 3)},
    {"RGBA8888", [] { return filled(21, 13, QImage::Format_RGBA8888, qRgba(0, 255, 0, 102)); },
     QImage::Format_ARGB32_Premultiplied, qRgba(0, 102, 0, 102)},
    {"ARGB32Premultiplied",
     [] { return filled(21, 13, QImage::Format_ARGB32_Premultiplied, qRgba(40, 30, 20, 60)); },
     QImage::Format_ARGB32_Premultiplied, qPremultiply(qRgba(40, 30, 20, 60))},
};

// Nine cases times three sizes give 27 runs.
class ResampleFormatTest : public ::testing::TestWithParam<std::tuple<FormatCase, QSize>>
{
};

TEST_P(ResampleFormatTest, GivesOpaqueAsRgb888AndAlphaAsPremultiplied)
{
    const auto &[c, size] = GetParam();
    // The three sizes shrink, keep and enlarge the 21 x 13 input.
    const QImage out = resample(c.make(), size.width(), size.height(), ResampleFilter::Hermite);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(out.format(), c.expected);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_EQ(out.pixel(x, y), c.pixel) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Resample, ResampleFormatTest,
                         ::testing::Combine(::testing::ValuesIn(kFormatCases),
                                            ::testing::Values(QSize(8, 5), QSize(21, 13),
                                                              QSize(50, 31))));

// --- Flat pictures stay exactly flat ----------------------------------------------------

struct Resize
{
    QSize from;
    QSize to;
};

void PrintTo(const Resize &r, std::ostream *os)
{
    *os << r.from.width() << "x" << r.from.height() << "->" << r.to.width() << "x" << r.to.height();
}

const Resize kResizes[] = {
    {{64, 48}, {32, 24}}, // 2:1
    {{99, 99}, {33, 33}}, // 3:1
    {{101, 67}, {13, 9}}, // odd sizes, unequal factors
    {{400, 300}, {7, 5}}, // heavy reduction, many taps
    {{7, 5}, {64, 47}},   // enlarging
    {{40, 10}, {13, 50}}, // shrinking across, enlarging down
    {{10, 40}, {50, 13}}, // enlarging across, shrinking down
    {{1, 1}, {9, 9}},     // a single pixel
    {{9, 1}, {1, 1}},     // a single row to a single pixel
    {{1203, 905}, {317, 211}},
};

// Two filters times ten resizes times three colours give 60 runs.
class ResampleFlatTest : public ::testing::TestWithParam<std::tuple<ResampleFilter, Resize, QRgb>>
{
};

TEST_P(ResampleFlatTest, KeepsEveryPixel)
{
    const auto &[filter, resize, colour] = GetParam();
    // The translucent colour goes into a premultiplied source, so the source already holds the
    // form that the result has to keep.
    const QImage::Format format =
        qAlpha(colour) == 255 ? QImage::Format_RGB888 : QImage::Format_ARGB32_Premultiplied;
    const QImage src = filled(resize.from.width(), resize.from.height(), format, colour);
    const QImage out = resample(src, resize.to.width(), resize.to.height(), filter);
    ASSERT_EQ(out.size(), resize.to);
    // The expected pixel is read back from the source, so it includes any rounding from storing
    // the colour in that format. The result must then match it exactly, with no tolerance.
    const QRgb expected = src.pixel(0, 0);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_EQ(out.pixel(x, y), expected) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Resample, ResampleFlatTest,
                         ::testing::Combine(kFilters, ::testing::ValuesIn(kResizes),
                                            ::testing::Values(qRgb(201, 37, 90), qRgb(255, 0, 255),
                                                              qRgba(200, 10, 60, 77))));

// --- No aliasing --------------------------------------------------------------------

// A checkerboard of single black and white pixels holds nothing but the highest
// frequency, which a reduction must remove: every pixel comes out mid-grey. A filter
// that is not widened samples the board and returns black, white or strong greys.
class ResampleCheckerboardTest
    : public ::testing::TestWithParam<std::tuple<ResampleFilter, int /*size out*/>>
{
};

TEST_P(ResampleCheckerboardTest, ShrinksToUniformGrey)
{
    const auto &[filter, size] = GetParam();
    // Alternates 0 and 255 along both rows and columns.
    const QImage board = greyPicture(120, 120, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    const QImage out = resample(board, size, size, filter);
    ASSERT_EQ(out.size(), QSize(size, size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb p = out.pixel(x, y);
            // 127.5 is the mean of 0 and 255. The output sizes 60, 48, 40, 30 and 17 reduce by
            // factors of 2, 2.5, 3, 4 and about 7.
            ASSERT_NEAR(qRed(p), 127.5, 3) << "at " << x << "," << y;
            // A grey input has to stay grey, with all three channels equal.
            ASSERT_EQ(qGreen(p), qRed(p));
            ASSERT_EQ(qBlue(p), qRed(p));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resample, ResampleCheckerboardTest,
                         ::testing::Combine(kFilters, ::testing::Values(60, 48, 40, 30, 17)));

// --- Shape of the filters --------------------------------------------------------------

struct ShapeCase
{
    const char *name;
    std::vector<int> in;
    ResampleFilter filter;
    std::vector<int> expected; // ±1
};

void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Worked for Triangle: enlarging 2 -> 8 puts output i at (i + 0.5) * 2 / 8 - 0.5, so output 2 sits
// at 0.125 and gets 0.125 * 255 = 32. Hermite there gives 3(0.125)² - 2(0.125)³ ≈ 0.043, so 11.
// Shrinking 8 -> 4 puts outputs 1 and 2 at 2.5 and 4.5. A triangle of radius 2 weighs sample 3 at
// 0.75 and 0.25 there, against weight totals of 2, which gives 255 * 0.375 = 96 and 255 * 0.125 =
// 32.
const ShapeCase kShapeCases[] = {
    // Enlarging 2 -> 8: output samples sit at -0.375, -0.125, ..., 1.375 between the two
    // source samples; beyond them the edge value holds. Triangle: linear; Hermite: the
    // smooth step 3t² - 2t³.
    {"EnlargeTriangle", {0, 255}, ResampleFilter::Triangle, {0, 0, 32, 96, 159, 223, 255, 255}},
    {"EnlargeHermite", {0, 255}, ResampleFilter::Hermite, {0, 0, 11, 81, 174, 244, 255, 255}},
    // Shrinking 8 -> 4 widens the filters to reach 2 source samples: a single bright
    // sample spreads over two outputs in the ratio of the widened weights.
    {"ShrinkTriangle", {0, 0, 0, 255, 0, 0, 0, 0}, ResampleFilter::Triangle, {0, 96, 32, 0}},
    {"ShrinkHermite", {0, 0, 0, 255, 0, 0, 0, 0}, ResampleFilter::Hermite, {0, 108, 20, 0}},
};

class ResampleShapeTest : public ::testing::TestWithParam<std::tuple<ShapeCase, bool>>
{
};

TEST_P(ResampleShapeTest, WeighsNeighboursByTheFilter)
{
    const auto &[c, vertical] = GetParam();
    const int n = int(c.in.size());
    const int m = int(c.expected.size());
    // Reads the level by row index or column index. The picture is three lines thick, and every
    // line across it must show the same 1-D result.
    const auto level = [&](int x, int y) { return c.in[size_t(vertical ? y : x)]; };
    const QImage src = vertical ? greyPicture(3, n, level) : greyPicture(n, 3, level);
    // The Bool parameter runs the same 1-D case along each axis in turn.
    const QImage out = vertical ? resample(src, 3, m, c.filter) : resample(src, m, 3, c.filter);
    for (int i = 0; i < m; ++i) {
        for (int across = 0; across < 3; ++across) {
            const QRgb p = vertical ? out.pixel(across, i) : out.pixel(i, across);
            EXPECT_NEAR(qRed(p), c.expected[size_t(i)], 1) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resample, ResampleShapeTest,
                         ::testing::Combine(::testing::ValuesIn(kShapeCases), ::testing::Bool()));

// --- Geometry ---------------------------------------------------------------------------

class ResampleGradientTest : public ::testing::TestWithParam<std::tuple<ResampleFilter, QSize>>
{
};

// A ramp from black to white stays a ramp: no step backwards, the ends kept, every row
// alike.
TEST_P(ResampleGradientTest, StaysMonotonic)
{
    const auto &[filter, size] = GetParam();
    // The ramp is 256 wide, so each pixel's level equals its x.
    const QImage ramp = greyPicture(256, 20, [](int x, int) { return x; });
    const QImage out = resample(ramp, size.width(), size.height(), filter);
    ASSERT_EQ(out.size(), size);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            // The ramp does not vary down the picture, so every row must equal row 0 exactly.
            ASSERT_EQ(out.pixel(x, y), out.pixel(x, 0)) << "rows differ at " << x << "," << y;
            if (x > 0) {
                ASSERT_GE(qRed(out.pixel(x, y)), qRed(out.pixel(x - 1, y))) << "at " << x;
            }
        }
    }
    // The ends may lose at most about one source step per output pixel. At width 100, the first
    // pixel may be at most 4 and the last at least 251; at width 600 the limits are 2 and 253.
    EXPECT_LE(qRed(out.pixel(0, 0)), 256 / size.width() + 2);
    EXPECT_GE(qRed(out.pixel(size.width() - 1, 0)), 253 - 256 / size.width());
}

INSTANTIATE_TEST_SUITE_P(Resample, ResampleGradientTest,
                         ::testing::Combine(kFilters,
                                            ::testing::Values(QSize(100, 20), QSize(31, 7),
                                                              QSize(600, 45), QSize(257, 3))));

// Resampling a picture turned around equals turning the resampled picture around: the
// samples sit symmetrically, not shifted by half a pixel towards one side.
class ResampleSymmetryTest
    : public ::testing::TestWithParam<std::tuple<ResampleFilter, Resize, QImage::Format>>
{
};

TEST_P(ResampleSymmetryTest, CommutesWithTurningAround)
{
    const auto &[filter, resize, format] = GetParam();
    // For RGB888 the noise's alpha is dropped, and for the premultiplied format it is kept.
    const QImage src = noise(resize.from.width(), resize.from.height(), format, 5);
    const QImage direct = resample(src, resize.to.width(), resize.to.height(), filter);
    // Turns the picture, resamples it and turns it back. If the sample positions are centred, this
    // matches the direct result.
    const QImage viaTurn =
        turnedAround(resample(turnedAround(src), resize.to.width(), resize.to.height(), filter));
    ASSERT_EQ(direct.size(), resize.to);
    ASSERT_EQ(viaTurn.size(), resize.to);
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            ASSERT_LE(maxChannelDifference(direct.pixel(x, y), viaTurn.pixel(x, y)), 1)
                << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Resample, ResampleSymmetryTest,
    ::testing::Combine(kFilters,
                       ::testing::Values(Resize{{101, 61}, {37, 23}}, Resize{{13, 7}, {40, 29}},
                                         Resize{{400, 30}, {50, 90}}, Resize{{30, 400}, {90, 50}},
                                         Resize{{800, 60}, {20, 40}}),
                       ::testing::Values(QImage::Format_RGB888,
                                         QImage::Format_ARGB32_Premultiplied)));

// A picture that varies along one axis only resamples, along that axis, exactly like a
// single row (or column) of it, whichever pass order the sizes lead to.
class ResampleSeparableTest : public ::testing::TestWithParam<std::tuple<ResampleFilter, Resize>>
{
};

TEST_P(ResampleSeparableTest, EachAxisLikeASingleLine)
{
    const auto &[filter, resize] = GetParam();
    const int w = resize.from.width();
    const int h = resize.from.height();
    const int dw = resize.to.width();
    const int dh = resize.to.height();
    // The multipliers 37 and 53 taken mod 256 give a jagged, non-monotone pattern that depends on
    // one coordinate only.
    const auto across = [](int x, int) { return (x * 37) % 256; };
    const auto down = [](int, int y) { return (y * 53) % 256; };

    // Each pattern is resampled both as a full picture and as a single line. The cases include one
    // axis shrinking while the other enlarges, and enlarging on both axes.
    const QImage rows = resample(greyPicture(w, h, across), dw, dh, filter);
    const QImage row = resample(greyPicture(w, 1, across), dw, 1, filter);
    const QImage columns = resample(greyPicture(w, h, down), dw, dh, filter);
    const QImage column = resample(greyPicture(1, h, down), 1, dh, filter);
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            // Every row and every column must match the single line bit for bit.
            ASSERT_EQ(rows.pixel(x, y), row.pixel(x, 0)) << "at " << x << "," << y;
            ASSERT_EQ(columns.pixel(x, y), column.pixel(0, y)) << "at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resample, ResampleSeparableTest,
    ::testing::Combine(kFilters,
                       ::testing::Values(Resize{{400, 30}, {50, 90}}, Resize{{30, 400}, {90, 50}},
                                         Resize{{800, 60}, {20, 40}}, Resize{{60, 800}, {40, 20}},
                                         Resize{{90, 70}, {41, 33}}, Resize{{9, 7}, {41, 33}})));

// --- Transparency -----------------------------------------------------------------------

// A half-transparent red square on fully transparent surroundings. Filtered without
// premultiplying, the colour of the surroundings (black or white, invisible) would
// bleed into the edges of the square.
class ResampleTransparencyTest
    : public ::testing::TestWithParam<std::tuple<QImage::Format, QRgb, ResampleFilter, int>>
{
};

TEST_P(ResampleTransparencyTest, EdgesKeepTheirColour)
{
    const auto &[format, surroundings, filter, size] = GetParam();
    // The square covers x and y 12..27 at alpha 128. The surroundings are fully transparent, but
    // their hidden colour is black in one run and white in the other.
    QImage src = filled(40, 40, QImage::Format_ARGB32, surroundings);
    for (int y = 12; y < 28; ++y)
        for (int x = 12; x < 28; ++x)
            src.setPixel(x, y, qRgba(255, 0, 0, 128));
    // Converting to ARGB32_Premultiplied turns both kinds of surroundings into zeros, so the
    // hidden colour only differs in the straight-alpha formats.
    src = src.convertToFormat(format);

    const QImage out = resample(src, size, size, filter);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    int edges = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb p = out.pixel(x, y);
            // In a premultiplied pixel, no channel can exceed alpha.
            ASSERT_LE(qRed(p), qAlpha(p)) << "not premultiplied at " << x << "," << y;
            // Blending the square with transparent surroundings can only lower the coverage below
            // the square's 128.
            ASSERT_LE(qAlpha(p), 128);
            if (qAlpha(p) == 0)
                continue;
            // Unpremultiplying recovers the colour. Red of at least 250 leaves room for rounding
            // at low alpha, and zero green and blue rule out any white bleeding in.
            const QRgb colour = qUnpremultiply(p);
            ASSERT_GE(qRed(colour), 250) << "dark fringe at " << x << "," << y;
            ASSERT_EQ(qGreen(colour), 0) << "at " << x << "," << y;
            ASSERT_EQ(qBlue(colour), 0) << "at " << x << "," << y;
            // Partly covered pixels are counted to show the check really saw edges. Size 13
            // shrinks the 40 x 40 picture and size 97 enlarges it.
            if (qAlpha(p) < 120)
                ++edges;
        }
    }
    EXPECT_GT(edges, 0) << "no partly covered edge pixel to check";
}

INSTANTIATE_TEST_SUITE_P(
    Resample, ResampleTransparencyTest,
    ::testing::Combine(::testing::Values(QImage::Format_ARGB32, QImage::Format_RGBA8888,
                                         QImage::Format_ARGB32_Premultiplied),
                       ::testing::Values(qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 0)), kFilters,
                       ::testing::Values(13, 97)));

// --- Sizes --------------------------------------------------------------------------

TEST(ResampleSizeTest, SameSizeGivesTheSamePixels)
{
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_ARGB32_Premultiplied}) {
        // At the same size, RGB888 and premultiplied inputs come back identical, while straight
        // ARGB32 comes back converted to premultiplied.
        const QImage src = noise(23, 17, format, 9);
        const QImage out = resample(src, 23, 17, ResampleFilter::Triangle);
        EXPECT_EQ(out, src) << "format " << format;
    }
    const QImage straight = noise(23, 17, QImage::Format_ARGB32, 3);
    EXPECT_EQ(resample(straight, 23, 17, ResampleFilter::Hermite),
              straight.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(ResampleSizeTest, SizesBelowOneBecomeOne)
{
    const QImage src = filled(30, 20, QImage::Format_RGB888, qRgb(1, 2, 3));
    // A width or height of zero or below becomes 1.
    EXPECT_EQ(resample(src, 0, 5, ResampleFilter::Triangle).size(), QSize(1, 5));
    EXPECT_EQ(resample(src, 7, -3, ResampleFilter::Triangle).size(), QSize(7, 1));
    const QImage dot = resample(src, 0, 0, ResampleFilter::Hermite);
    ASSERT_EQ(dot.size(), QSize(1, 1));
    // The flat 30 x 20 picture reduced to a single pixel keeps its exact colour.
    EXPECT_EQ(dot.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(ResampleSizeTest, NullGivesNull)
{
    // A null input gives a null result instead of a 10 x 10 picture.
    EXPECT_TRUE(resample(QImage(), 10, 10, ResampleFilter::Triangle).isNull());
}

} // namespace
