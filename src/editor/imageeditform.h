#pragma once

#include "adjustpages.h"
#include "imageview.h"
#include "imagecodecs.h"
#include "picturehistory.h"

#include <QDialog>
#include <QImage>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace lumenbox {

class TFileEntry;
class TObjectOptionForm;
class Tftext;

// "Edit Image": the modal window in which the user edits one picture of the
// collection. It works on a private copy; nothing reaches the entry until Save,
// which is the only way out with Accepted.
class TImageEditForm : public QDialog
{
    Q_OBJECT

public:
    // Picture undo steps kept (the oldest is dropped beyond).
    static constexpr int kUndoLimit = 20;
    // The status bar's panel widths.
    static constexpr int kPanelWidths[7] = {100, 200, 110, 110, 110, 190, 50};

    explicit TImageEditForm(QWidget *parent = nullptr);
    ~TImageEditForm() override;

    // The editor that exists now, if any.
    static TImageEditForm *current();

    // The entry to edit (not owned); set before the window is shown.
    void SetEntry(TFileEntry *entry);
    TFileEntry *entry() const { return FEntry; }

    // The working picture, and whether loading has ended.
    const QImage &picture() const { return FPicture; }
    bool isLoaded() const { return FLoaded; }
    const imaging::PictureHistory &history() const { return FHistory; }
    ImageView *view() const { return ImageEnView; }

    // Asks for the name to save under: (start folder, file name, file-type filters, the
    // preselected filter) → chosen path, empty when cancelled. A file dialog by default.
    using SaveNameProvider =
        std::function<QString(const QString &folder, const QString &name,
                              const QStringList &filters, const QString &selectedFilter)>;
    void setSaveNameProvider(SaveNameProvider provider);
    // Runs the colour or effects dialog on the picture: true on OK, with the index of
    // the page shown and its settings. The default runs AdjustDialog modally.
    using AdjustRunner =
        std::function<bool(const QImage &picture, const std::vector<AdjustPage> &pages,
                           const QString &caption, int &page, std::vector<int> &values)>;
    void setAdjustRunner(AdjustRunner runner);

    // Controls, named as the user knows them.
    QAction *actAutoFix, *actRedEye, *actCrop, *actResize, *actRotateLeft, *actRotateRight,
        *actFlipH, *actFlipV, *actColor, *actEffEffects, *actEffGreyscale, *actEffSepia,
        *actEffNegative, *actEffEdge, *actUndo, *actRedo, *actDone, *actCancel, *actSaveCopyAs,
        *actClose, *actRemoveRedEye, *actDoCrop, *actDoResize;
    QAction *actSelRectangle, *actSelPolygon, *actSelCircle, *actSelLasso, *actSelMagicWand,
        *actSelInvert;
    QAction *actZoomFit, *actZoom50, *actZoom100, *actZoom200, *actZoomSelection;
    // The "Draw" tab and the object menu.
    QAction *actDrawOption, *actDrawText, *actDrawCurve, *actDrawLine, *actDrawBox, *actDrawEllipse,
        *actDrawBitmap, *actDrawBlur, *actDrawPixelate;
    QAction *actOCut, *actOCopy, *actOPaste, *actODelete, *actOFront, *actOBack, *actODublicate;
    QWidget *tabDraw;
    QMenu *mnuObject;
    TObjectOptionForm *FObjectOptionForm;
    // The text window while a text box is being edited, else null.
    Tftext *textWindow() const { return FText; }

    // Runs the adjustment dialog with all its pages on `picture`; true when the user
    // applied a page (the picture is changed then).
    bool AdjustPicture(QImage &picture);
    QStackedWidget *PageList;
    QWidget *pageTools, *pageCrop, *pageRedEye, *pageResize;
    QTabWidget *tabTools;
    ImageView *ImageEnView;
    QToolButton *btnUndo, *btnRedo, *btnASel, *btnAZoom, *btnSelNone;
    QLineEdit *eNewWidth, *eNewHeight;
    QCheckBox *chkAspectRatio;
    QComboBox *cbPresetSizes;
    QProgressBar *ProgressBar;
    QStatusBar *StatusBar;
    QLabel *StatusPanels[7];

Q_SIGNALS:
    // Loading has ended (also when the file could not be decoded).
    void pictureLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // imageeditform.cpp: the window's controls.
    void createActions();
    void createPages();
    QWidget *createRightColumn();
    void createStatusBar();
    void FillPresetSizes();

    // imageeditform_io.cpp: loading, the status bar, saving.
    void StartLoading();
    void ImageLoaded(const QImage &picture, const QString &description, int colorMapCount);
    void FillStatusBar(const QString &description, int colorMapCount);
    void UpdateZoomPanel(double percent);
    void actSaveCopyAsExecute();
    bool SaveToFile(const QString &path, const imaging::SaveOptions &options = {});
    void ShowMessage(const QString &text, bool error);

    // imageeditform_draw.cpp: the Draw tab, the object menu and the view's object events.
    void createDrawActions();
    QWidget *createDrawTab();
    bool isDrawTabActive() const;
    void DrawTabEntered(bool entered);
    void actDrawOptionExecute();
    void actDrawTextExecute();
    void actDrawBitmapExecute();
    void ImageEnViewNewObject();
    void ImageEnViewSelectionChange();
    void ImageEnViewTextEditStart();
    void ImageEnViewTextChange();
    void ImageEnViewTextEditEnd();
    void ImageEnViewContextPopup(const QPoint &globalPos);
    void actOCopyExecute();
    void actOCutExecute();
    void actOPasteExecute();
    void actODeleteExecute();
    void actOFrontExecute();
    void actOBackExecute();
    void actODublicateExecute();
    void MergeObjects();

    // imageeditform_edit.cpp: picture operations, undo, the pages.
    // Runs `op` on the picture (inside the selection when `selectedOnly`) as one undo
    // step; an exact `inverse` lets the step keep no pixels.
    void Apply(const QString &caption, const std::function<QImage(const QImage &)> &op,
               bool selectedOnly, const std::function<QImage(const QImage &)> &inverse = {});
    void SetPicture(const QImage &picture);
    void UpdateUndoRedo();
    void actUndoExecute();
    void actRedoExecute();
    void actRedEyeExecute();
    void actRemoveRedEyeExecute();
    void actCropExecute();
    void actDoCropExecute();
    void actResizeExecute();
    void actDoResizeExecute();
    void actDoneExecute();
    void RunAdjustDialog(const std::vector<AdjustPage> &pages, const QString &caption);
    void eNewWidthChange();
    void eNewHeightChange();
    void cbPresetSizesSelect(int index);
    void SelectCommand(QAction *action, ImageView::SelectionMode mode);
    void actSelInvertExecute();
    void btnSelNoneClick();
    void ZoomCommand(QAction *action);

    TFileEntry *FEntry = nullptr;
    QImage FPicture;
    imaging::PictureHistory FHistory{kUndoLimit};
    bool FLinkageGuard = false;
    bool FLoaded = false;
    bool FLoadStarted = false;
    QString FLoadedDescription;
    QAction *FLastSelection = nullptr;
    QAction *FLastZoom = nullptr;
    SaveNameProvider FSaveName;
    AdjustRunner FAdjustRunner;
    Tftext *FText = nullptr;
};

} // namespace lumenbox
