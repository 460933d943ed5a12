/*
 * Tests selection shapes, the magic wand, inversion and the two operations that use a selection:
 * applying a filter to the selected pixels and cropping to a selection. Pictures are flat RGB888
 * fills with a few pixels set, and selectedCount counts contained points over the whole mask so
 * areas can be checked as pixel counts.
 */
#include "filters.h"
#include "selection.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace lumenbox::imaging;

namespace {

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

int selectedCount(const Selection &s)
{
    int n = 0;
    for (int y = 0; y < s.mask().height(); ++y)
        for (int x = 0; x < s.mask().width(); ++x)
            n += s.contains(QPoint(x, y));
    return n;
}

TEST(SelectionTest, ShapesCoverTheirPixels)
{
    const QSize picture(20, 10);
    const Selection rect = Selection::rectangle(picture, QRect(QPoint(2, 3), QPoint(15, 8)));
    EXPECT_EQ(rect.boundingRect(), QRect(QPoint(2, 3), QPoint(15, 8)));
    // A QRect built from two corners includes both, so columns 2..15 and rows 3..8 give 14 x 6 =
    // 84 pixels; the rectangle from -5 to 4 below clips to 0..4, a 5 by 5 box.
    EXPECT_EQ(selectedCount(rect), 14 * 6);
    EXPECT_TRUE(rect.isRectangular());
    // Clipped to the picture.
    EXPECT_EQ(Selection::rectangle(picture, QRect(-5, -5, 10, 10)).boundingRect(),
              QRect(0, 0, 5, 5));

    const Selection ellipse = Selection::ellipse(QSize(21, 21), QRect(0, 0, 21, 21));
    EXPECT_TRUE(ellipse.contains(QPoint(10, 10)));
    // (10, 1) lies near the top of the ellipse's vertical axis, while (1, 1) sits in the bounding
    // box corner outside the curve.
    EXPECT_TRUE(ellipse.contains(QPoint(10, 1)));
    EXPECT_FALSE(ellipse.contains(QPoint(1, 1)));
    EXPECT_FALSE(ellipse.isRectangular());

    const Selection triangle =
        Selection::polygon(picture, QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(0, 10)}));
    EXPECT_TRUE(triangle.contains(QPoint(2, 2)));
    EXPECT_FALSE(triangle.contains(QPoint(8, 8)));
    // Two points enclose no area, so that polygon selects nothing.
    EXPECT_TRUE(Selection::polygon(picture, QPolygonF({QPointF(0, 0), QPointF(5, 5)})).isEmpty());
    EXPECT_TRUE(Selection().isEmpty());
}

TEST(SelectionTest, MagicWandTakesConnectedSimilarPixels)
{
    // Two red areas split by a blue column; the left one has a slightly darker pixel.
    QImage image = filled(7, 3, qRgb(200, 0, 0));
    for (int y = 0; y < 3; ++y)
        image.setPixel(3, y, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(190, 5, 0));
    // The pixel at (1, 1) differs from the seed colour by 10 in red and 5 in green: tolerance 10
    // takes it in, tolerance 5 leaves it out, and the blue column 3 stops the fill, so the
    // bounding box is columns 0 to 2.
    const Selection wand = Selection::magicWand(image, QPoint(0, 0), 10);
    EXPECT_EQ(wand.boundingRect(), QRect(0, 0, 3, 3));
    EXPECT_TRUE(wand.contains(QPoint(1, 1)));
    EXPECT_FALSE(wand.contains(QPoint(4, 0)));
    EXPECT_FALSE(Selection::magicWand(image, QPoint(0, 0), 5).contains(QPoint(1, 1)));
    // A seed outside the 7 by 3 picture gives an empty selection.
    EXPECT_TRUE(Selection::magicWand(image, QPoint(9, 9), 10).isEmpty());
}

TEST(SelectionTest, InvertingTheWholePictureLeavesNoSelection)
{
    const QSize picture(8, 6);
    const Selection inner = Selection::rectangle(picture, QRect(2, 2, 3, 2));
    const Selection outer = inner.inverted();
    // 8 x 6 = 48 pixels less the 3 by 2 inner rectangle.
    EXPECT_EQ(selectedCount(outer), 48 - 6);
    EXPECT_EQ(outer.boundingRect(), QRect(0, 0, 8, 6));
    EXPECT_FALSE(outer.contains(QPoint(3, 3)));
    // Inverting everything selects nothing, and nothing is no selection to invert.
    EXPECT_TRUE(Selection::rectangle(picture, QRect(0, 0, 8, 6)).inverted().isEmpty());
    EXPECT_TRUE(Selection::rectangle(picture, QRect(20, 20, 2, 2)).inverted().isEmpty());
}

TEST(ApplySelectedTest, ChangesOnlyTheSelectedPixels)
{
    const QImage image = filled(10, 10, qRgb(10, 20, 30));
    const Selection circle = Selection::ellipse(image.size(), QRect(2, 2, 7, 7));
    // negative maps each channel c to 255 - c, so (10, 20, 30) becomes (245, 235, 225); OR-ing in
    // 0xFF000000 compares colour only.
    const QImage out = applySelected(image, circle, negative);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(out.pixel(x, y) | 0xFF000000u,
                      circle.contains(QPoint(x, y)) ? qRgb(245, 235, 225) : qRgb(10, 20, 30))
                << x << "," << y;
    // Without a selection: the whole picture.
    EXPECT_EQ(applySelected(image, Selection(), negative).pixel(0, 0) | 0xFF000000u,
              qRgb(245, 235, 225));
}

TEST(ApplySelectedTest, StatisticsComeFromTheSelectedPart)
{
    // A stretch inside a selection of two levels takes them to 0 and 255, whatever
    // lies outside.
    QImage image = filled(6, 1, qRgb(0, 0, 0));
    image.setPixel(2, 0, qRgb(100, 100, 100));
    image.setPixel(3, 0, qRgb(150, 150, 150));
    image.setPixel(5, 0, qRgb(255, 255, 255));
    // The selected levels 100 and 150 are stretched to 0 and 255, while the unselected 255 at x =
    // 5 stays as it was.
    const QImage out = applySelected(image, Selection::rectangle(image.size(), QRect(2, 0, 2, 1)),
                                     adjustGainOffset);
    EXPECT_EQ(out.pixel(2, 0) | 0xFF000000u, qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(3, 0) | 0xFF000000u, qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(5, 0) | 0xFF000000u, qRgb(255, 255, 255));
}

TEST(CropToSelectionTest, FillsTheUnselectedCornersWithTheBackground)
{
    QImage image = filled(12, 12, qRgb(0, 0, 200));
    const Selection circle = Selection::ellipse(image.size(), QRect(2, 3, 8, 6));
    // The crop takes the ellipse's bounding rectangle; its corner (0, 0) lies outside the ellipse
    // and gets the background, the centre keeps the picture's blue.
    const QImage out = cropToSelection(image, circle, qRgb(255, 255, 255));
    EXPECT_EQ(out.size(), circle.boundingRect().size());
    EXPECT_EQ(out.pixel(0, 0) | 0xFF000000u, qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(out.width() / 2, out.height() / 2) | 0xFF000000u, qRgb(0, 0, 200));
    // A rectangular selection has no unselected corners, so its crop holds only picture pixels.
    const QImage square = cropToSelection(
        image, Selection::rectangle(image.size(), QRect(1, 1, 3, 2)), qRgb(255, 255, 255));
    EXPECT_EQ(square.size(), QSize(3, 2));
    EXPECT_EQ(square.pixel(0, 0) | 0xFF000000u, qRgb(0, 0, 200));
}

} // namespace
