// The "Draw" tab: drawing modes, the object menu, the style and text windows, and
// what the editor does on the view's object events.
#include "ftext.h"
#include "imageeditform.h"

#include "editorglyphs.h"
#include "objectclipboard.h"
#include "objectoptionform.h"
#include "objectsitem.h"

#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace lumenbox {

namespace {

// Moves a tool window to `topLeft`, but keeps it on the editor's screen.
void placeOnScreen(QWidget *window, const QWidget *editor, QPoint topLeft)
{
    // availableGeometry leaves out areas such as taskbars, and the frame size is used so that the
    // title bar also stays on screen.
    const QRect screen = editor->screen()->availableGeometry();
    const QSize size = window->frameGeometry().size();
    // right() + 1 - width is the furthest position that still fits: on a screen from 0 to 1919, a
    // 400-pixel window may start at most at 1520. std::max keeps the upper bound at least the
    // lower one, as std::clamp requires, so a window wider than the screen sits at the left edge.
    topLeft.setX(std::clamp(topLeft.x(), screen.left(),
                            std::max(screen.left(), screen.right() + 1 - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), screen.top(),
                            std::max(screen.top(), screen.bottom() + 1 - size.height())));
    window->move(topLeft);
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

void TImageEditForm::createDrawActions()
{
    using Mode = ImageView::DrawMode;
    auto make = [this](const QString &text, const QString &hint, auto handler) {
        auto *action = new QAction(text, this);
        if (!hint.isEmpty())
            action->setToolTip(hint);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // mode() makes an action whose only work is switching the view's draw mode.
    auto mode = [this, make](const QString &text, const QString &hint, Mode m) {
        return make(text, hint, [this, m] { ImageEnView->setDrawMode(m); });
    };
    actDrawOption = make(tr("Options"), tr("Options"), &TImageEditForm::actDrawOptionExecute);
    // A checkable action flips its check before triggered fires, so the handlers set the check
    // themselves to match the style window and the text mode.
    actDrawOption->setCheckable(true);
    actDrawText = make(tr("Text"), tr("Draw Text"), &TImageEditForm::actDrawTextExecute);
    actDrawText->setCheckable(true);
    // Curve and Line share the text "Line" and differ only by icon and tooltip.
    actDrawCurve = mode(tr("Line"), tr("Draw Curved Line"), Mode::Polyline);
    actDrawLine = mode(tr("Line"), tr("Draw Line"), Mode::Line);
    actDrawCurve->setIcon(glyphIcon(Glyph::Curve));
    actDrawLine->setIcon(glyphIcon(Glyph::Line));
    actDrawBox = mode(tr("Box"), tr("Draw Box"), Mode::Box);
    actDrawEllipse = mode(tr("Ellipse"), tr("Draw Ellipse"), Mode::Ellipse);
    // Image goes through its own handler, not mode(), because it also opens the style window.
    actDrawBitmap = make(tr("Image"), QString(), &TImageEditForm::actDrawBitmapExecute);
    actDrawBlur = mode(tr("Blur"), tr("Hide what lies under it with a strong blur"), Mode::Blur);
    actDrawPixelate =
        mode(tr("Pixelate"), tr("Hide what lies under it with coarse squares"), Mode::Pixelate);

    actOCut = make(tr("Cut"), QString(), &TImageEditForm::actOCutExecute);
    actOCopy = make(tr("Copy"), QString(), &TImageEditForm::actOCopyExecute);
    actOPaste = make(tr("Paste"), QString(), &TImageEditForm::actOPasteExecute);
    actODelete = make(tr("Delete"), QString(), &TImageEditForm::actODeleteExecute);
    actOFront = make(tr("Bring to Front"), QString(), &TImageEditForm::actOFrontExecute);
    actOBack = make(tr("Send to Back"), QString(), &TImageEditForm::actOBackExecute);
    actODublicate = make(tr("Dublicate"), QString(), &TImageEditForm::actODublicateExecute);
    actOCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    actOCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    actOPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    actODelete->setShortcut(QKeySequence(Qt::Key_Delete));
    actODublicate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));

    mnuObject = new QMenu(this);
    mnuObject->addActions({actOCut, actOCopy, actOPaste, actODelete});
    mnuObject->addSeparator();
    mnuObject->addActions({actOFront, actOBack});
    mnuObject->addSeparator();
    mnuObject->addAction(actODublicate);
}

QWidget *TImageEditForm::createDrawTab()
{
    tabDraw = new QWidget(tabTools);
    auto *row = new QHBoxLayout(tabDraw);
    auto add = [this, row](std::initializer_list<QAction *> actions) {
        for (QAction *a : actions)
            row->addWidget(toolButton(a, tabDraw));
    };
    add({actDrawOption});
    row->addWidget(separator(tabDraw));
    add({actDrawText});
    row->addWidget(separator(tabDraw));
    add({actDrawCurve, actDrawLine, actDrawBox, actDrawEllipse});
    row->addWidget(separator(tabDraw));
    add({actDrawBitmap});
    row->addWidget(separator(tabDraw));
    add({actDrawBlur, actDrawPixelate});
    row->addStretch(1);
    return tabDraw;
}

bool TImageEditForm::isDrawTabActive() const
{
    // Both must hold: while the crop, red-eye or resize page shows, tabTools may still point at
    // the Draw tab, yet Draw is not active.
    return PageList->currentWidget() == pageTools && tabTools->currentWidget() == tabDraw;
}

void TImageEditForm::DrawTabEntered(bool entered)
{
    // The objects take the mouse on the Draw tab only; elsewhere it zooms and scrolls
    // again, and typing in a text box ends.
    if (entered) {
        ImageEnView->setDrawMode(ImageView::DrawMode::Select);
    } else if (ImageEnView->interaction() == ImageView::Interaction::Objects) {
        ImageEnView->setInteraction(ImageView::Interaction::ZoomScroll);
        ImageEnView->setCursor(Qt::CrossCursor);
    }
    UpdateUndoRedo();
}

void TImageEditForm::actDrawOptionExecute()
{
    // The Options action toggles the style window: a second trigger hides it and unchecks the
    // action.
    if (FObjectOptionForm->isVisible()) {
        actDrawOption->setChecked(false);
        FObjectOptionForm->hide();
        return;
    }
    const QRect editor = frameGeometry();
    // adjustSize runs first, so the measured size matches the groups now shown. The right edge
    // lands 10 pixels inside the editor's, and the top half its own height below the editor's top.
    // An editor at x 100 and 715 wide, with a 300 by 200 window, gives x 505 and y top + 100.
    FObjectOptionForm->adjustSize();
    const QSize size = FObjectOptionForm->frameGeometry().size();
    placeOnScreen(FObjectOptionForm, this,
                  QPoint(editor.left() + editor.width() - size.width() - 10,
                         editor.top() + qRound(size.height() / 2.0)));
    FObjectOptionForm->show();
    FObjectOptionForm->raise();
    actDrawOption->setChecked(true);
}

void TImageEditForm::actDrawTextExecute()
{
    // The Text action stays checked until ImageEnViewNewObject clears it, after the box is drawn.
    ImageEnView->setDrawMode(ImageView::DrawMode::Text);
    actDrawText->setChecked(true);
    // The next text box: formatting per character, no border, red Arial 18.
    DrawObject &next = ImageEnView->objects().nextObject();
    next.penStyle = objectstyle::kPenClear;
    next.penColor = Qt::red;
    next.text = {TextBlock{
        0, {TextRun{QString(), QStringLiteral("Arial"), 18, false, false, false, Qt::red}}}};
}

void TImageEditForm::actDrawBitmapExecute()
{
    // Opens the style window if it is closed, then shows the same first three groups as for a
    // selected image; the fourth keeps its present visibility.
    if (!actDrawOption->isChecked())
        actDrawOptionExecute();
    FObjectOptionForm->ShowGroups(false, false, true, FObjectOptionForm->gbObject->isVisible());
    ImageEnView->setDrawMode(ImageView::DrawMode::Bitmap);
}

void TImageEditForm::ImageEnViewNewObject()
{
    // Once an object is drawn, the view returns to Select, so the next drag selects instead of
    // drawing again; Text is unchecked and the style window opened.
    ImageEnView->setDrawMode(ImageView::DrawMode::Select);
    actDrawText->setChecked(false);
    if (!actDrawOption->isChecked())
        actDrawOptionExecute();
    UpdateUndoRedo();
}

void TImageEditForm::ImageEnViewSelectionChange()
{
    // The groups follow the kind of the first selected object only. With nothing selected they
    // stay as they were, but Reload still runs.
    const std::vector<DrawObject> selected = ImageEnView->objects().selectedObjects();
    if (!selected.empty()) {
        switch (selected.front().kind) {
        case ObjectKind::Image:
            FObjectOptionForm->ShowGroups(false, false, true, false);
            break;
        case ObjectKind::Text:
            FObjectOptionForm->ShowGroups(false, true, false, false);
            break;
        case ObjectKind::Blur:
        case ObjectKind::Pixelate:
            FObjectOptionForm->ShowGroups(false, false, false, false);
            break;
        default:
            FObjectOptionForm->ShowGroups(true, true, false, false);
            break;
        }
    }
    FObjectOptionForm->Reload();
}

void TImageEditForm::ImageEnViewTextEditStart()
{
    // Delete is disabled while typing, so the key edits text instead of removing the object;
    // actODeleteExecute also refuses while a text editor exists.
    actODelete->setEnabled(false);
    // A window left from an earlier edit is deleted before a new one is made.
    delete FText;
    FText = new Tftext(this);
    FText->adjustSize();
    const QRect editor = frameGeometry();
    const QSize size = FText->frameGeometry().size();
    // x is half the sum of both widths to the right of the editor's left edge: 300 and 715 give
    // 507.5, rounded to 508. y is the window's own height below the editor's top.
    placeOnScreen(FText, this,
                  QPoint(editor.left() + qRound((size.width() + editor.width()) / 2.0),
                         editor.top() + size.height()));
    FText->Load();
    FText->show();
    // Focus goes back to the view, so typing continues in the text box and not in the window.
    ImageEnView->setFocus();
}

void TImageEditForm::ImageEnViewTextChange()
{
    // The text window exists only between the start and the end of editing.
    if (FText)
        FText->Load();
}

void TImageEditForm::ImageEnViewTextEditEnd()
{
    actODelete->setEnabled(true);
    delete FText;
    FText = nullptr;
    UpdateUndoRedo();
}

void TImageEditForm::ImageEnViewContextPopup(const QPoint &globalPos)
{
    // Duplicate is offered only with a pixel selection or selected objects, and Paste only when
    // the clipboard holds the objects MIME type; popup does not block.
    actODublicate->setVisible(ImageEnView->hasSelection() || ImageEnView->objects().hasSelection());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    actOPaste->setEnabled(data && data->hasFormat(QString::fromLatin1(kObjectsMimeType)));
    mnuObject->popup(globalPos);
}

void TImageEditForm::actOCopyExecute()
{
    const std::vector<DrawObject> selected = ImageEnView->objects().selectedObjects();
    if (!selected.empty())
        QGuiApplication::clipboard()->setMimeData(objectsMimeData(selected));
}

void TImageEditForm::actOCutExecute()
{
    // With nothing selected, the cut returns before copying, so the clipboard keeps its content.
    if (!ImageEnView->objects().hasSelection())
        return;
    actOCopyExecute();
    actODeleteExecute();
}

void TImageEditForm::actOPasteExecute()
{
    std::optional<std::vector<DrawObject>> objects = objectsOnClipboard();
    if (!objects)
        return;
    ImageEnView->objects().paste(std::move(*objects));
    // The layer is changed directly, so the view is told afterwards, first of the change and then
    // of the selection.
    ImageEnView->objectsChanged();
    ImageEnView->reportObjectSelection();
}

void TImageEditForm::actODeleteExecute()
{
    // Deleting is refused while a text box is being edited, and when nothing is selected.
    if (ImageEnView->textEditor() || !ImageEnView->objects().hasSelection())
        return;
    ImageEnView->objects().removeSelected();
    ImageEnView->objectsChanged();
    ImageEnView->reportObjectSelection();
}

void TImageEditForm::actOFrontExecute()
{
    // Reordering is followed by objectsChanged only; the selection is not reported again.
    ImageEnView->objects().bringToFront();
    ImageEnView->objectsChanged();
}

void TImageEditForm::actOBackExecute()
{
    ImageEnView->objects().sendToBack();
    ImageEnView->objectsChanged();
}

void TImageEditForm::actODublicateExecute()
{
    ObjectLayer &layer = ImageEnView->objects();
    // With a pixel selection, its pixels first become a new image object; without one, only the
    // selected object is duplicated.
    if (ImageEnView->hasSelection() && !FPicture.isNull()) {
        // The selected pixels, exactly: no feathering, no smoothing, and transparent
        // outside a selection that is not a rectangle.
        const imaging::Selection selection = ImageEnView->selection();
        const QRect bounds = selection.boundingRect();
        // The object is built from the next-object template, then stripped of its points and text
        // and made fully opaque.
        DrawObject o = layer.nextObject();
        o.kind = ObjectKind::Image;
        o.points.clear();
        o.text.clear();
        o.opacity = 255;
        o.picture = FPicture.copy(bounds);
        if (!selection.isRectangular()) {
            // ARGB32 gives the copy an alpha channel. Each pixel whose mask value is black (grey
            // 0) becomes fully transparent, so for a circle selection the corners of its bounding
            // box vanish. The mask is cut to the same bounds, so x and y index both images alike.
            o.picture = o.picture.convertToFormat(QImage::Format_ARGB32);
            const QImage mask = selection.mask().copy(bounds);
            for (int y = 0; y < bounds.height(); ++y)
                for (int x = 0; x < bounds.width(); ++x)
                    if (qGray(mask.pixel(x, y)) == 0)
                        o.picture.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
        o.rect = QRectF(bounds);
        ImageEnView->removeSelection();
        ImageEnView->setDrawMode(ImageView::DrawMode::Select);
        layer.unselectAll();
        // The new object is offset by kCopyOffset in both directions from the pixels it came from,
        // then added and made the only selection.
        o.translate(QPointF(ObjectLayer::kCopyOffset, ObjectLayer::kCopyOffset));
        layer.select(layer.add(std::move(o)));
    }
    // This runs in both cases; after the pixel path, the first selected object is the one just
    // added.
    layer.duplicateFirstSelected();
    ImageEnView->objectsChanged();
    ImageEnView->reportObjectSelection();
}

void TImageEditForm::MergeObjects()
{
    // With nothing to merge, the picture and its history stay untouched; otherwise the objects are
    // drawn into the picture, SetPicture takes the result and the undo controls follow.
    if (ImageEnView->objects().isEmpty())
        return;
    SetPicture(ImageEnView->mergeAndRemoveObjects(FPicture));
    UpdateUndoRedo();
}

} // namespace lumenbox
