// The Draw tab on the offscreen platform: drawing with the mouse, the object menu,
// the style and text windows, object undo, and merging on save.
#include "colorbutton.h"
#include "editortestsupport.h"
#include "ftext.h"
#include "imagecodecs.h"
#include "objectclipboard.h"
#include "objectoptionform.h"
#include "objectsitem.h"
#include "selection.h"

#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QMimeData>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// The fixture opens an editor on a 120 × 90 in-memory gradient with the Draw tab current. Its
// helpers turn picture coordinates into viewport points and drive the mouse with them.
class DrawTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        entry = memoryEntry(gradient(120, 90));
        form = openEditor(entry);
        form->tabTools->setCurrentWidget(form->tabDraw);
        form->ImageEnView->setZoom(100);
        // Zoom and centre are fixed here so that at() maps picture coordinates the same way in
        // every test.
        form->ImageEnView->centerOn(60, 45);
    }
    ImageView &view() { return *form->ImageEnView; }
    ObjectLayer &layer() { return form->ImageEnView->objects(); }
    // at() maps a picture coordinate to a viewport pixel through the view's current zoom and
    // scroll. Positions in the tests are therefore given in picture pixels.
    QPoint at(double x, double y) { return view().mapFromScene(QPointF(x, y)); }
    // drag sends a press, one move to the midpoint, one move to the end and a release. For a drag
    // from (10, 60) to (70, 80) the midpoint is (40, 70), which gives the curve tool a point
    // between the two ends.
    void drag(QPointF from, QPointF to)
    {
        QWidget *port = view().viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, at(from.x(), from.y()));
        QTest::mouseMove(port, at((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        QTest::mouseMove(port, at(to.x(), to.y()));
        QTest::mouseRelease(port, Qt::LeftButton, {}, at(to.x(), to.y()));
    }
    // addBox puts a DrawObject with only its rect set straight into the layer, without the mouse.
    // objectsChanged() then lets the view catch up with the layer. The returned id is what
    // select() and find() take.
    int addBox(QRectF rect)
    {
        DrawObject o;
        o.rect = rect;
        const int id = layer().add(o);
        view().objectsChanged();
        return id;
    }

    TFileEntry entry;
    std::unique_ptr<TImageEditForm> form;
};

// Draw must be the second tab and Effects the third. Each menu entry is written as its text plus
// its shortcut, so an entry with no shortcut ends in a space, as "Bring to Front " does, and a
// separator is written as "-".
TEST_F(DrawTabTest, TheTabSitsBetweenBasicAndEffectsWithItsTools)
{
    EXPECT_EQ(form->tabTools->tabText(1), "Draw");
    EXPECT_EQ(form->tabTools->tabText(2), "Effects");
    const std::vector<std::pair<QAction *, QString>> hints{
        {form->actDrawOption, "Options"},         {form->actDrawText, "Draw Text"},
        {form->actDrawCurve, "Draw Curved Line"}, {form->actDrawLine, "Draw Line"},
        {form->actDrawBox, "Draw Box"},           {form->actDrawEllipse, "Draw Ellipse"}};
    for (const auto &[action, hint] : hints)
        EXPECT_EQ(action->toolTip(), hint);
    EXPECT_EQ(form->actDrawCurve->text(), "Line");
    EXPECT_EQ(form->actDrawBitmap->text(), "Image");
    QStringList menu;
    for (QAction *a : form->mnuObject->actions())
        menu << (a->isSeparator() ? "-" : a->text() + " " + a->shortcut().toString());
    EXPECT_EQ(menu, (QStringList{"Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V", "Delete Del", "-",
                                 "Bring to Front ", "Send to Back ", "-", "Dublicate Ctrl+D"}));
}

// Finishing a box drag returns to Select mode, leaves the new box as the only selection and checks
// Options, so the style window opens at once. The checks allow one pixel for mapping viewport
// points back to the picture.
TEST_F(DrawTabTest, ADraggedBoxIsFinishedSelectedAndShowsTheStyleWindow)
{
    form->actDrawBox->trigger();
    drag(QPointF(20, 20), QPointF(60, 50));
    ASSERT_EQ(layer().objects().size(), 1u);
    const DrawObject &box = layer().objects().front();
    EXPECT_EQ(box.kind, ObjectKind::Box);
    EXPECT_NEAR(box.rect.left(), 20, 1);
    EXPECT_NEAR(box.rect.bottom(), 50, 1);
    EXPECT_EQ(view().drawMode(), ImageView::DrawMode::Select);
    EXPECT_EQ(layer().selectedIds(), QList<int>{box.id});
    EXPECT_TRUE(form->actDrawOption->isChecked());
    EXPECT_TRUE(form->FObjectOptionForm->isVisible());
    // Pen and brush for a box.
    EXPECT_FALSE(form->FObjectOptionForm->gbPen->isHidden());
    EXPECT_TRUE(form->FObjectOptionForm->gbImage->isHidden());

    // Moving it by dragging, then one Undo puts it back.
    drag(QPointF(30, 30), QPointF(40, 35));
    // The drag from (30, 30) to (40, 35) shifts the box by (10, 5), which takes its left edge from
    // 20 to 30.
    EXPECT_NEAR(layer().objects().front().rect.left(), 30, 1);
    form->actUndo->trigger();
    EXPECT_NEAR(layer().objects().front().rect.left(), 20, 1);
}

// The corners of a selected box are handles. For the box (20, 20, 40, 30) the bottom-right corner
// is (60, 50) and the top-right is (60, 20), each with its own diagonal resize cursor, while (100,
// 80) lies off the box and shows the arrow.
TEST_F(DrawTabTest, AHandleStretchesTheSelectedObjectAndUndoTakesItBack)
{
    const int id = addBox(QRectF(20, 20, 40, 30));
    layer().select(id);
    view().reportObjectSelection();
    // The pointer tells a handle from the rest of the picture.
    QTest::mouseMove(view().viewport(), at(60, 50));
    EXPECT_EQ(view().cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(view().viewport(), at(60, 20));
    EXPECT_EQ(view().cursor().shape(), Qt::SizeBDiagCursor);
    QTest::mouseMove(view().viewport(), at(100, 80));
    EXPECT_EQ(view().cursor().shape(), Qt::ArrowCursor);
    // The bottom-right handle, pulled out: the top-left corner stays.
    drag(QPointF(60, 50), QPointF(90, 70));
    // Pulling (60, 50) to (90, 70) moves only the right and bottom edges, giving the rectangle
    // from (20, 20) to (90, 70).
    EXPECT_NEAR(layer().objects().front().rect.left(), 20, 1);
    EXPECT_NEAR(layer().objects().front().rect.top(), 20, 1);
    EXPECT_NEAR(layer().objects().front().rect.right(), 90, 1);
    EXPECT_NEAR(layer().objects().front().rect.bottom(), 70, 1);
    // Pulled across the opposite corner it turns round, never to nothing.
    drag(QPointF(90, 70), QPointF(20, 20));
    // Dragging that corner onto the fixed (20, 20) corner would leave zero width and height, so
    // each side is held at kMinObjectSize or more.
    EXPECT_GE(layer().objects().front().rect.width(), ImageView::kMinObjectSize);
    EXPECT_GE(layer().objects().front().rect.height(), ImageView::kMinObjectSize);
    // Two undos are needed because each of the two resizes is its own step; together they restore
    // exactly (20, 20, 40, 30).
    form->actUndo->trigger();
    form->actUndo->trigger();
    EXPECT_EQ(layer().objects().front().rect, QRectF(20, 20, 40, 30));
    // Inside the frame a drag still moves it.
    drag(QPointF(40, 35), QPointF(45, 35));
    // A drag from (40, 35) to (45, 35) starts inside the frame, away from the handles, and moves
    // the whole box 5 pixels right. This check is exact, not within one pixel.
    EXPECT_EQ(layer().objects().front().rect, QRectF(25, 20, 40, 30));
}

TEST_F(DrawTabTest, ALineAndACurvedLineFollowTheMouse)
{
    // A straight line keeps only its two end points. The curved line records the points the mouse
    // passes (press, midpoint and release), so it has at least three.
    form->actDrawLine->trigger();
    drag(QPointF(10, 10), QPointF(70, 40));
    form->actDrawCurve->trigger();
    drag(QPointF(10, 60), QPointF(70, 80));
    ASSERT_EQ(layer().objects().size(), 2u);
    EXPECT_EQ(layer().objects()[0].kind, ObjectKind::Line);
    EXPECT_EQ(layer().objects()[0].points.size(), 2);
    EXPECT_EQ(layer().objects()[1].kind, ObjectKind::Polyline);
    EXPECT_GE(layer().objects()[1].points.size(), 3);
    // A click without a drag makes nothing.
    form->actDrawEllipse->trigger();
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at(90, 20));
    EXPECT_EQ(layer().objects().size(), 2u);
}

TEST_F(DrawTabTest, FinishingATextBoxReleasesTextAndOpensTheTextWindow)
{
    // While the text tool is checked, a drag draws a text box. Finishing it unchecks the tool,
    // returns to Select mode and opens an in-place editor with the text window beside the style
    // window.
    form->actDrawText->trigger();
    EXPECT_TRUE(form->actDrawText->isChecked());
    drag(QPointF(10, 10), QPointF(100, 50));
    EXPECT_FALSE(form->actDrawText->isChecked());
    EXPECT_EQ(view().drawMode(), ImageView::DrawMode::Select);
    EXPECT_TRUE(form->FObjectOptionForm->isVisible());
    ASSERT_NE(form->textWindow(), nullptr);
    ASSERT_NE(view().textEditor(), nullptr);
    // Delete stays disabled while the text editor is open and comes back once editing ends.
    EXPECT_FALSE(form->actODelete->isEnabled());
    // Red Arial 18 from the template; Arial may not be installed, the size is.
    EXPECT_EQ(form->textWindow()->seSize->value(), 18);
    EXPECT_EQ(form->textWindow()->cpText->color(), QColor(Qt::red));
    // Only the brush group for a text box.
    EXPECT_FALSE(form->FObjectOptionForm->gbBrush->isHidden());
    EXPECT_TRUE(form->FObjectOptionForm->gbPen->isHidden());

    // Typing goes to the open editor. The click at (110, 80) lies outside the box from (10, 10) to
    // (100, 50), so it ends editing, closes the editor and text window, and writes the text into
    // the object as one block holding one red run, "Hi".
    QTest::keyClicks(view().viewport(), "Hi");
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at(110, 80));
    EXPECT_EQ(view().textEditor(), nullptr);
    EXPECT_EQ(form->textWindow(), nullptr);
    EXPECT_TRUE(form->actODelete->isEnabled());
    ASSERT_EQ(layer().objects().size(), 1u);
    const auto &text = layer().objects().front().text;
    ASSERT_EQ(text.size(), 1u);
    ASSERT_EQ(text.front().runs.size(), 1u);
    EXPECT_EQ(text.front().runs.front().text, "Hi");
    EXPECT_EQ(text.front().runs.front().color, QColor(Qt::red));
}

