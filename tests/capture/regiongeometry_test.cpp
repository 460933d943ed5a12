/*
 * Checks RegionGeometry's static helpers on plain values, with no window or screen involved: the
 * rectangle a drag spans, the square taken around the pointer for icon capture, the part of a
 * still image inside a rectangle, and the size hint text. Drag and icon cases are tables of named
 * values. The name lambda passed to each suite turns a case's name into its test name, so a
 * failing case reports that name.
 */
#include "regiongeometry.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// One drag: start and end in any order of corners, with the rectangle expected between them.
struct DragCase
{
    const char *name;
    QPoint start, end;
    QRect expected;
};

class DragRectTest : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(DragRectTest, CornersInAnyOrder)
{
    const DragCase &c = GetParam();
    const QRect rect = RegionGeometry::dragRect(c.start, c.end);
    EXPECT_EQ(rect, c.expected);
}

// The four corner orders give the same rectangle. From (10,20) to (160,120) the width is 160 − 10
// = 150 and the height is 120 − 20 = 100, so the end point itself is left out. OnePixel shows that
// a move of one pixel each way spans 1 x 1.
INSTANTIATE_TEST_SUITE_P(
    Drags, DragRectTest,
    ::testing::Values(DragCase{"DownRight", {10, 20}, {160, 120}, QRect(10, 20, 150, 100)},
                      DragCase{"UpLeft", {160, 120}, {10, 20}, QRect(10, 20, 150, 100)},
                      DragCase{"DownLeft", {160, 20}, {10, 120}, QRect(10, 20, 150, 100)},
                      DragCase{"UpRight", {10, 120}, {160, 20}, QRect(10, 20, 150, 100)},
                      DragCase{"OnePixel", {5, 5}, {6, 6}, QRect(5, 5, 1, 1)}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

// A drag of zero length, or one along a single axis, spans no area and comes back empty.
TEST(DragRect, NoDragOrALineIsEmpty)
{
    EXPECT_TRUE(RegionGeometry::dragRect({40, 40}, {40, 40}).isEmpty());
    EXPECT_TRUE(RegionGeometry::dragRect({40, 40}, {90, 40}).isEmpty());
    EXPECT_TRUE(RegionGeometry::dragRect({40, 90}, {40, 40}).isEmpty());
}

struct IconCase
{
    const char *name;
    QPoint pointer;
    QSize bounds;
    QRect expected;
};

class IconRectTest : public ::testing::TestWithParam<IconCase>
{
};

TEST_P(IconRectTest, SquareAtThePointerInsideTheStill)
{
    const IconCase &c = GetParam();
    EXPECT_EQ(RegionGeometry::iconRect(c.pointer, c.bounds), c.expected);
}

// The 32 x 32 square starts at the pointer and is pushed back inside the bounds. At x 1270 it
// would end at 1302, so it starts at 1280 − 32 = 1248. Negative pointers clamp to 0, and a still
// smaller than the square gives the whole still.
INSTANTIATE_TEST_SUITE_P(
    Pointers, IconRectTest,
    ::testing::Values(IconCase{"Inside", {100, 50}, {1280, 900}, QRect(100, 50, 32, 32)},
                      IconCase{"TopLeftCorner", {0, 0}, {1280, 900}, QRect(0, 0, 32, 32)},
                      IconCase{"RightEdge", {1270, 50}, {1280, 900}, QRect(1248, 50, 32, 32)},
                      IconCase{
                          "BottomRightCorner", {1279, 899}, {1280, 900}, QRect(1248, 868, 32, 32)},
                      IconCase{"OutsideLeftAbove", {-10, -3}, {1280, 900}, QRect(0, 0, 32, 32)},
                      IconCase{"StillSmallerThanSquare", {5, 5}, {20, 10}, QRect(0, 0, 20, 10)}),
    [](const ::testing::TestParamInfo<IconCase> &info) { return std::string(info.param.name); });

// Clipping (90,70,40,40) to the 100 x 80 still leaves 10 x 10, whose last pixel is the red one at
// (99,79). The rectangle wholly outside, the zero width and the null image each give a null image.
TEST(RegionCutOut, KeepsOnlyPixelsOnTheStill)
{
    QImage still(100, 80, QImage::Format_RGB32);
    still.fill(Qt::black);
    still.setPixel(99, 79, qRgb(255, 0, 0));
    still.setPixel(0, 0, qRgb(0, 255, 0));

    const QImage corner = RegionGeometry::cutOut(still, QRect(90, 70, 40, 40));
    EXPECT_EQ(corner.size(), QSize(10, 10));
    EXPECT_EQ(corner.pixel(9, 9), qRgb(255, 0, 0));

    // A window frame reaching past the top-left of the monitor.
    const QImage topLeft = RegionGeometry::cutOut(still, QRect(-5, -5, 10, 10));
    EXPECT_EQ(topLeft.size(), QSize(5, 5));
    EXPECT_EQ(topLeft.pixel(0, 0), qRgb(0, 255, 0));

    EXPECT_TRUE(RegionGeometry::cutOut(still, QRect(200, 200, 10, 10)).isNull());
    EXPECT_TRUE(RegionGeometry::cutOut(still, QRect(10, 10, 0, 5)).isNull());
    EXPECT_TRUE(RegionGeometry::cutOut(QImage(), QRect(0, 0, 5, 5)).isNull());
}

TEST(RegionSizeHint, SaysWidthAndHeight)
{
    EXPECT_EQ(RegionGeometry::sizeHint(QRect(3, 4, 150, 100)), QStringLiteral("150 x 100"));
}

} // namespace
