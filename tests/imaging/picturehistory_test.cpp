/*
 * Checks that PictureHistory gives back earlier and later pictures exactly. Each test builds
 * pictures from seeded noise plus painted patches, pushes before/after pairs with captions, then
 * walks undo and redo while comparing against the kept originals. Undo and redo take the picture
 * currently shown and return the neighbouring one, so each call is fed what the previous call
 * returned. Other tests cover the step limit, what a new push does to redo, storedBytes, and steps
 * pushed through pushInvertible.
 */
#include "filters.h"
#include "picturehistory.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace lumenbox::imaging;

namespace {

// A pseudo-random pixel sequence that depends only on the seed, so the same seed rebuilds the same
// picture. The xor with the value shifted down by 13 mixes the upper bits into the lower ones. The
// picture is built as ARGB32 and then converted, so for RGB888 the alpha byte is dropped.
QImage noise(int width, int height, unsigned seed, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed ^ (seed >> 13));
        }
    return image.convertToFormat(format);
}

// The image is taken by value, so the caller's picture is left as it was. The bounds are inclusive
// because QRect::bottom() is top + height - 1: QRect(5, 6, 7, 3) covers x 5..11 and y 6..8.
QImage withPatch(QImage image, const QRect &patch, QRgb colour)
{
    for (int y = patch.top(); y <= patch.bottom(); ++y)
        for (int x = patch.left(); x <= patch.right(); ++x)
            image.setPixel(x, y, colour);
    return image;
}

TEST(PictureHistoryTest, UndoAndRedoGiveBackTheExactPictures)
{
    // With RGB888 the patch's alpha of 4 is lost, and with ARGB32 it is kept, so both storage
    // paths get checked.
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_ARGB32}) {
        PictureHistory history;
        const QImage a = noise(37, 23, 1, format);
        const QImage b = withPatch(a, QRect(5, 6, 7, 3), qRgba(1, 2, 3, 4));
        // The crop changes the size, so an undo has to restore a picture that is larger than the
        // current one.
        const QImage c = b.copy(3, 2, 20, 11); // a crop: another size
        history.push(a, b, "Negative");
        history.push(b, c, "CropSel");
        EXPECT_EQ(history.undoCaption(), "CropSel");

        const QImage b2 = history.undo(c);
        EXPECT_EQ(b2, b);
        EXPECT_EQ(history.redoCaption(), "CropSel");
        EXPECT_EQ(history.undoCaption(), "Negative");
        const QImage a2 = history.undo(b2);
        EXPECT_EQ(a2, a);
        EXPECT_FALSE(history.canUndo());
        // With nothing left to undo, undo returns a null image.
        EXPECT_TRUE(history.undo(a2).isNull());

        EXPECT_EQ(history.redoCaption(), "Negative");
        const QImage b3 = history.redo(a2);
        EXPECT_EQ(b3, b);
        EXPECT_EQ(history.redo(b3), c);
        EXPECT_FALSE(history.canRedo());
        // After both redos, the two steps are back on the undo side.
        EXPECT_EQ(history.undoCount(), 2);
        EXPECT_EQ(history.undo(c), b);
    }
}

TEST(PictureHistoryTest, ANewStepClearsRedo)
{
    PictureHistory history;
    const QImage a = noise(8, 8, 2);
    const QImage b = withPatch(a, QRect(0, 0, 2, 2), qRgb(0, 0, 0));
    history.push(a, b, "Flip");
    const QImage back = history.undo(b);
    ASSERT_TRUE(history.canRedo());
    // A push made after an undo discards the pending redo step.
    history.push(back, withPatch(back, QRect(4, 4, 1, 1), qRgb(9, 9, 9)), "Negative");
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoCount(), 1);
}

TEST(PictureHistoryTest, KeepsTheNewestStepsUpToTheLimit)
{
    // With a limit of 20, pushing 25 steps drops steps 0 to 4. Undoing from pictures[25] therefore
    // stops at pictures[5].
    PictureHistory history(20);
    std::vector<QImage> pictures{noise(16, 16, 3)};
    for (int i = 0; i < 25; ++i) {
        pictures.push_back(withPatch(pictures.back(), QRect(i % 16, 0, 1, 16), qRgb(i, i, i)));
        history.push(pictures[size_t(i)], pictures[size_t(i) + 1], QString("Step %1").arg(i));
    }
    EXPECT_EQ(history.undoCount(), 20);
    QImage current = pictures.back();
    for (int i = 24; i >= 5; --i) {
        EXPECT_EQ(history.undoCaption(), QString("Step %1").arg(i));
        current = history.undo(current);
        EXPECT_EQ(current, pictures[size_t(i)]);
    }
    EXPECT_FALSE(history.canUndo());
    // All 20 undone steps become available to redo.
    EXPECT_EQ(history.redoCount(), 20);
}

TEST(PictureHistoryTest, AnUnchangedPictureCostsNothingAndComesBack)
{
    PictureHistory history;
    const QImage a = noise(50, 40, 4);
    // A step whose before and after pictures are equal still counts as an undo step, but it stores
    // no bytes.
    history.push(a, a, QString());
    EXPECT_TRUE(history.canUndo());
    EXPECT_EQ(history.undoCaption(), QString());
    EXPECT_EQ(history.storedBytes(), 0);
    EXPECT_EQ(history.undo(a), a);
}

TEST(PictureHistoryTest, StoresOnlyTheChangedRegion)
{
    // Incompressible noise: a full copy would cost 3 MB, a 16 x 16 patch well under 1 KB.
    const QImage a = noise(1000, 1000, 5);
    const QImage b = withPatch(a, QRect(500, 600, 16, 16), qRgb(10, 200, 30));
    PictureHistory history;
    history.push(a, b, "Negative");
    // The patch alone is 16 * 16 * 3 = 768 bytes of RGB888.
    EXPECT_LT(history.storedBytes(), 1024);
    EXPECT_EQ(history.undo(b), a);
}

} // namespace

namespace {

TEST(PictureHistoryTest, AnInvertibleStepKeepsNoPixels)
{
    const QImage a = noise(300, 200, 6);
    const QImage b = negative(a);
    PictureHistory history;
    // The stored crop step goes underneath, so that the invertible step sits on top of a step that
    // holds pixels.
    history.push(a.copy(0, 0, 10, 10), a, "CropSel");
    // Negation is its own inverse, so the same function serves as both forward and backward.
    history.pushInvertible("Negative", negative, negative);
    const qint64 before = history.storedBytes();
    EXPECT_EQ(history.undoCaption(), "Negative");
    EXPECT_EQ(history.undo(b), a);
    // Undoing an invertible step neither adds nor frees any stored bytes.
    EXPECT_EQ(history.storedBytes(), before);
    EXPECT_EQ(history.redoCaption(), "Negative");
    EXPECT_EQ(history.redo(a), b);
    EXPECT_EQ(history.undo(b), a);
    // The stored step below it still fits the picture the inverse gave back.
    EXPECT_EQ(history.undo(a), a.copy(0, 0, 10, 10));
    EXPECT_EQ(history.redo(a.copy(0, 0, 10, 10)), a);
    EXPECT_EQ(history.redo(a), b);
}

} // namespace
