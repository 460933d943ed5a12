// The object layer: selection order, copies and their offsets, drawing order, undo.
#include "objectlayer.h"

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// Every box is 10 × 10, so the tests tell objects apart by their top-left corner alone.
DrawObject boxAt(double x, double y)
{
    DrawObject o;
    o.kind = ObjectKind::Box;
    o.rect = QRectF(x, y, 10, 10);
    return o;
}

// Reads the objects in the order objects() returns them, which is the drawing order, so one
// comparison checks both which objects remain and how they are stacked.
std::vector<QPointF> corners(const ObjectLayer &layer)
{
    std::vector<QPointF> result;
    for (const DrawObject &o : layer.objects())
        result.push_back(o.rect.topLeft());
    return result;
}

TEST(ObjectLayerTest, DuplicateCopiesTheFirstSelectedFivePixelsOnAndSelectsTheCopy)
{
    ObjectLayer layer;
    const int a = layer.add(boxAt(10, 10));
    const int b = layer.add(boxAt(50, 50));
    // b is selected first and a is then added to the selection, so b at (50, 50) is the first
    // selected object.
    layer.select(b);
    layer.select(a, true);
    ASSERT_TRUE(layer.duplicateFirstSelected());
    ASSERT_EQ(layer.objects().size(), 3u);
    // The copy sits 5 pixels on from b, at (50 + 5, 50 + 5) = (55, 55), and it is the only object
    // left selected.
    EXPECT_EQ(layer.objects().back().rect.topLeft(), QPointF(55, 55));
    EXPECT_EQ(layer.selectedIds(), QList<int>{layer.objects().back().id});
    layer.unselectAll();
    // With nothing selected there is nothing to copy, so the call reports false.
    EXPECT_FALSE(layer.duplicateFirstSelected());
}

TEST(ObjectLayerTest, PasteReplacesTheSelection)
{
    ObjectLayer layer;
    const int a = layer.add(boxAt(0, 0));
    const int b = layer.add(boxAt(20, 0));
    const int c = layer.add(boxAt(40, 0));
    layer.select(a);
    layer.select(c, true);
    // The selected a and c are removed, and each pasted object lands 5 pixels on from the position
    // it was given.
    layer.paste({boxAt(100, 100), boxAt(200, 200)});
    EXPECT_EQ(corners(layer), (std::vector<QPointF>{{20, 0}, {105, 105}, {205, 205}}));
    EXPECT_EQ(layer.selectedIds().size(), 2);
    EXPECT_FALSE(layer.isSelected(b));
    // One step takes it all back.
    layer.undo();
    EXPECT_EQ(corners(layer), (std::vector<QPointF>{{0, 0}, {20, 0}, {40, 0}}));
}

TEST(ObjectLayerTest, FrontAndBackKeepTheFirstSelectedOutermost)
{
    ObjectLayer layer;
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(layer.add(boxAt(i, 0)));
    // ids[1] is selected first, then ids[0] is added.
    layer.select(ids[1]);
    layer.select(ids[0], true);
    layer.bringToFront();
    // Both selected objects move to the top, and the first selected, (1, 0), ends up last and so
    // topmost. Sending them to the back puts it first, at the bottom.
    EXPECT_EQ(corners(layer), (std::vector<QPointF>{{2, 0}, {3, 0}, {0, 0}, {1, 0}}));
    layer.sendToBack();
    EXPECT_EQ(corners(layer), (std::vector<QPointF>{{1, 0}, {0, 0}, {2, 0}, {3, 0}}));
}

TEST(ObjectLayerTest, DeleteRemovesEverySelectedObject)
{
    ObjectLayer layer;
    const int a = layer.add(boxAt(0, 0));
    layer.add(boxAt(20, 0));
    const int c = layer.add(boxAt(40, 0));
    layer.select(c);
    layer.select(a, true);
    layer.removeSelected();
    EXPECT_EQ(corners(layer), (std::vector<QPointF>{{20, 0}}));
    EXPECT_FALSE(layer.hasSelection());
}

TEST(ObjectLayerTest, UndoKeepsTheLastTwentyChanges)
{
    ObjectLayer layer;
    for (int i = 0; i < 25; ++i)
        layer.add(boxAt(i, 0));
    EXPECT_EQ(layer.undoCount(), ObjectLayer::kUndoLimit);
    while (layer.canUndo())
        layer.undo();
    // There are 25 adds but only 20 undo steps are kept, so 5 objects remain.
    EXPECT_EQ(layer.objects().size(), 5u);
}

TEST(ObjectLayerTest, UndoDropsSelectedObjectsThatNoLongerExist)
{
    ObjectLayer layer;
    const int a = layer.add(boxAt(0, 0));
    layer.select(a);
    layer.undo();
    EXPECT_TRUE(layer.objects().empty());
    EXPECT_FALSE(layer.hasSelection());
}

TEST(ObjectLayerTest, TheTopmostObjectIsHit)
{
    ObjectLayer layer;
    layer.add(boxAt(0, 0));
    const int top = layer.add(boxAt(5, 5));
    // Both boxes cover (7, 7), and the later, topmost one wins. A miss returns 0.
    EXPECT_EQ(layer.objectAt(QPointF(7, 7), 0), top);
    EXPECT_EQ(layer.objectAt(QPointF(30, 30), 0), 0);
    DrawObject line;
    line.kind = ObjectKind::Line;
    line.points = {QPointF(100, 100), QPointF(200, 100)};
    const int l = layer.add(line);
    // The horizontal line at y = 100 is hit 3 pixels away with tolerance 3 and missed 10 pixels
    // away.
    EXPECT_EQ(layer.objectAt(QPointF(150, 103), 3), l);
    EXPECT_EQ(layer.objectAt(QPointF(150, 110), 3), 0);
}

} // namespace
