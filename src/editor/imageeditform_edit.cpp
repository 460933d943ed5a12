// What the editor's controls do to the picture: the operations with their undo
// captions, undo and redo, the crop, red-eye and resize pages, selections and zoom.
#include "adjustdialog.h"
#include "error.h"
#include "filters.h"
#include "imageeditform.h"
#include "imageops.h"
#include "selection.h"
#include "sizelinkage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

namespace lumenbox {

using namespace imaging;

namespace {

// What crop leaves of the rectangle outside a non-rectangular selection: the view's
// background.
constexpr QRgb kBackground = qRgb(255, 255, 255);

} // namespace

void TImageEditForm::SetPicture(const QImage &picture)
{
    FPicture = picture;
    ImageEnView->setPicture(FPicture);
}

// Runs `op` on the current picture, records it in the history and shows the result. With an
// `inverse`, the history keeps the wrapped operation pair; without one, it keeps the pictures
// before and after. A null picture or an `Error` from `op` leaves the picture and history
// untouched.
void TImageEditForm::Apply(const QString &caption, const std::function<QImage(const QImage &)> &op,
                           bool selectedOnly, const std::function<QImage(const QImage &)> &inverse)
{
    if (FPicture.isNull())
        return;
    using Operation = PictureHistory::Operation;
    // When `selectedOnly` is false, a default `Selection` is captured instead of the view's
    // current one.
    const Selection selection = selectedOnly ? ImageEnView->selection() : Selection();
    // Wraps any operation with the selection captured by value. An operation the history replays
    // later then uses the selection from the time of `Apply`, not whatever is selected at that
    // moment.
    auto limited = [selection](const Operation &f) -> Operation {
        return [selection, f](const QImage &i) { return applySelected(i, selection, f); };
    };
    QImage result;
    try {
        result = limited(op)(FPicture);
    } catch (const Error &e) {
        ShowMessage(e.message(), true);
        return;
    }
    // The history gets an entry only after `op` has succeeded, so a failed operation leaves
    // nothing to undo.
    if (inverse)
        FHistory.pushInvertible(caption, limited(op), limited(inverse));
    else
        FHistory.push(FPicture, result, caption);
    SetPicture(result);
    ProgressBar->hide();
    UpdateUndoRedo();
}

void TImageEditForm::UpdateUndoRedo()
{
    // Undo stays enabled when only the drawn objects can step back, because `actUndoExecute`
    // undoes objects while the draw tab is active.
    actUndo->setEnabled(FHistory.canUndo() || ImageEnView->objects().canUndo());
    actUndo->setToolTip(QStringLiteral("Undo ") + FHistory.undoCaption());
    actRedo->setEnabled(FHistory.canRedo());
    actRedo->setToolTip(QStringLiteral("Redo ") + FHistory.redoCaption());
}

void TImageEditForm::actUndoExecute()
{
    // On the draw tab, undo acts on the object layer, not the picture. Any open text editor is
    // closed first, then the view is redrawn and the object selection reported.
    if (isDrawTabActive()) {
        ImageEnView->endTextEditing();
        ImageEnView->objects().undo();
        ImageEnView->objectsChanged();
        ImageEnView->reportObjectSelection();
        UpdateUndoRedo();
        return;
    }
    if (!FHistory.canUndo())
        return;
    SetPicture(FHistory.undo(FPicture));
    UpdateUndoRedo();
}

void TImageEditForm::actRedoExecute()
{
    // Redo applies only to the picture history and is ignored on the draw tab.
    if (isDrawTabActive() || !FHistory.canRedo())
        return;
    SetPicture(FHistory.redo(FPicture));
    UpdateUndoRedo();
}

void TImageEditForm::actRedEyeExecute()
{
    ImageEnView->setSelectionMode(ImageView::SelectionMode::Circle);
    // Entering the page records the picture as it is, under an empty caption.
    if (!FPicture.isNull())
        FHistory.push(FPicture, FPicture, QString());
    // Refreshes the buttons because the push above has changed the history.
    UpdateUndoRedo();
    PageList->setCurrentWidget(pageRedEye);
}

void TImageEditForm::actRemoveRedEyeExecute()
{
    if (!ImageEnView->hasSelection()) {
        ShowMessage(tr("Please select an eye!"), false);
        return;
    }
    // Only the pixels inside the selected eye are processed, and with no inverse the history
    // stores the pictures before and after.
    Apply(QStringLiteral("RemoveRedEyes"), removeRedEyes, true);
}

void TImageEditForm::actCropExecute()
{
    ImageEnView->setSelectionMode(ImageView::SelectionMode::Rectangle);
    ImageEnView->setCursor(Qt::CrossCursor);
    PageList->setCurrentWidget(pageCrop);
}

void TImageEditForm::actDoCropExecute()
{
    if (!ImageEnView->hasSelection()) {
        ShowMessage(tr("Please do select an area to crop with your mouse first!"), false);
        return;
    }
    // The selection is copied before `Apply`, which still needs it, and only afterwards removed
    // from the view. `selectedOnly` is false, so `cropToSelection` receives the whole picture.
    const Selection selection = ImageEnView->selection();
    Apply(
        QStringLiteral("CropSel"),
        [selection](const QImage &i) { return cropToSelection(i, selection, kBackground); }, false);
    ImageEnView->removeSelection();
    // These lines run even when `Apply` returned early. The redo list is emptied, and the buttons
    // are refreshed again because `Apply` refreshed them before this.
    FHistory.clearRedo();
    UpdateUndoRedo();
}

void TImageEditForm::actResizeExecute()
{
    // On a null picture both fields show "0".
    eNewWidth->setText(QString::number(FPicture.width()));
    eNewHeight->setText(QString::number(FPicture.height()));
    PageList->setCurrentWidget(pageResize);
}

void TImageEditForm::actDoResizeExecute()
{
    // `toInt` gives 0 for text that is not a number, so such input fails the test below. Nothing
    // is resampled, but the page still closes. Example: 800 and 600 give the caption "Resample
    // 800,600".
    const int width = eNewWidth->text().toInt();
    const int height = eNewHeight->text().toInt();
    if (width > 0 && height > 0) {
        Apply(
            QStringLiteral("Resample %1,%2").arg(width).arg(height),
            [width, height](const QImage &i) {
                return resample(i, width, height, ResampleFilter::Hermite);
            },
            false);
    }
    actDoneExecute();
}

void TImageEditForm::actDoneExecute()
{
    ImageEnView->removeSelection();
    ImageEnView->setInteraction(ImageView::Interaction::ZoomScroll);
    ImageEnView->setCursor(Qt::CrossCursor);
    PageList->setCurrentWidget(pageTools);
}

void TImageEditForm::eNewWidthChange()
{
    // The guard is set while the other field is written. If that write triggers
    // `eNewHeightChange`, that handler returns at once instead of writing back.
    if (!chkAspectRatio->isChecked() || FLinkageGuard)
        return;
    bool ok = false;
    const int width = eNewWidth->text().toInt(&ok);
    // Text that does not parse, such as an empty field while typing, leaves the height as it is.
    if (!ok)
        return;
    FLinkageGuard = true;
    eNewHeight->setText(
        QString::number(editor::linkedHeight(FPicture.size(), width, eNewHeight->text().toInt())));
    FLinkageGuard = false;
}

void TImageEditForm::eNewHeightChange()
{
    if (!chkAspectRatio->isChecked() || FLinkageGuard)
        return;
    bool ok = false;
    const int height = eNewHeight->text().toInt(&ok);
    if (!ok)
        return;
    FLinkageGuard = true;
    eNewWidth->setText(
        QString::number(editor::linkedWidth(FPicture.size(), height, eNewWidth->text().toInt())));
    FLinkageGuard = false;
}

void TImageEditForm::cbPresetSizesSelect(int index)
{
    // A combo box with no current item reports -1, and the check keeps any out-of-range index away
    // from `kSizePresets`.
    if (index < 0 || index >= int(editor::kSizePresets.size()))
        return;
    const editor::SizePreset &preset = editor::kSizePresets[size_t(index)];
    eNewWidth->setText(QString::number(preset.width));
    eNewHeight->setText(QString::number(preset.height));
}

// Adjusts the given picture in place through the color and effect pages, with no history entry. It
// returns true only when a page was chosen and applied. When `FAdjustRunner` is set, it takes the
// dialog's place and reports ok, page and values through its reference parameters.
bool TImageEditForm::AdjustPicture(QImage &picture)
{
    if (picture.isNull())
        return false;
    std::vector<AdjustPage> pages = colorPages();
    pages.insert(pages.end(), effectPages().begin(), effectPages().end());
    int page = 0;
    std::vector<int> values;
    bool ok;
    if (FAdjustRunner) {
        ok = FAdjustRunner(picture, pages, tr("Adjust"), page, values);
    } else {
        AdjustDialog dialog(picture, pages, tr("Adjust"), this);
        ok = dialog.exec() == QDialog::Accepted;
        page = dialog.tabPages->currentIndex();
        values = dialog.values();
    }
    // The chosen page must exist and receive exactly one value per parameter; otherwise the
    // picture is left as is.
    if (!ok || page < 0 || page >= int(pages.size()) ||
        values.size() != pages[size_t(page)].params.size())
        return false;
    try {
        // `picture` is assigned only when `apply` succeeds; after an `Error` it keeps its old
        // content.
        picture = pages[size_t(page)].apply(picture, values, 1.0);
    } catch (const Error &e) {
        ShowMessage(e.message(), true);
        return false;
    }
    return true;
}

void TImageEditForm::RunAdjustDialog(const std::vector<AdjustPage> &pages, const QString &caption)
{
    if (FPicture.isNull())
        return;
    int page = 0;
    std::vector<int> values;
    bool ok;
    if (FAdjustRunner) {
        ok = FAdjustRunner(FPicture, pages, caption, page, values);
    } else {
        AdjustDialog dialog(FPicture, pages, caption, this);
        ok = dialog.exec() == QDialog::Accepted;
        page = dialog.tabPages->currentIndex();
        values = dialog.values();
    }
    if (!ok || page < 0 || page >= int(pages.size()))
        return;
    const AdjustPage &chosen = pages[size_t(page)];
    if (values.size() != chosen.params.size())
        return;
    // Capturing `chosen` and `values` by reference holds because `Apply`, with no inverse, runs
    // the operation only during the call and stores pictures. `keepsSize` decides whether the page
    // is limited to the selection.
    Apply(
        chosen.name, [&](const QImage &i) { return chosen.apply(i, values, 1.0); },
        chosen.keepsSize);
}

void TImageEditForm::SelectCommand(QAction *action, ImageView::SelectionMode mode)
{
    ImageEnView->setSelectionMode(mode);
    ImageEnView->setCursor(Qt::CrossCursor);
    // The last selection command is remembered, and its icon is shown on `btnASel`.
    FLastSelection = action;
    btnASel->setIcon(action->icon());
}

void TImageEditForm::actSelInvertExecute()
{
    ImageEnView->setSelection(ImageEnView->selection().inverted());
}

void TImageEditForm::btnSelNoneClick()
{
    // On the draw tab the view goes back to selecting objects; elsewhere the mouse only scrolls.
    // In both cases the selection is hidden and removed.
    if (isDrawTabActive())
        ImageEnView->setDrawMode(ImageView::DrawMode::Select);
    else
        ImageEnView->setInteraction(ImageView::Interaction::ScrollOnly);
    ImageEnView->setCursor(Qt::ArrowCursor);
    ImageEnView->setSelectionVisible(false);
    ImageEnView->removeSelection();
}

void TImageEditForm::ZoomCommand(QAction *action)
{
    FLastZoom = action;
    // Fitting is switched off first, so later resizes no longer refit. `actZoomFit` fits just
    // once, and any other action only records itself.
    ImageEnView->setFitting(false);
    if (action == actZoomFit)
        ImageEnView->fitOnce();
    else if (action == actZoom50)
        ImageEnView->setZoom(50);
    else if (action == actZoom100)
        ImageEnView->setZoom(100);
    else if (action == actZoom200)
        ImageEnView->setZoom(200);
    else if (action == actZoomSelection)
        ImageEnView->zoomToSelection();
}

} // namespace lumenbox
