/*
 * Drives the image edit form the way a user would: each test opens a fresh form with openEditor on
 * an in-memory gradient, triggers its QActions or types into its boxes, then checks the picture,
 * the undo and redo tooltips and which page PageList shows. Two parameterised suites cover how the
 * width and height boxes follow each other and which undo caption and how many steps each
 * operation records. The remaining tests cover the undo limit, shortcuts, red-eye, crop,
 * selections, zoom, the status panels, closing with Esc and the adjustment dialog hook. Tests that
 * use the resize boxes first trigger actResize, which fills both boxes from the picture's size.
 */
#include "editortestsupport.h"
#include "filters.h"
#include "imageops.h"
#include "selection.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// --- Width and height linkage ----------------------------------------------------------

struct LinkCase
{
    // Used both as the generated test name and by PrintTo, so it must be a valid identifier.
    const char *name;
    QSize picture;
    bool widthBox; // typed into the width box (else the height box)
    // Text typed key by key into the chosen box.
    QString typed;
    // Text the other box must show, scaled by the picture's ratio with halves rounded to the even
    // neighbour.
    QString expectedOther;
};

// Makes gtest print only the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SizeLinkageTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(SizeLinkageTest, TheOtherBoxFollowsWithHalvesToEven)
{
    const LinkCase &c = GetParam();
    TFileEntry entry = memoryEntry(gradient(c.picture.width(), c.picture.height()));
    auto form = openEditor(entry);
    form->actResize->trigger();
    QLineEdit *typed = c.widthBox ? form->eNewWidth : form->eNewHeight;
    QLineEdit *other = c.widthBox ? form->eNewHeight : form->eNewWidth;
    // The box already holds the picture's size, so clearing it first makes the keystrokes replace
    // that value rather than append to it; each keystroke updates the other box, and only the
    // final text is checked.
    typed->clear();
    QTest::keyClicks(typed, c.typed);
    EXPECT_EQ(other->text(), c.expectedOther);
}

// Worked cases: 333*750/1000 = 249.75 gives 250; on 4x2, widths 5, 3 and 7 give 2.5, 1.5 and 3.5,
// which become 2, 2 and 4; on 2x4, heights 3 and 5 give 1.5 and 2.5, both becoming 2; on 1000x500,
// height 240 gives 240*1000/500 = 480.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SizeLinkageTest,
    ::testing::Values(LinkCase{"width333", QSize(1000, 750), true, "333", "250"},
                      LinkCase{"width5", QSize(4, 2), true, "5", "2"}, // 2.5 → 2
                      LinkCase{"width3", QSize(4, 2), true, "3", "2"}, // 1.5 → 2
                      LinkCase{"width7", QSize(4, 2), true, "7", "4"}, // 3.5 → 4
                      LinkCase{"height3", QSize(2, 4), false, "3", "2"},
                      LinkCase{"height5", QSize(2, 4), false, "5", "2"},
                      LinkCase{"height240", QSize(1000, 500), false, "240", "480"}),
    [](const auto &info) { return std::string(info.param.name); });

// Also checks that the boxes start at the picture's size and that the aspect ratio box starts
// checked.
TEST(SizeLinkageTest, UncheckedBoxesAreIndependent)
{
    TFileEntry entry = memoryEntry(gradient(1000, 750));
    auto form = openEditor(entry);
    form->actResize->trigger();
    EXPECT_EQ(form->eNewWidth->text(), "1000");
    EXPECT_EQ(form->eNewHeight->text(), "750");
    EXPECT_TRUE(form->chkAspectRatio->isChecked());
    // With the box still checked, width 333 would turn the height into 250.
    form->chkAspectRatio->setChecked(false);
    form->eNewWidth->setText("333");
    EXPECT_EQ(form->eNewHeight->text(), "750");
}

// The combo starts with nothing chosen, so its placeholder text is what shows.
TEST(PresetSizesTest, ListsTheTenPresetsInOrder)
{
    TFileEntry entry = memoryEntry(gradient(10, 10));
    auto form = openEditor(entry);
    const QStringList expected{"Avatar(100x75)",        "Thumbnail(160x120)",
                               "Website(320x240)",      "Message Board(640x480)",
                               "15\"Screen(800x600)",   "17\"Screen(1024x768)",
                               "19\"Screen(1280x960)",  "21\"Screen(1600x1200)",
                               "22\"Screen(2048x1536)", "23\"Screen(2240x1680)"};
    QStringList items;
    for (int i = 0; i < form->cbPresetSizes->count(); ++i)
        items << form->cbPresetSizes->itemText(i);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(form->cbPresetSizes->currentIndex(), -1);
    EXPECT_EQ(form->cbPresetSizes->placeholderText(), "Preset Sizes:");
}

