// Drawing objects merged into a picture, checked on its pixels, and the style
// window's conversions.
#include "drawobject.h"

#include <QImage>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace lumenbox;
using namespace lumenbox::objectstyle;

namespace {

// A white canvas in RGB888, the format the merge tests expect mergeObjects to return.
QImage white(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

// A box with a clear pen, so only the brush paints. Brush code 0 fills solid, as solidBox shows.
DrawObject box(QRectF rect, int brushCode, QColor brush = Qt::red)
{
    DrawObject o;
    o.kind = ObjectKind::Box;
    o.rect = rect;
    o.penStyle = kPenClear;
    o.brushStyle = brushCode;
    o.brushColor = brush;
    return o;
}

// Two points make a Line and more make a Polyline, drawn with a blue pen.
DrawObject line(QPolygonF points, int width, Arrowheads arrows = Arrowheads::None)
{
    DrawObject o;
    o.kind = points.size() == 2 ? ObjectKind::Line : ObjectKind::Polyline;
    o.points = points;
    o.penWidth = width;
    o.penColor = Qt::blue;
    o.arrows = arrows;
    return o;
}

struct MergeCase
{
    const char *name;
    DrawObject object;
    std::vector<std::pair<QPoint, QRgb>> expected;
};

// Lets gtest print a failing case by its name.
void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

class MergeTest : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(MergeTest, PaintsWhereTheObjectIs)
{
    // Every case must hold both without and with antialiasing.
    for (bool antialias : {false, true}) {
        const QImage merged = mergeObjects(white(40, 30), {GetParam().object}, antialias);
        ASSERT_EQ(merged.format(), QImage::Format_RGB888);
        for (const auto &[at, colour] : GetParam().expected)
            EXPECT_EQ(QColor(merged.pixel(at)), QColor(colour))
                << at.x() << "," << at.y() << (antialias ? " antialiased" : "");
    }
}

// Opacity 128 is the one case whose expected colour is a blend; the arithmetic sits beside it in
// the table.
DrawObject halfOpaque()
{
    DrawObject o = box(QRectF(2, 2, 10, 10), 0);
    o.opacity = 128;
    return o;
}

// A 4 px green pen kept inside the box, which spans pixels 10 to 19. The left stroke covers 10 to
// 13, so (13,15) is green, (15,15) is the untouched inside and (9,15) is outside.
DrawObject insideFrame()
{
    DrawObject o = box(QRectF(10, 10, 10, 10), kBrushClear);
    o.penStyle = kPenInsideFrame;
    o.penWidth = 4;
    o.penColor = Qt::green;
    return o;
}

// The same frame with pen style 0, so the stroke is centred on the edge at x 10 and reaches from 8
// to 11.
DrawObject solidFrame()
{
    DrawObject o = insideFrame();
    o.penStyle = 0;
    return o;
}

// A 2 x 2 picture drawn scaled up into the 4 x 4 rectangle from 4 to 7.
DrawObject imageObject()
{
    DrawObject o;
    o.kind = ObjectKind::Image;
    o.rect = QRectF(4, 4, 4, 4);
    o.picture = QImage(2, 2, QImage::Format_RGB32);
    o.picture.fill(qRgb(10, 200, 30));
    return o;
}

// A box from (2,2) of 10 x 6 fills pixels 2 to 11 across and 2 to 7 down, so (11,7) is red and
// (12,8) white. A 3 px line centred on y 20.5 covers rows 19 to 21, leaving row 17 white. The
// imaged rectangle ends at 7, so (8,8) is white.
INSTANTIATE_TEST_SUITE_P(
    Objects, MergeTest,
    ::testing::Values(
        MergeCase{"solidBox",
                  box(QRectF(2, 2, 10, 6), 0),
                  {{{2, 2}, qRgb(255, 0, 0)},
                   {{11, 7}, qRgb(255, 0, 0)},
                   {{12, 8}, qRgb(255, 255, 255)}}},
        MergeCase{"clearBrushKeepsTheInside",
                  box(QRectF(2, 2, 10, 6), kBrushClear),
                  {{{5, 5}, qRgb(255, 255, 255)}}},
        // 128 of 255 over white: 255 − 255 × 128 / 255 = 127, and the blend rounds up.
        MergeCase{"opacityBlends", halfOpaque(), {{{5, 5}, qRgb(255, 128, 128)}}},
        MergeCase{"insideFrameStaysInside",
                  insideFrame(),
                  {{{10, 10}, qRgb(0, 255, 0)},
                   {{13, 15}, qRgb(0, 255, 0)},
                   {{9, 15}, qRgb(255, 255, 255)},
                   {{15, 15}, qRgb(255, 255, 255)}}},
        MergeCase{"solidFrameStraddlesTheEdge",
                  solidFrame(),
                  {{{8, 15}, qRgb(0, 255, 0)}, {{11, 15}, qRgb(0, 255, 0)}}},
        MergeCase{"lineHasItsWidth",
                  line({QPointF(2, 20.5), QPointF(30, 20.5)}, 3),
                  {{{15, 20}, qRgb(0, 0, 255)},
                   {{15, 19}, qRgb(0, 0, 255)},
                   {{15, 17}, qRgb(255, 255, 255)}}},
        // The head is wider than the pen (rows 14 to 16): 3 × 3 + 6 = 15 long, 10 wide
        // at its base.
        MergeCase{"arrowheadAtTheEnd",
                  line({QPointF(2, 15.5), QPointF(30, 15.5)}, 3, Arrowheads::End),
                  {{{18, 18}, qRgb(0, 0, 255)},
                   {{26, 15}, qRgb(0, 0, 255)},
                   {{14, 18}, qRgb(255, 255, 255)}}},
        MergeCase{"arrowheadAtTheStart",
                  line({QPointF(2, 15.5), QPointF(30, 15.5)}, 3, Arrowheads::Start),
                  {{{14, 18}, qRgb(0, 0, 255)}, {{18, 18}, qRgb(255, 255, 255)}}},
        MergeCase{"imageIsScaledIntoItsRectangle",
                  imageObject(),
                  {{{4, 4}, qRgb(10, 200, 30)},
                   {{7, 7}, qRgb(10, 200, 30)},
                   {{8, 8}, qRgb(255, 255, 255)}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MergeHatchTest, HorizontalAndVerticalHatchRunTheirWays)
{
    // Code 2 is horizontal: every row is one colour, the columns alternate.
    auto varies = [](const QImage &image, bool alongRows) {
        // With alongRows, a is a row and b walks across it; otherwise a is a column and b walks
        // down it. One differing pixel in the 4 to 19 area is enough.
        for (int a = 4; a < 20; ++a) {
            const QRgb first = alongRows ? image.pixel(4, a) : image.pixel(a, 4);
            for (int b = 4; b < 20; ++b)
                if ((alongRows ? image.pixel(b, a) : image.pixel(a, b)) != first)
                    return true;
        }
        return false;
    };
    const QImage horizontal = mergeObjects(white(24, 24), {box(QRectF(2, 2, 20, 20), 2)}, false);
    EXPECT_FALSE(varies(horizontal, true));
    EXPECT_TRUE(varies(horizontal, false));
    const QImage vertical = mergeObjects(white(24, 24), {box(QRectF(2, 2, 20, 20), 3)}, false);
    EXPECT_TRUE(varies(vertical, true));
    EXPECT_FALSE(varies(vertical, false));
}

TEST(MergeTest, AntialiasingSoftensOnlyWhenAsked)
{
    // A diagonal covers pixels partly, so only antialiasing can leave pixels that are neither
    // white nor the pen's blue.
    const DrawObject diagonal = line({QPointF(2, 2), QPointF(37, 25)}, 2);
    auto inBetween = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += p != qRgb(255, 255, 255) && p != qRgb(0, 0, 255);
            }
        return count;
    };
    EXPECT_EQ(inBetween(mergeObjects(white(40, 30), {diagonal}, false)), 0);
    EXPECT_GT(inBetween(mergeObjects(white(40, 30), {diagonal}, true)), 10);
}

TEST(MergeTest, LaterObjectsLieOnTop)
{
    // The two boxes overlap at (7,7), which takes the green of the later one.
    const QImage merged = mergeObjects(
        white(20, 20),
        {box(QRectF(0, 0, 10, 10), 0, Qt::red), box(QRectF(5, 5, 10, 10), 0, Qt::green)}, true);
    EXPECT_EQ(merged.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(merged.pixel(7, 7), qRgb(0, 255, 0));
}

TEST(MergeTest, TextStaysInItsBox)
{
    DrawObject text;
    text.kind = ObjectKind::Text;
    text.rect = QRectF(5, 5, 60, 30);
    text.penStyle = kPenClear;
    text.brushStyle = kBrushClear;
    // Fourteen bold W at size 18 are far wider than the 60 px box, so the box must cut the text.
    text.text = {TextBlock{0, {TextRun{"WWWWWWWWWWWWWW", "", 18, true, false, false, Qt::red}}}};
    const QImage merged = mergeObjects(white(100, 60), {text}, true);
    int inside = 0, outside = 0;
    // Strong red pixels are counted inside and outside the box, and none may fall outside.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if (qRed(merged.pixel(x, y)) > 200 && qGreen(merged.pixel(x, y)) < 100)
                (text.rect.contains(x, y) ? inside : outside)++;
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
}

TEST(MergeTest, HidingObjectsCoverEveryPixelTheyTouchWhateverTheirOpacity)
{
    // A box on fractional edges at 1 % opacity: the pixels it only partly covers are
    // hidden too, and none of the original shows through.
    QImage stripes(40, 30, QImage::Format_RGB888);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QImage inverse = stripes;
    inverse.invertPixels();
    // The hiding rectangle spans 4.5 to 27.5 across and 3.5 to 14.5 down, touching pixels 4 to 27
    // and 3 to 14. Over the stripes and their inverse, any original showing through would make the
    // two results differ there. Columns 3 and 28 must keep their stripes.
    for (ObjectKind kind : {ObjectKind::Blur, ObjectKind::Pixelate}) {
        DrawObject hide;
        hide.kind = kind;
        hide.rect = QRectF(4.5, 3.5, 23, 11);
        hide.opacity = 3;
        const QImage a = mergeObjects(stripes, {hide}, true);
        const QImage b = mergeObjects(inverse, {hide}, true);
        for (int y = 3; y <= 14; ++y)
            for (int x = 4; x <= 27; ++x)
                ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
        EXPECT_EQ(a.pixel(3, 8), stripes.pixel(3, 8));
        EXPECT_EQ(a.pixel(28, 8), stripes.pixel(28, 8));
    }
}

TEST(MergeTest, HidingObjectsHideTheObjectsUnderThem)
{
    DrawObject hide;
    hide.kind = ObjectKind::Pixelate;
    hide.rect = QRectF(0, 0, 24, 24);
    // Under a pixelate covering the whole canvas, a red box at either place gives the same
    // picture, so objects listed before the hiding object are hidden too. The result must still
    // differ from plain white.
    const QImage a = mergeObjects(white(24, 24), {box(QRectF(2, 2, 3, 3), 0), hide}, false);
    const QImage b = mergeObjects(white(24, 24), {box(QRectF(6, 6, 3, 3), 0), hide}, false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, white(24, 24));
}

TEST(ObscureBlockTest, GrowsWithTheAreaButNeverBelowTwelve)
{
    // The 200 x 20 strip falls to the minimum block of 12; the larger areas give larger blocks.
    EXPECT_EQ(obscureBlockOf(QRectF(0, 0, 200, 20)), 12);
    EXPECT_EQ(obscureBlockOf(QRectF(0, 0, 300, 90)), 30);
    EXPECT_EQ(obscureBlockOf(QRectF(0, 0, 100, 100)), 34);
}

struct OpacityCase
{
    int opacity;
    int percent;
};

class OpacityRoundingTest : public ::testing::TestWithParam<OpacityCase>
{
};

TEST_P(OpacityRoundingTest, HalvesGoToTheEvenNeighbour)
{
    // 128 of 255 is 50.2 %, 191 is 74.9 % and 3 is 1.2 %, giving 50, 75 and 1.
    EXPECT_EQ(percentFromOpacity(GetParam().opacity), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Values, OpacityRoundingTest,
                         ::testing::Values(OpacityCase{128, 50}, OpacityCase{255, 100},
                                           OpacityCase{0, 0}, OpacityCase{191, 75},
                                           OpacityCase{3, 1}));

// The halves 127.5, 76.5 and 178.5 go to 128, 76 and 178, the even neighbour each time. 1 % is
// 2.55, which gives 3.
TEST(OpacityRoundingTest, PercentToOpacity)
{
    EXPECT_EQ(opacityFromPercent(50), 128); // 127.5
    EXPECT_EQ(opacityFromPercent(30), 76);  // 76.5
    EXPECT_EQ(opacityFromPercent(70), 178); // 178.5
    EXPECT_EQ(opacityFromPercent(100), 255);
    EXPECT_EQ(opacityFromPercent(1), 3);
}

TEST(BrushTableTest, PositionsAndCodes)
{
    // Position p in the style window holds code codes[p]; for example, the horizontal hatch, code
    // 2, sits at position 6. The mapping must work both ways, and a code not in the table gives
    // -1.
    const int codes[] = {0, 1, 5, 4, 6, 7, 2, 3};
    for (int position = 0; position < 8; ++position) {
        EXPECT_EQ(brushCodeAt(position), codes[position]);
        EXPECT_EQ(brushPositionOf(codes[position]), position);
    }
    EXPECT_EQ(brushPositionOf(8), -1);
}

TEST(TextDocumentTest, RunsAndAlignmentsSurviveTheDocument)
{
    // Mixed alignments, fonts, sizes, styles and colours, and a block with no runs, must all come
    // back unchanged through the QTextDocument.
    const std::vector<TextBlock> text{
        TextBlock{2,
                  {TextRun{"Big", "DejaVu Sans", 30, true, false, false, Qt::red},
                   TextRun{" small", "DejaVu Serif", 10, false, true, true, Qt::blue}}},
        TextBlock{1, {TextRun{"right", "DejaVu Sans", 12, false, false, false, Qt::black}}},
        TextBlock{3, {}}};
    QTextDocument document;
    fillTextDocument(document, text);
    EXPECT_EQ(textOfDocument(document), text);
}

} // namespace

TEST(ReshapeTest, ObjectsFollowTheirStretchedFrame)
{
    struct Case
    {
        const char *name;
        ObjectKind kind;
        QRectF rect;
        QPolygonF points;
        QRectF to;
        QRectF rectAfter;
        QPolygonF pointsAfter;
    };
    // The backwards frame (50,40,-30,-20) is turned into (20,20,30,20). The line's bounds, 0 to 10
    // by 0 to 20, map onto 5 to 25 by 5 to 15, so (10,20) goes to (25,15). The polyline's 10 x 10
    // bounds double to 20 x 20. The flat line has no height, so it only moves to y 30 and the
    // frame's height of 5 is not used.
    const Case cases[] = {
        {"box",
         ObjectKind::Box,
         QRectF(10, 10, 20, 10),
         {},
         QRectF(10, 10, 40, 30),
         QRectF(10, 10, 40, 30),
         {}},
        {"a frame given backwards is turned the right way",
         ObjectKind::Ellipse,
         QRectF(10, 10, 20, 10),
         {},
         QRectF(50, 40, -30, -20),
         QRectF(20, 20, 30, 20),
         {}},
        {"line",
         ObjectKind::Line,
         {},
         QPolygonF({QPointF(0, 0), QPointF(10, 20)}),
         QRectF(5, 5, 20, 10),
         {},
         QPolygonF({QPointF(5, 5), QPointF(25, 15)})},
        {"polyline keeps its shape",
         ObjectKind::Polyline,
         {},
         QPolygonF({QPointF(0, 0), QPointF(5, 10), QPointF(10, 0)}),
         QRectF(0, 0, 20, 20),
         {},
         QPolygonF({QPointF(0, 0), QPointF(10, 20), QPointF(20, 0)})},
        {"a flat line moves up and down without stretching",
         ObjectKind::Line,
         {},
         QPolygonF({QPointF(0, 10), QPointF(10, 10)}),
         QRectF(0, 30, 30, 5),
         {},
         QPolygonF({QPointF(0, 30), QPointF(30, 30)})},
    };
    // Each case starts from a new object, so nothing carries over between cases.
    for (const Case &c : cases) {
        DrawObject o;
        o.kind = c.kind;
        o.rect = c.rect;
        o.points = c.points;
        o.reshape(c.to);
        EXPECT_EQ(o.rect, c.rectAfter) << c.name;
        EXPECT_EQ(o.points, c.pointsAfter) << c.name;
    }
}