TEST_F(DrawTabTest, EscWhileTypingClosesTheEditor)
{
    form->actDrawText->trigger();
    drag(QPointF(10, 10), QPointF(100, 50));
    ASSERT_NE(view().textEditor(), nullptr);
    // Escape with the editor open is checked for its effect on the whole form: the form hides and
    // reports Rejected.
    QTest::keyClick(view().viewport(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(DrawTabTest, DublicateMakesTwoImagesOfThePixelSelection)
{
    // The 8 × 6 pixel selection at (10, 10) becomes two image objects, each copied from those
    // pixels and placed 5 and 10 pixels on, at (15, 15) and (20, 20). The second is left selected
    // and the pixel selection is cleared.
    view().setSelection(imaging::Selection::rectangle(form->picture().size(), QRect(10, 10, 8, 6)));
    form->actODublicate->trigger();
    ASSERT_EQ(layer().objects().size(), 2u);
    const QImage pixels = form->picture().copy(10, 10, 8, 6);
    EXPECT_EQ(layer().objects()[0].rect, QRectF(15, 15, 8, 6));
    EXPECT_EQ(layer().objects()[1].rect, QRectF(20, 20, 8, 6));
    for (const DrawObject &o : layer().objects()) {
        EXPECT_EQ(o.kind, ObjectKind::Image);
        EXPECT_EQ(o.picture, pixels);
    }
    EXPECT_EQ(layer().selectedIds(), QList<int>{layer().objects()[1].id});
    EXPECT_FALSE(view().hasSelection());

    // With one object selected and no pixel selection: one copy, 5 pixels on.
    layer().select(layer().objects()[0].id);
    // With object 0 at (15, 15) selected and no pixel selection, one copy lands 5 pixels on at
    // (20, 20), after the two existing objects.
    form->actODublicate->trigger();
    ASSERT_EQ(layer().objects().size(), 3u);
    EXPECT_EQ(layer().objects()[2].rect, QRectF(20, 20, 8, 6));
}

TEST_F(DrawTabTest, OptionsShowsAndHidesTheStyleWindowBesideTheEditor)
{
    form->show();
    form->actDrawOption->trigger();
    EXPECT_TRUE(form->FObjectOptionForm->isVisible());
    EXPECT_TRUE(form->actDrawOption->isChecked());
    // Within the editor's width, near its right edge, and on the screen.
    const QRect editor = form->frameGeometry();
    const QRect style = form->FObjectOptionForm->frameGeometry();
    // The style window must lie within the editor's left and right edges, with its top-left corner
    // on the screen's available area.
    EXPECT_LE(style.right(), editor.right());
    EXPECT_GE(style.left(), editor.left());
    EXPECT_TRUE(form->screen()->availableGeometry().contains(style.topLeft()));
    // A second trigger of the same checkable action hides the window and unchecks the action.
    form->actDrawOption->trigger();
    EXPECT_FALSE(form->FObjectOptionForm->isVisible());
    EXPECT_FALSE(form->actDrawOption->isChecked());
}

TEST_F(DrawTabTest, TheObjectMenusKeysWorkOnThePicture)
{
    const int id = addBox(QRectF(20, 20, 10, 10));
    layer().select(id);
    view().reportObjectSelection();
    // The form is shown, made the active window and the view focused, so that key presses sent to
    // the viewport reach the object menu's shortcuts.
    form->show();
    QApplication::setActiveWindow(form.get());
    view().setFocus();
    QWidget *port = view().viewport();
    // Ctrl+D copies the box 5 pixels on, to (25, 25). Del then removes the selected copy, leaving
    // the original.
    QTest::keyClick(port, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(layer().objects().size(), 2u);
    EXPECT_EQ(layer().objects()[1].rect, QRectF(25, 25, 10, 10));
    QTest::keyClick(port, Qt::Key_Delete);
    EXPECT_EQ(layer().objects().size(), 1u);
    layer().select(layer().objects()[0].id);
    // After the remaining box is reselected, Ctrl+X cuts it, Ctrl+V pastes it back and Ctrl+Z
    // takes the paste away again.
    QTest::keyClick(port, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(layer().objects().empty());
    QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(layer().objects().size(), 1u);
    QTest::keyClick(port, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(layer().objects().empty());
}

TEST_F(DrawTabTest, DublicateIsOfferedOnlyWithSomethingSelected)
{
    // offered() raises the context menu, reads whether Dublicate is visible in it and hides the
    // menu again, so each call starts from a closed menu.
    auto offered = [&] {
        Q_EMIT view().contextMenuRequested(QPoint(10, 10));
        const bool visible = form->actODublicate->isVisible();
        form->mnuObject->hide();
        return visible;
    };
    // Dublicate is hidden with nothing selected. It is shown for a selected object, and also for a
    // pixel selection alone.
    EXPECT_FALSE(offered());
    layer().select(addBox(QRectF(5, 5, 10, 10)));
    EXPECT_TRUE(offered());
    layer().unselectAll();
    view().setSelection(imaging::Selection::rectangle(form->picture().size(), QRect(1, 1, 4, 4)));
    EXPECT_TRUE(offered());
}

TEST_F(DrawTabTest, CopyAndPasteGoThroughTheClipboardAndReplaceTheSelection)
{
    const int a = addBox(QRectF(10, 10, 20, 20));
    const int b = addBox(QRectF(40, 10, 20, 20));
    layer().select(a);
    // Copying puts the selected objects on the clipboard in the program's own format and also as
    // an image.
    form->actOCopy->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(kObjectsMimeType));
    EXPECT_TRUE(data->hasImage()); // other programs get a picture

    // select(b, true) adds b to a, so both boxes are selected when pasting. The paste removes both
    // and leaves one box, the copy of a moved 5 pixels to (15, 15), as the only selection.
    layer().select(b, true);
    form->actOPaste->trigger();
    ASSERT_EQ(layer().objects().size(), 1u);
    EXPECT_EQ(layer().objects().front().rect, QRectF(15, 15, 20, 20));
    EXPECT_EQ(layer().selectedIds().size(), 1);

    form->actOCut->trigger();
    EXPECT_TRUE(layer().isEmpty());
    form->actOPaste->trigger();
    // After Cut empties the layer, the next paste lands at (20, 20), 5 pixels on from the (15, 15)
    // box the cut took away.
    EXPECT_EQ(layer().objects().front().rect, QRectF(20, 20, 20, 20));
}

TEST_F(DrawTabTest, PasteIgnoresAClipboardWithoutValidObjects)
{
    auto *data = new QMimeData;
    // The clipboard holds the objects format with a header but no objects. Paste must leave the
    // layer and the selection as they were.
    data->setData(kObjectsMimeType, "{\"format\":\"lumenbox-objects\",\"version\":1}");
    QGuiApplication::clipboard()->setMimeData(data);
    const int a = addBox(QRectF(10, 10, 20, 20));
    layer().select(a);
    form->actOPaste->trigger();
    EXPECT_EQ(layer().objects().size(), 1u);
    EXPECT_TRUE(layer().isSelected(a));
}

TEST_F(DrawTabTest, UndoOnTheDrawTabUndoesOnlyTheLastObjectChange)
{
    addBox(QRectF(10, 10, 20, 20));
    addBox(QRectF(40, 10, 20, 20));
    // The Negative effect is applied from the first tab after the two boxes were added, so both
    // the picture and the objects have changes that could be undone.
    form->tabTools->setCurrentIndex(0);
    form->actEffNegative->trigger();
    const QImage negative = form->picture();
    form->tabTools->setCurrentWidget(form->tabDraw);
    // Undo from the Draw tab removes an object and leaves the negative picture alone; Redo also
    // leaves the picture untouched.
    form->actUndo->trigger();
    EXPECT_EQ(layer().objects().size(), 1u);
    EXPECT_EQ(form->picture(), negative);
    form->actRedo->trigger();
    EXPECT_EQ(layer().objects().size(), 1u);
    EXPECT_EQ(form->picture(), negative);
}

// --- The style window ---------------------------------------------------------------

TEST_F(DrawTabTest, WithNothingSelectedTheStyleWindowEditsTheNextObject)
{
    const int a = addBox(QRectF(10, 10, 20, 20));
    TObjectOptionForm &style = *form->FObjectOptionForm;
    // With no object selected, the style window writes to the layer's next-object template, not to
    // the existing box, whose width stays 1. The box drawn next takes width 9.
    style.sePenWidth->setValue(9);
    EXPECT_EQ(layer().nextObject().penWidth, 9);
    EXPECT_EQ(layer().find(a)->penWidth, 1);
    form->actDrawBox->trigger();
    drag(QPointF(50, 50), QPointF(80, 80));
    EXPECT_EQ(layer().objects().back().penWidth, 9);
}

TEST_F(DrawTabTest, OneChangeWritesAllSixValuesToEverySelectedObject)
{
    // The three objects get different pen, brush and opacity values, so the set that is written to
    // all of them can be told apart.
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        DrawObject o;
        o.rect = QRectF(10 + 30 * i, 10, 20, 20);
        o.penStyle = i;
        o.penWidth = 2 + i;
        o.brushColor = QColor(10 * i, 0, 0);
        o.brushStyle = i;
        o.opacity = 100 + i;
        ids.push_back(layer().add(o));
    }
    for (int id : ids)
        layer().select(id, true);
    // reportObjectSelection() loads the window from the last selected object, i = 2, whose pen
    // width is 2 + 2 = 4.
    view().reportObjectSelection();
    TObjectOptionForm &style = *form->FObjectOptionForm;
    // The window shows the last selected object.
    EXPECT_EQ(style.sePenWidth->value(), 4);
    // Changing only the pen colour writes every value the window shows to all three objects: the
    // blue pen plus object 2's style 2, width 4, brush (20, 0, 0), brush style 2 and opacity 102.
    style.cpPen->setColor(Qt::blue);
    for (int id : ids) {
        const DrawObject &o = *layer().find(id);
        EXPECT_EQ(o.penColor, QColor(Qt::blue));
        EXPECT_EQ(o.penStyle, 2);
        EXPECT_EQ(o.penWidth, 4);
        EXPECT_EQ(o.brushColor, QColor(20, 0, 0));
        EXPECT_EQ(o.brushStyle, 2);
        EXPECT_EQ(o.opacity, 102);
    }
    // One undo step for the change.
    form->actUndo->trigger();
    // One undo puts every object back, so the first has width 2 again.
    EXPECT_EQ(layer().find(ids[0])->penWidth, 2);
}

TEST_F(DrawTabTest, BrushAndOpacityGoThroughTheirTables)
{
    DrawObject o;
    o.rect = QRectF(10, 10, 20, 20);
    o.brushStyle = 2; // horizontal hatch
    o.opacity = 128;
    const int id = layer().add(o);
    layer().select(id);
    view().reportObjectSelection();
    TObjectOptionForm &style = *form->FObjectOptionForm;
    // The window shows brushStyle 2 as "Horizontal" and opacity 128 as transparency 50. Choosing
    // "BDiagonal" stores brush style 5.
    EXPECT_EQ(style.cbBrushStyle->currentText(), "Horizontal");
    EXPECT_EQ(style.seTransparency->value(), 50);
    style.cbBrushStyle->setCurrentText("BDiagonal");
    EXPECT_EQ(layer().find(id)->brushStyle, 5);
    // Stepping transparency to 51 and back to 50 must return opacity to exactly 128, so the
    // mapping goes back and forth without drift.
    style.seTransparency->setValue(51);
    style.seTransparency->setValue(50);
    EXPECT_EQ(layer().find(id)->opacity, 128);
}

TEST_F(DrawTabTest, ImageToolShowsTheImageGroupAndDrawsTheChosenPicture)
{
    QTemporaryDir dir;
    // A 4 × 3 picture of one colour is written to a temporary PNG for the image tool to load.
    QImage picture(4, 3, QImage::Format_RGB888);
    picture.fill(qRgb(0, 128, 255));
    const QString path = dir.filePath("pic.png");
    imaging::saveImageFile(picture, path);
    TObjectOptionForm &style = *form->FObjectOptionForm;
    // Choosing the image tool opens the style window with the image group shown in place of the
    // pen group.
    form->actDrawBitmap->trigger();
    EXPECT_TRUE(style.isVisible());
    EXPECT_TRUE(style.gbPen->isHidden());
    EXPECT_FALSE(style.gbImage->isHidden());
    // An unreadable file leaves the template as it was.
    style.setImageFileChooser([&](const QString &) { return dir.filePath("missing.png"); });
    style.btnSetImage->click();
    EXPECT_TRUE(layer().nextObject().picture.isNull());
    // setImageFileChooser replaces the file dialog with a function that returns a fixed path. The
    // readable file loads into the template, and the next drag makes an Image object holding the 4
    // × 3 picture.
    style.setImageFileChooser([&](const QString &) { return path; });
    style.btnSetImage->click();
    EXPECT_EQ(layer().nextObject().picture.pixel(0, 0), picture.pixel(0, 0));
    drag(QPointF(10, 10), QPointF(50, 40));
    ASSERT_EQ(layer().objects().size(), 1u);
    EXPECT_EQ(layer().objects().front().kind, ObjectKind::Image);
    EXPECT_EQ(layer().objects().front().picture.size(), QSize(4, 3));
}

// --- The text window ----------------------------------------------------------------

class TextWindowTest : public DrawTabTest
{
protected:
    // Before each test this builds a two-line text object, the first run with size 0 and the
    // second with size 12, and opens it for editing so the text window exists.
    void SetUp() override
    {
        DrawTabTest::SetUp();
        DrawObject box;
        box.kind = ObjectKind::Text;
        box.rect = QRectF(5, 5, 110, 60);
        // No size of its own in the first line.
        box.text = {TextBlock{0, {TextRun{"abc def", "", 0, false, false, false, Qt::blue}}},
                    TextBlock{0, {TextRun{"second", "", 12, false, false, false, Qt::blue}}}};
        id = layer().add(box);
        view().startTextEditing(id);
        ASSERT_NE(form->textWindow(), nullptr);
    }
    // document() goes through the editor, so it is only usable while editing is open.
    QTextDocument &document() { return *view().textEditor()->document(); }
    // With no anchor the cursor just sits at position. With an anchor it selects from anchor to
    // position, so putCursor(7, 4) selects characters 4 to 7, "def" in "abc def". Load() then
    // refreshes the text window from the new cursor.
    void putCursor(int position, int anchor = -1)
    {
        QTextCursor cursor(&document());
        cursor.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0)
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        view().textEditor()->setTextCursor(cursor);
        form->textWindow()->Load();
    }
    int id = 0;
};

TEST_F(TextWindowTest, ASizeOfZeroShowsEighteen)
{
    // Position 2 is in the first line, whose size 0 shows as 18. Position 10 is in "second": the
    // first block's 7 characters and its separator take positions 0 to 7, and the second block
    // starts at 8.
    putCursor(2);
    EXPECT_EQ(form->textWindow()->seSize->value(), 18);
    putCursor(10); // in "second"
    EXPECT_EQ(form->textWindow()->seSize->value(), 12);
    EXPECT_EQ(form->textWindow()->cpText->color(), QColor(Qt::blue));
}

TEST_F(TextWindowTest, AlignmentGoesToTheWholeLineHoldingTheCursor)
{
    putCursor(7, 4); // "def" selected
    form->textWindow()->btnCenter->click();
    // Centring with "def" selected changes only the first block's alignment; the second block
    // stays left.
    EXPECT_EQ(document().begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(document().begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    view().endTextEditing();
    // After editing ends, the stored alignment is 2 for the centred line and 0 for the left one.
    EXPECT_EQ(layer().find(id)->text[0].alignment, 2);
    EXPECT_EQ(layer().find(id)->text[1].alignment, 0);
}

TEST_F(TextWindowTest, BoldGoesToTheSelectedCharactersOnly)
{
    putCursor(7, 4);
    form->textWindow()->btnBold->click();
    view().endTextEditing();
    const auto &runs = layer().find(id)->text[0].runs;
    // Bold on "def" splits the first line's single run into a plain "abc " and a bold "def".
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "abc ");
    EXPECT_FALSE(runs[0].bold);
    EXPECT_EQ(runs[1].text, "def");
    EXPECT_TRUE(runs[1].bold);
}

// --- Saving ---------------------------------------------------------------------------

// Strokes with the same mean in every 12 × 12 square from (12, 12); `flip` swaps them.
QImage secret(bool flip)
{
    // Inside the 36 × 36 square from (12, 12) to (47, 47), pixels alternate light and dark in runs
    // of three along x, and the phase shifts by one each row. At (12, 12), 12/3 + 12 = 16 is even,
    // so that pixel is light unless flip is set.
    QImage image = gradient(72, 60);
    for (int y = 12; y < 48; ++y)
        for (int x = 12; x < 48; ++x)
            image.setPixel(x, y,
                           ((x / 3 + y) % 2 == 0) != flip ? qRgb(250, 250, 250) : qRgb(5, 5, 5));
    return image;
}

// Each test runs once for each hiding kind listed in the instantiation below.
class HideOnSaveTest : public ::testing::TestWithParam<ObjectKind>
{
protected:
    // Saves `picture` with a hiding object over the strokes, as a file under `name`.
    QByteArray saved(const QImage &picture, const QString &name)
    {
        // The source goes through a real file so that the entry loads as it would from disk. The
        // hiding object covers exactly the 36 × 36 stroke area.
        const QString source = dir.filePath(name + ".png");
        imaging::saveImageFile(picture, source);
        TFileEntry entry;
        entry.Path = source;
        entry.LoadPictures(false);
        auto form = openEditor(entry);
        DrawObject hide;
        hide.kind = GetParam();
        hide.rect = QRectF(12, 12, 36, 36);
        hide.opacity = 3;
        form->view()->objects().add(hide);
        const QString target = dir.filePath(name + "-shared.png");
        form->setSaveNameProvider([&](auto &&...) { return target; });
        // After Save Copy As the objects are merged and gone, with no object undo left, and the
        // written file's bytes are returned for comparison.
        form->actSaveCopyAs->trigger();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_TRUE(form->view()->objects().isEmpty());
        EXPECT_FALSE(form->view()->objects().canUndo());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QTemporaryDir dir;
};

TEST_P(HideOnSaveTest, TheSavedFileKeepsNoTraceOfWhatWasHidden)
{
    // Two pictures that differ only in the detail under the object give the same file,
    // byte for byte: nothing of that detail is in its pixels, other layers or metadata.
    const QByteArray a = saved(secret(false), "a");
    const QByteArray b = saved(secret(true), "b");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    // And it is no longer the strokes.
    const QImage written = imaging::decodeImageFile(dir.filePath("a-shared.png")).image;
    // The merged area is compared in the written image's format and must differ from the strokes,
    // while (5, 5), outside the object, keeps its pixel.
    EXPECT_NE(written.copy(12, 12, 36, 36),
              secret(false).copy(12, 12, 36, 36).convertToFormat(written.format()));
    EXPECT_EQ(written.pixel(5, 5), secret(false).pixel(5, 5));
}

TEST_P(HideOnSaveTest, AScreenshotKeepsNoTraceInItsPictures)
{
    // With an in-memory entry the save writes back into the entry itself, so its source, preview
    // and thumbnail are compared between the two stroke patterns.
    auto save = [&](bool flip) {
        TFileEntry entry = memoryEntry(secret(flip));
        auto form = openEditor(entry);
        DrawObject hide;
        hide.kind = GetParam();
        hide.rect = QRectF(12, 12, 36, 36);
        form->view()->objects().add(hide);
        form->actSaveCopyAs->trigger();
        return entry;
    };
    const TFileEntry a = save(false);
    const TFileEntry b = save(true);
    EXPECT_EQ(a.SourcePicture, b.SourcePicture);
    EXPECT_EQ(a.Preview, b.Preview);
    EXPECT_EQ(a.Thumbnail, b.Thumbnail);
}

// Each instance is named "blur" or "pixelate" after its parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, HideOnSaveTest,
                         ::testing::Values(ObjectKind::Blur, ObjectKind::Pixelate),
                         [](const auto &info) {
                             return std::string(info.param == ObjectKind::Blur ? "blur"
                                                                               : "pixelate");
                         });

TEST(EditorMergeTest, SavingMergesTheObjectsWithAntialiasing)
{
    QImage white(40, 30, QImage::Format_RGB888);
    white.fill(Qt::white);
    TFileEntry entry = memoryEntry(white);
    auto form = openEditor(entry);
    DrawObject line;
    line.kind = ObjectKind::Line;
    // A two-pixel line from (2, 2) to (37, 25) on white is merged into the picture when saving.
    line.points = {QPointF(2, 2), QPointF(37, 25)};
    line.penWidth = 2;
    form->view()->objects().add(line);
    form->actSaveCopyAs->trigger();
    // Pixels that are neither white nor black come from blended edges; more than 10 of them show
    // the line was antialiased.
    int grey = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const QRgb p = entry.SourcePicture.pixel(x, y);
            grey += p != qRgb(255, 255, 255) && p != qRgb(0, 0, 0);
        }
    EXPECT_GT(grey, 10);
    // (20, 2) stays white because the line passes x = 20 at y = 2 + 18 × 23 / 35, about 13.8.
    EXPECT_EQ(entry.SourcePicture.pixel(20, 2), qRgb(255, 255, 255));
}

} // namespace