TEST(PresetSizesTest, TheHeightWinsWithTheAspectRatio)
{
    TFileEntry entry = memoryEntry(gradient(1000, 500));
    auto form = openEditor(entry);
    form->actResize->trigger();
    // Emitting activated directly acts as if the user picked item 2; with the aspect ratio kept,
    // the preset height 240 stays and the width is derived as 240*1000/500 = 480.
    form->cbPresetSizes->activated(2); // Website(320x240)
    EXPECT_EQ(form->eNewWidth->text(), "480");
    EXPECT_EQ(form->eNewHeight->text(), "240");
    form->chkAspectRatio->setChecked(false);
    // Unchecked, both preset numbers are taken as they stand.
    form->cbPresetSizes->activated(2);
    EXPECT_EQ(form->eNewWidth->text(), "320");
    EXPECT_EQ(form->eNewHeight->text(), "240");
    // Applying resamples the picture, records the step under the new size and returns to the tools
    // page.
    form->actDoResize->trigger();
    EXPECT_EQ(form->picture().size(), QSize(320, 240));
    EXPECT_EQ(form->actUndo->toolTip(), "Undo Resample 320,240");
    EXPECT_EQ(form->PageList->currentWidget(), form->pageTools);
}

// A zero width neither changes the picture nor records an undo step, yet the page still closes.
TEST(ResizePageTest, ANonPositiveSizeOnlyClosesThePage)
{
    TFileEntry entry = memoryEntry(gradient(40, 30));
    auto form = openEditor(entry);
    form->actResize->trigger();
    form->chkAspectRatio->setChecked(false);
    form->eNewWidth->setText("0");
    form->actDoResize->trigger();
    EXPECT_EQ(form->picture().size(), QSize(40, 30));
    EXPECT_FALSE(form->actUndo->isEnabled());
    EXPECT_EQ(form->PageList->currentWidget(), form->pageTools);
}

// --- Operations and their undo captions -------------------------------------------------

struct CaptionCase
{
    const char *name;
    // Picks the action out of the form, because the form only exists inside the test body.
    std::function<QAction *(TImageEditForm &)> action;
    QString caption;
    // Number of undo steps the action records; AutoFix records two.
    int steps;
    // When set, gives the picture expected after the action, computed from the original.
    std::function<QImage(const QImage &)> expected; // the picture after it
};

void PrintTo(const CaptionCase &c, std::ostream *os)
{
    *os << c.name;
}

class UndoCaptionTest : public ::testing::TestWithParam<CaptionCase>
{
};

TEST_P(UndoCaptionTest, RecordsTheOperationUnderItsName)
{
    const CaptionCase &c = GetParam();
    // At 12x8 the picture is not square, so the rotated results are 8x12 and differ in size from
    // the original.
    const QImage original = gradient(12, 8);
    TFileEntry entry = memoryEntry(original);
    auto form = openEditor(entry);
    EXPECT_FALSE(form->actUndo->isEnabled());
    // The tooltip is "Undo " followed by the caption, which is empty while nothing is recorded.
    EXPECT_EQ(form->actUndo->toolTip(), "Undo ");
    c.action(*form)->trigger();
    EXPECT_EQ(form->history().undoCount(), c.steps);
    EXPECT_EQ(form->actUndo->toolTip(), "Undo " + c.caption);
    if (c.expected) {
        // The expected image goes through imaging::editingCopy before the comparison, while the
        // undo check below compares with the original as it is.
        EXPECT_EQ(form->picture(), imaging::editingCopy(c.expected(original)));
    }
    const QImage after = form->picture();
    for (int i = 0; i < c.steps; ++i)
        form->actUndo->trigger();
    EXPECT_EQ(form->picture(), original);
    EXPECT_FALSE(form->actUndo->isEnabled());
    // After all steps are undone, the redo tooltip names the first step recorded; for the two-step
    // AutoFix that is the white balance, while the undo caption names the later gain and offset
    // step.
    EXPECT_EQ(form->actRedo->toolTip(),
              "Redo " + (c.steps == 2 ? "WhiteBalance_AutoWhite" : c.caption));
    // Redoing every step must give back exactly the picture seen after the action and leave
    // nothing to redo.
    for (int i = 0; i < c.steps; ++i)
        form->actRedo->trigger();
    EXPECT_EQ(form->picture(), after);
    EXPECT_EQ(form->actRedo->toolTip(), "Redo ");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, UndoCaptionTest,
    ::testing::Values(
        CaptionCase{"FlipH", [](TImageEditForm &f) { return f.actFlipH; }, "Flip", 1,
                    [](const QImage &i) { return imaging::mirrorImage(i, true, false); }},
        CaptionCase{"FlipV", [](TImageEditForm &f) { return f.actFlipV; }, "Flip", 1,
                    [](const QImage &i) { return imaging::mirrorImage(i, false, true); }},
        CaptionCase{"RotateLeft", [](TImageEditForm &f) { return f.actRotateLeft; }, "Rotate 90", 1,
                    [](const QImage &i) { return imaging::rotateImage(i, 90); }},
        CaptionCase{"RotateRight", [](TImageEditForm &f) { return f.actRotateRight; }, "Rotate -90",
                    1, [](const QImage &i) { return imaging::rotateImage(i, -90); }},
        CaptionCase{"Grey", [](TImageEditForm &f) { return f.actEffGreyscale; }, "ConvertToGray", 1,
                    imaging::convertToGray},
        CaptionCase{"Negative", [](TImageEditForm &f) { return f.actEffNegative; }, "Negative", 1,
                    imaging::negative},
        CaptionCase{"Sepia", [](TImageEditForm &f) { return f.actEffSepia; }, "Colorize", 1,
                    [](const QImage &i) { return imaging::colorize(i, 27, 21, 1.0); }},
        CaptionCase{
            "Edge", [](TImageEditForm &f) { return f.actEffEdge; }, "EdgeDetect", 1,
            [](const QImage &i) { return imaging::edgeDetectShenCastan(i, 0.99, 0.9, 7, true); }},
        CaptionCase{"AutoFix", [](TImageEditForm &f) { return f.actAutoFix; }, "AdjustGainOffset",
                    2,
                    [](const QImage &i) {
                        // The order matters: white balance first, then gain and offset on its
                        // result, matching the two recorded steps.
                        return imaging::adjustGainOffset(imaging::autoWhiteBalance(i));
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

// Recording 25 steps shows that only kUndoLimit of them can be undone.
TEST(UndoTest, KeepsTwentySteps)
{
    TFileEntry entry = memoryEntry(gradient(16, 16));
    auto form = openEditor(entry);
    for (int i = 0; i < 25; ++i)
        form->actEffNegative->trigger();
    int undone = 0;
    // The ASSERT stops the loop if undo never becomes disabled.
    while (form->actUndo->isEnabled()) {
        form->actUndo->trigger();
        ++undone;
        ASSERT_LE(undone, 25);
    }
    // 25 - 20 leaves 5 negatives applied, and an odd count equals a single negative.
    EXPECT_EQ(undone, TImageEditForm::kUndoLimit);
    // 25 negatives, 20 undone: an odd number stays applied.
    EXPECT_EQ(form->picture(), imaging::negative(gradient(16, 16)));
}

TEST(UndoTest, ShortcutsRunUndoAndRedo)
{
    TFileEntry entry = memoryEntry(gradient(10, 10));
    auto form = openEditor(entry);
    // Key shortcuts only reach the form once its window is active, hence the wait before pressing
    // any.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->actEffNegative->trigger();
    // Ctrl+Z undoes; Ctrl+Shift+Z below redoes.
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->picture(), gradient(10, 10));
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->picture(), imaging::negative(gradient(10, 10)));
}

// Entering red-eye mode records an undo step with an empty caption and switches the view to circle
// selection.
TEST(RedEyeTest, EnteringRecordsAnEmptyStepAndRemoveNeedsASelection)
{
    QImage picture = gradient(20, 20);
    picture.fill(qRgb(200, 30, 40));
    TFileEntry entry = memoryEntry(picture);
    auto form = openEditor(entry);
    form->actRedEye->trigger();
    EXPECT_EQ(form->PageList->currentWidget(), form->pageRedEye);
    EXPECT_EQ(form->view()->selectionMode(), ImageView::SelectionMode::Circle);
    EXPECT_TRUE(form->actUndo->isEnabled());
    EXPECT_EQ(form->actUndo->toolTip(), "Undo ");

    // Without a selection the form shows "Please select an eye!" and leaves the picture as it was.
    form->actRemoveRedEye->trigger();
    ASSERT_NE(editorMessage(*form), nullptr);
    EXPECT_EQ(editorMessage(*form)->text(), "Please select an eye!");
    // The test deletes the message box itself before going on.
    delete editorMessage(*form);
    EXPECT_EQ(form->picture(), imaging::editingCopy(picture));

    const auto eye = imaging::Selection::ellipse(picture.size(), QRect(5, 5, 10, 10));
    form->view()->setSelection(eye);
    form->actRemoveRedEye->trigger();
    EXPECT_EQ(form->actUndo->toolTip(), "Undo RemoveRedEyes");
    // Inside the eye the red channel becomes 35, which equals (30+40)/2, the mean of green and
    // blue here.
    EXPECT_EQ(form->picture().pixel(10, 10), qRgb(35, 30, 40));
    // Outside the selected circle the pixel keeps its colour.
    EXPECT_EQ(form->picture().pixel(0, 0), qRgb(200, 30, 40));
    // Done returns to the tools page and drops the selection.
    form->actDone->trigger();
    EXPECT_EQ(form->PageList->currentWidget(), form->pageTools);
    EXPECT_FALSE(form->view()->hasSelection());
    // Two undos: one for RemoveRedEyes and one for the empty step recorded on entering the mode.
    form->actUndo->trigger();
    form->actUndo->trigger();
    EXPECT_EQ(form->picture(), imaging::editingCopy(picture));
}

TEST(CropTest, CutsToTheSelectionAndFillsOutsideCircles)
{
    const QImage picture = gradient(30, 20);
    TFileEntry entry = memoryEntry(picture);
    auto form = openEditor(entry);
    form->actCrop->trigger();
    EXPECT_EQ(form->PageList->currentWidget(), form->pageCrop);
    // Cropping with no selection only shows a message and records no step.
    form->actDoCrop->trigger();
    ASSERT_NE(editorMessage(*form), nullptr);
    EXPECT_EQ(editorMessage(*form)->text(),
              "Please do select an area to crop with your mouse first!");
    delete editorMessage(*form);
    EXPECT_FALSE(form->actUndo->isEnabled());

    form->view()->setSelection(imaging::Selection::rectangle(picture.size(), QRect(3, 4, 10, 6)));
    form->actDoCrop->trigger();
    // A rectangle crop gives exactly that part of the picture and clears the selection.
    EXPECT_EQ(form->picture(), picture.copy(3, 4, 10, 6));
    EXPECT_EQ(form->actUndo->toolTip(), "Undo CropSel");
    EXPECT_FALSE(form->view()->hasSelection());

    // The ellipse's bounding box is the whole 10x6 picture, so the corner lies outside the circle
    // and is filled white.
    form->view()->setSelection(
        imaging::Selection::ellipse(form->picture().size(), QRect(0, 0, 10, 6)));
    form->actDoCrop->trigger();
    EXPECT_EQ(form->picture().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_FALSE(form->actRedo->isEnabled());
}

TEST(SelectionTest, OperationsStayInsideTheSelection)
{
    const QImage picture = gradient(20, 20);
    TFileEntry entry = memoryEntry(picture);
    auto form = openEditor(entry);
    // The 4x4 rectangle at (5,5) covers pixels 5 to 8, so (5,5) and (8,8) are its corners and
    // (4,5) and (9,9) lie just outside.
    const QRect inside(5, 5, 4, 4);
    form->view()->setSelection(imaging::Selection::rectangle(picture.size(), inside));
    form->actEffNegative->trigger();
    for (const QPoint p : {QPoint(5, 5), QPoint(8, 8)})
        EXPECT_EQ(form->picture().pixel(p), imaging::negative(picture).pixel(p));
    for (const QPoint p : {QPoint(4, 5), QPoint(9, 9), QPoint(0, 0)})
        EXPECT_EQ(form->picture().pixel(p), picture.pixel(p));
    // Mirroring always takes the whole picture.
    form->actFlipH->trigger();
    // On a 20-pixel-wide picture, a horizontal mirror puts column 19 at column 0.
    EXPECT_EQ(form->picture().pixel(0, 0), picture.pixel(19, 0));
}

// btnASel shows the icon of the last shape command and repeats it; it starts with the rectangle's
// icon.
TEST(SelectionButtonTest, RepeatsTheLastCommandWithItsIcon)
{
    TFileEntry entry = memoryEntry(gradient(20, 20));
    auto form = openEditor(entry);
    // Comparing cache keys checks that the button carries the action's own icon.
    EXPECT_EQ(form->btnASel->icon().cacheKey(), form->actSelRectangle->icon().cacheKey());
    form->actSelCircle->trigger();
    EXPECT_EQ(form->btnASel->icon().cacheKey(), form->actSelCircle->icon().cacheKey());
    // Selecting none leaves the view able only to scroll.
    form->btnSelNone->click();
    EXPECT_EQ(form->view()->interaction(), ImageView::Interaction::ScrollOnly);
    form->btnASel->click();
    EXPECT_EQ(form->view()->interaction(), ImageView::Interaction::Select);
    EXPECT_EQ(form->view()->selectionMode(), ImageView::SelectionMode::Circle);
    // The magic wand changes the selection mode but not the button's icon.
    form->actSelMagicWand->trigger();
    EXPECT_EQ(form->btnASel->icon().cacheKey(), form->actSelRectangle->icon().cacheKey());
    EXPECT_EQ(form->view()->selectionMode(), ImageView::SelectionMode::MagicWand);
}

TEST(SelectionButtonTest, InvertingEverythingRemovesTheSelection)
{
    TFileEntry entry = memoryEntry(gradient(20, 20));
    auto form = openEditor(entry);
    form->view()->setSelection(imaging::Selection::rectangle(QSize(20, 20), QRect(2, 2, 5, 5)));
    // Inverting a 5x5 rectangle selects everything except it.
    form->actSelInvert->trigger();
    EXPECT_TRUE(form->view()->selection().contains(QPoint(0, 0)));
    EXPECT_FALSE(form->view()->selection().contains(QPoint(3, 3)));
    form->view()->setSelection(imaging::Selection::rectangle(QSize(20, 20), QRect(0, 0, 20, 20)));
    // Inverting a selection of the whole picture leaves nothing, which counts as no selection.
    form->actSelInvert->trigger();
    EXPECT_FALSE(form->view()->hasSelection());
}

TEST(SelectionViewTest, DraggingARectangleSelectsIt)
{
    TFileEntry entry = memoryEntry(gradient(100, 100));
    auto form = openEditor(entry);
    form->actZoom100->trigger();
    form->actSelRectangle->trigger();
    ImageView *view = form->view();
    // Mapping scene points to viewport points lets the drag land on picture pixels (10,20) and
    // (40,50).
    const QPoint from = view->mapFromScene(QPointF(10, 20));
    const QPoint to = view->mapFromScene(QPointF(40, 50));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    // The drag from x 10 to 40 and y 20 to 50 gives a 30x30 rectangle.
    EXPECT_EQ(view->selection().boundingRect(), QRect(10, 20, 30, 30));
}

// The view starts fitted to the window; each zoom action writes its percentage into panel 0.
TEST(ZoomTest, TheButtonRepeatsTheLastZoomAndPanelZeroFollows)
{
    TFileEntry entry = memoryEntry(gradient(100, 80));
    auto form = openEditor(entry);
    EXPECT_TRUE(form->view()->isFitting());
    form->actZoom200->trigger();
    EXPECT_FALSE(form->view()->isFitting());
    EXPECT_EQ(form->StatusPanels[0]->text(), "Zoom: 200%");
    form->actZoom50->trigger();
    EXPECT_EQ(form->StatusPanels[0]->text(), "Zoom: 50%");
    // Setting the zoom directly does not change what btnAZoom repeats, so the button goes back to
    // 50%.
    form->view()->setZoom(300);
    form->btnAZoom->click();
    EXPECT_EQ(form->StatusPanels[0]->text(), "Zoom: 50%");
    // Zooming to a selection needs one, and removes it.
    form->actZoomSelection->trigger();
    EXPECT_EQ(form->StatusPanels[0]->text(), "Zoom: 50%");
    form->view()->setSelection(imaging::Selection::rectangle(QSize(100, 80), QRect(0, 0, 10, 10)));
    form->actZoomSelection->trigger();
    // A 10x10 area filling the view needs a zoom above 1000%, and the selection is removed
    // afterwards.
    EXPECT_GT(form->view()->zoom(), 1000);
    EXPECT_FALSE(form->view()->hasSelection());
}

TEST(StatusBarTest, DescribesThePictureAsLoaded)
{
    TFileEntry entry = memoryEntry(gradient(64, 48));
    auto form = openEditor(entry);
    // Panels 1 to 5 describe the picture as loaded; panel 6 stays empty.
    EXPECT_EQ(form->StatusPanels[1]->text(), "Height: 48 pixels  Width: 64 pixels ");
    EXPECT_EQ(form->StatusPanels[2]->text(), "ColorMapCount: 0 ");
    EXPECT_EQ(form->StatusPanels[3]->text(), "BitsPerSample: 8 ");
    EXPECT_EQ(form->StatusPanels[4]->text(), "16 Million colors");
    EXPECT_EQ(form->StatusPanels[5]->text(), "FileType: Bitmap (BMP) RGB ");
    EXPECT_EQ(form->StatusPanels[6]->text(), "");
    // What a narrow panel cuts off is still there to read.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(form->StatusPanels[i]->toolTip(), form->StatusPanels[i]->text()) << i;
    // Their widths where the window has room for all of them.
    form->resize(1100, 666);
    QApplication::processEvents();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(form->StatusPanels[i]->width(), TImageEditForm::kPanelWidths[i]);
    form->actResize->trigger();
    // With the aspect ratio kept, width 32 gives height 32*48/64 = 24.
    form->eNewWidth->setText("32");
    form->actDoResize->trigger();
    ASSERT_EQ(form->picture().size(), QSize(32, 24));
    // The panels still describe the picture as it was loaded, not the resized one.
    EXPECT_EQ(form->StatusPanels[1]->text(), "Height: 48 pixels  Width: 64 pixels ");
}

// Esc rejects the dialog even while a line edit has the focus, and current() tracks the living
// form until it is destroyed.
TEST(WindowTest, EscClosesWithCancelWhateverHasTheFocus)
{
    TFileEntry entry = memoryEntry(gradient(20, 20));
    auto form = openEditor(entry);
    EXPECT_EQ(form->windowTitle(), "Edit Image");
    EXPECT_EQ(form->minimumSize(), QSize(550, 550));
    EXPECT_EQ(TImageEditForm::current(), form.get());
    form->actResize->trigger();
    form->eNewWidth->setFocus();
    QTest::keyClick(form->eNewWidth, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    form.reset();
    EXPECT_EQ(TImageEditForm::current(), nullptr);
}

TEST(WindowTest, ColourDialogResultIsOneStepInsideTheSelection)
{
    const QImage picture = gradient(20, 20);
    TFileEntry entry = memoryEntry(picture);
    auto form = openEditor(entry);
    QString shownCaption;
    // The form calls this function in place of showing its adjustment dialog; this one records the
    // caption, selects the Gamma Correction page, sets its single value to 200 and accepts.
    form->setAdjustRunner([&](const QImage &, const std::vector<AdjustPage> &pages,
                              const QString &caption, int &page, std::vector<int> &values) {
        shownCaption = caption;
        // Walks the pages until the one named "Gamma Correction"; there is no end check, so that
        // page must be in the list.
        for (page = 0; pages[size_t(page)].name != "Gamma Correction"; ++page) {
        }
        values = {200};
        return true;
    });
    form->view()->setSelection(imaging::Selection::rectangle(picture.size(), QRect(0, 0, 10, 20)));
    form->actColor->trigger();
    EXPECT_EQ(shownCaption, "Color");
    // One accepted dialog records one step, named after the chosen page.
    EXPECT_EQ(form->history().undoCount(), 1);
    EXPECT_EQ(form->actUndo->toolTip(), "Undo Gamma Correction");
    const QImage gamma = imaging::gammaCorrect(picture, 2.0);
    // Inside the left half the result matches a gamma of 2.0, while the right half keeps the
    // original pixels.
    EXPECT_EQ(form->picture().pixel(5, 5), gamma.pixel(5, 5));
    EXPECT_EQ(form->picture().pixel(15, 5), picture.pixel(15, 5));

    // Cancel changes nothing.
    form->setAdjustRunner([](const QImage &, const std::vector<AdjustPage> &, const QString &,
                             int &, std::vector<int> &) { return false; });
    // A runner that returns false acts as Cancel: no step is recorded.
    form->actEffEffects->trigger();
    EXPECT_EQ(form->history().undoCount(), 1);
}

} // namespace
