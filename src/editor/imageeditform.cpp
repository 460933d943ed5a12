// The editor window's controls: actions, the four pages, the right column and the
// status bar. What the controls do is in imageeditform_edit.cpp and _io.cpp.
#include "imageeditform.h"

#include "editorglyphs.h"
#include "ftext.h"
#include "objectoptionform.h"

#include "filters.h"
#include "imageops.h"
#include "selection.h"
#include "sizelinkage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumenbox {

namespace {

// The most recently constructed editor, returned by current(). The destructor clears it only while
// it still points at the editor being destroyed, so destroying an older editor after a newer one
// was built leaves the newer one in place.
TImageEditForm *g_current = nullptr;

} // namespace

TImageEditForm::TImageEditForm(QWidget *parent)
    : QDialog(parent)
{
    g_current = this;
    setWindowTitle(tr("Edit Image"));
    resize(715, 666);
    setMinimumSize(550, 550);
    FLinkageGuard = false;

    // The actions must exist before createPages and createRightColumn run, because every tool
    // button on the pages, the Draw tab and the right column is built from one of them.
    createActions();
    createDrawActions();
    auto *layout = new QVBoxLayout(this);
    createPages();
    layout->addWidget(PageList);

    auto *middle = new QHBoxLayout;
    ImageEnView = new ImageView(this);
    ImageEnView->setObjectName(QStringLiteral("ImageEnView"));
    ImageEnView->setCursor(Qt::CrossCursor);
    // Stretch 1 on the view and on the middle row gives the picture all spare height, since the
    // page strip above is capped at its preferred height.
    middle->addWidget(ImageEnView, 1);
    middle->addWidget(createRightColumn());
    layout->addLayout(middle, 1);

    auto *bottom = new QHBoxLayout;
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();
    bottom->addWidget(ProgressBar, 1);
    bottom->addStretch(1);
    auto *save = new QPushButton(this);
    auto *close = new QPushButton(this);
    // The buttons take their captions from the actions and only trigger them, so saving and
    // closing each have one handler whether started from a button or elsewhere.
    save->setText(actSaveCopyAs->text());
    close->setText(actClose->text());
    save->setObjectName(QStringLiteral("btnSave"));
    close->setObjectName(QStringLiteral("btnClose"));
    // QDialog push buttons are auto-default, so Enter pressed in a field such as the new width
    // would otherwise click Save; with this off, Enter clicks neither button.
    save->setAutoDefault(false);
    close->setAutoDefault(false);
    connect(save, &QPushButton::clicked, actSaveCopyAs, &QAction::trigger);
    connect(close, &QPushButton::clicked, actClose, &QAction::trigger);
    bottom->addWidget(save);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    createStatusBar();
    layout->addWidget(StatusBar);

    connect(ImageEnView, &ImageView::zoomChanged, this, &TImageEditForm::UpdateZoomPanel);
    // Changes to the pixel selection and to the objects both refresh the undo and redo controls.
    connect(ImageEnView, &ImageView::selectionChanged, this, &TImageEditForm::UpdateUndoRedo);
    connect(ImageEnView, &ImageView::objectsEdited, this, &TImageEditForm::UpdateUndoRedo);
    connect(ImageEnView, &ImageView::objectFinished, this, &TImageEditForm::ImageEnViewNewObject);
    connect(ImageEnView, &ImageView::objectSelectionChanged, this,
            &TImageEditForm::ImageEnViewSelectionChange);
    connect(ImageEnView, &ImageView::textEditingStarted, this,
            &TImageEditForm::ImageEnViewTextEditStart);
    // Cursor moves and key presses both lead to ImageEnViewTextChange, so the text window reloads
    // the formatting at the cursor after either.
    connect(ImageEnView, &ImageView::textCursorMoved, this, &TImageEditForm::ImageEnViewTextChange);
    connect(ImageEnView, &ImageView::textKeyDown, this, &TImageEditForm::ImageEnViewTextChange);
    connect(ImageEnView, &ImageView::textEditingEnded, this,
            &TImageEditForm::ImageEnViewTextEditEnd);
    connect(ImageEnView, &ImageView::contextMenuRequested, this,
            &TImageEditForm::ImageEnViewContextPopup);
    // The object menu's shortcuts work where the picture has the focus.
    for (QAction *a :
         {actOCut, actOCopy, actOPaste, actODelete, actOFront, actOBack, actODublicate}) {
        // Qt::WidgetWithChildrenShortcut keeps Ctrl+X, Ctrl+C, Ctrl+V, Delete and Ctrl+D from
        // firing while the focus is in another control, such as the size fields, where those keys
        // keep their usual meaning.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ImageEnView->addAction(a);
    }
    // The style window lives as long as the editor, hidden until asked for.
    FObjectOptionForm = new TObjectOptionForm(this);
    FObjectOptionForm->hide();
    // currentChanged fires on every tab switch, so leaving the Draw tab also runs
    // DrawTabEntered(false) and hands the mouse back to zooming and scrolling.
    connect(tabTools, &QTabWidget::currentChanged, this,
            [this] { DrawTabEntered(isDrawTabActive()); });

    // Key preview: Esc closes the window whatever has the focus.
    qApp->installEventFilter(this);
    // Starts on the tools page with its first tab, Basic. The tab signal is already connected, but
    // index 0 is already current once the tabs are added, so this call does not run
    // DrawTabEntered.
    PageList->setCurrentWidget(pageTools);
    tabTools->setCurrentIndex(0);
    // Fills the presets, then sets the undo and redo controls from the still empty history.
    FillPresetSizes();
    UpdateUndoRedo();
}

TImageEditForm::~TImageEditForm()
{
    // Removed first, so no Escape key reaches eventFilter once this editor's teardown has begun.
    qApp->removeEventFilter(this);
    // The text window is a child of this dialog; deleting and nulling it here leaves textWindow()
    // returning null for the rest of the teardown.
    delete FText;
    FText = nullptr;
    if (g_current == this)
        g_current = nullptr;
}

TImageEditForm *TImageEditForm::current()
{
    return g_current;
}

void TImageEditForm::createActions()
{
    // Builds an action owned by the form and connects its trigger to a member function or a
    // lambda, with this as context so the connection ends with the form. An empty hint leaves the
    // tooltip unset.
    auto make = [this](const QString &text, const QString &hint, auto handler) {
        auto *action = new QAction(text, this);
        if (!hint.isEmpty())
            action->setToolTip(hint);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // The two Apply calls make two undo steps, white balance then gain and offset, each limited to
    // the selection and given no inverse, so each step keeps pixels for undo.
    actAutoFix = make(tr("Auto Fix"), QString(), [this] {
        Apply(QStringLiteral("WhiteBalance_AutoWhite"), imaging::autoWhiteBalance, true);
        Apply(QStringLiteral("AdjustGainOffset"), imaging::adjustGainOffset, true);
    });
    actRedEye = make(tr("Red Eye"), tr("Red Eye Fix"), &TImageEditForm::actRedEyeExecute);
    actCrop = make(tr("Crop"), QString(), &TImageEditForm::actCropExecute);
    actResize = make(tr("Resize"), QString(), &TImageEditForm::actResizeExecute);
    // Quarter turns, mirroring and the negative are exact moves of the pixels, undone
    // by their opposite.
    auto turn = [](double degrees) {
        return [degrees](const QImage &i) { return imaging::rotateImage(i, degrees); };
    };
    // Exactly one axis is flipped: mirror(true) passes (true, false) and mirror(false) passes
    // (false, true).
    auto mirror = [](bool horizontal) {
        return [horizontal](const QImage &i) {
            return imaging::mirrorImage(i, horizontal, !horizontal);
        };
    };
    // Rotations and flips run on the whole picture, never on the selection alone; a flip's inverse
    // is the same flip, and the inverse of Rotate 90 is turn(-90).
    actRotateLeft = make(tr("Rotate"), tr("Rotate counter-clockwise"), [this, turn] {
        Apply(QStringLiteral("Rotate 90"), turn(90), false, turn(-90));
    });
    actRotateRight = make(tr("Rotate"), tr("Rotate clockwise"), [this, turn] {
        Apply(QStringLiteral("Rotate -90"), turn(-90), false, turn(90));
    });
    actFlipH = make(tr("Flip"), tr("Mirror left to right"), [this, mirror] {
        Apply(QStringLiteral("Flip"), mirror(true), false, mirror(true));
    });
    actFlipV = make(tr("Flip"), tr("Mirror top to bottom"), [this, mirror] {
        Apply(QStringLiteral("Flip"), mirror(false), false, mirror(false));
    });
    actRotateLeft->setIcon(glyphIcon(Glyph::RotateLeft));
    actRotateRight->setIcon(glyphIcon(Glyph::RotateRight));
    actFlipH->setIcon(glyphIcon(Glyph::FlipHorizontal));
    actFlipV->setIcon(glyphIcon(Glyph::FlipVertical));
    actColor = make(tr("Color"), QString(), [this] { RunAdjustDialog(colorPages(), tr("Color")); });
    actEffEffects =
        make(tr("Effects"), QString(), [this] { RunAdjustDialog(effectPages(), tr("Effects")); });
    actEffGreyscale = make(tr("Greyscale"), QString(), [this] {
        Apply(QStringLiteral("ConvertToGray"), imaging::convertToGray, true);
    });
    // Applied to the selection only and given no inverse, so the undo step keeps pixels.
    actEffSepia = make(tr("Sepia"), tr("Sepia"), [this] {
        Apply(
            QStringLiteral("Colorize"),
            [](const QImage &i) { return imaging::colorize(i, 27, 21, 1.0); }, true);
    });
    // The negative is its own inverse, so this step needs no stored pixels.
    actEffNegative = make(tr("Negative"), tr("Inverts all colors of the selected region"), [this] {
        Apply(QStringLiteral("Negative"), imaging::negative, true, imaging::negative);
    });
    // Edge detection runs on the whole picture and is given no inverse.
    actEffEdge = make(tr("Edge"), tr("Edge Detect"), [this] {
        Apply(
            QStringLiteral("EdgeDetect"),
            [](const QImage &i) { return imaging::edgeDetectShenCastan(i, 0.99, 0.9, 7, true); },
            false);
    });
    actUndo = make(tr("Undo"), tr("Undo "), &TImageEditForm::actUndoExecute);
    actRedo = make(tr("Redo"), tr("Redo "), &TImageEditForm::actRedoExecute);
    actUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Because they are added to the dialog with the default window shortcut context, Ctrl+Z and
    // Ctrl+Shift+Z work wherever the focus is inside this window.
    addAction(actUndo);
    addAction(actRedo);
    // Done and Cancel share actDoneExecute, so Cancel on the resize page does exactly what Done
    // does on the crop and red-eye pages.
    actDone = make(tr("Done"), QString(), &TImageEditForm::actDoneExecute);
    actCancel = make(tr("Cancel"), QString(), &TImageEditForm::actDoneExecute);
    actSaveCopyAs = make(tr("Save..."), QString(), &TImageEditForm::actSaveCopyAsExecute);
    // Close ends the dialog with Rejected through QDialog::reject.
    actClose = make(tr("Close"), QString(), &QDialog::reject);
    actRemoveRedEye = make(tr("Remove"), QString(), &TImageEditForm::actRemoveRedEyeExecute);
    actDoCrop = make(tr("Crop"), QString(), &TImageEditForm::actDoCropExecute);
    actDoResize = make(tr("Resize"), QString(), &TImageEditForm::actDoResizeExecute);

    using Mode = ImageView::SelectionMode;
    const QIcon rectangleIcon = glyphIcon(Glyph::Rectangle);
    // This lambda captures by reference, which holds only while createActions runs; the connected
    // handler captures the action and the mode by value. Each action passes itself, so
    // SelectCommand knows which menu entry was chosen.
    auto selection = [&](const QString &text, const QIcon &icon, Mode mode) {
        auto *action = new QAction(icon, text, this);
        connect(action, &QAction::triggered, this,
                [this, action, mode] { SelectCommand(action, mode); });
        return action;
    };
    actSelRectangle = selection(tr("Rectangle"), rectangleIcon, Mode::Rectangle);
    actSelPolygon = selection(tr("Polygon"), glyphIcon(Glyph::Polygon), Mode::Polygon);
    actSelCircle = selection(tr("Circle"), glyphIcon(Glyph::Circle), Mode::Circle);
    // Lasso and Magic wand show the rectangle's icon.
    actSelLasso = selection(tr("Lasso"), rectangleIcon, Mode::Lasso);
    actSelMagicWand = selection(tr("Magic wand"), rectangleIcon, Mode::MagicWand);
    actSelInvert = make(tr("Invert"), QString(), &TImageEditForm::actSelInvertExecute);

    // Like the selection entries, each zoom action passes itself to ZoomCommand.
    auto zoom = [&](const QString &text) {
        auto *action = new QAction(text, this);
        connect(action, &QAction::triggered, this, [this, action] { ZoomCommand(action); });
        return action;
    };
    actZoomFit = zoom(tr("Fit"));
    actZoom50 = zoom(tr("50%"));
    actZoom100 = zoom(tr("100%"));
    actZoom200 = zoom(tr("200%"));
    actZoomSelection = zoom(tr("Selection "));
}

void TImageEditForm::createPages()
{
    PageList = new QStackedWidget(this);
    // A Maximum vertical policy keeps the page strip at its preferred height, so the picture below
    // gets the room.
    PageList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    pageTools = new QWidget(PageList);
    auto *toolsLayout = new QVBoxLayout(pageTools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    tabTools = new QTabWidget(pageTools);
    // Each tab is a row of tool buttons in the given order, pushed to the left by the closing
    // stretch.
    auto tab = [this](const QString &name, std::initializer_list<QAction *> actions) {
        auto *page = new QWidget(tabTools);
        auto *row = new QHBoxLayout(page);
        for (QAction *a : actions)
            row->addWidget(toolButton(a, page));
        row->addStretch(1);
        tabTools->addTab(page, name);
    };
    tab(tr("Basic"), {actAutoFix, actRedEye, actCrop, actResize, actRotateLeft, actRotateRight,
                      actFlipH, actFlipV, actColor});
    // The Draw tab sits at index 1, between Basic and Effects; isDrawTabActive compares the
    // widget, not the index.
    tabTools->addTab(createDrawTab(), tr("Draw"));
    tab(tr("Effects"), {actEffEffects, actEffGreyscale, actEffSepia, actEffNegative, actEffEdge});
    toolsLayout->addWidget(tabTools);
    PageList->addWidget(pageTools);

    // The crop and red-eye pages have an instruction on the left and their buttons on the right,
    // after the stretch.
    auto page = [this](const QString &text, std::initializer_list<QAction *> actions) {
        auto *widget = new QWidget(PageList);
        auto *row = new QHBoxLayout(widget);
        row->addWidget(new QLabel(text, widget));
        row->addStretch(1);
        for (QAction *a : actions)
            row->addWidget(toolButton(a, widget));
        PageList->addWidget(widget);
        return widget;
    };
    pageCrop =
        page(tr("Please do select an area to crop with your mouse first!"), {actDoCrop, actDone});
    pageRedEye = page(tr("Please select an eye"), {actRemoveRedEye, actDone});

    pageResize = new QWidget(PageList);
    auto *resize = new QHBoxLayout(pageResize);
    eNewWidth = new QLineEdit(pageResize);
    eNewHeight = new QLineEdit(pageResize);
    // QIntValidator accepts only digits from 0 to 1,000,000, but it still lets a field be empty or
    // partly typed, so textChanged can bring empty text.
    for (QLineEdit *e : {eNewWidth, eNewHeight}) {
        e->setValidator(new QIntValidator(0, 1'000'000, e));
        e->setMaximumWidth(80);
    }
    chkAspectRatio = new QCheckBox(tr("Aspect ratio"), pageResize);
    chkAspectRatio->setChecked(true);
    cbPresetSizes = new QComboBox(pageResize);
    // The placeholder shows only while no entry is current, which FillPresetSizes sets with index
    // -1.
    cbPresetSizes->setPlaceholderText(tr("Preset Sizes:"));
    resize->addWidget(new QLabel(tr("New Size:"), pageResize));
    resize->addWidget(eNewWidth);
    resize->addWidget(new QLabel(QStringLiteral("x"), pageResize));
    resize->addWidget(eNewHeight);
    resize->addWidget(chkAspectRatio);
    resize->addWidget(cbPresetSizes);
    resize->addStretch(1);
    resize->addWidget(toolButton(actDoResize, pageResize));
    resize->addWidget(toolButton(actCancel, pageResize));
    PageList->addWidget(pageResize);
    // textChanged fires for programmatic setText as well as for typing, while activated fires only
    // for a choice the user makes, not for setCurrentIndex.
    connect(eNewWidth, &QLineEdit::textChanged, this, &TImageEditForm::eNewWidthChange);
    connect(eNewHeight, &QLineEdit::textChanged, this, &TImageEditForm::eNewHeightChange);
    connect(cbPresetSizes, &QComboBox::activated, this, &TImageEditForm::cbPresetSizesSelect);
}

QWidget *TImageEditForm::createRightColumn()
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    btnUndo = toolButton(actUndo, column);
    btnRedo = toolButton(actRedo, column);

    btnASel = new QToolButton(column);
    // The main part of the split button repeats the last chosen selection tool, starting with
    // Rectangle; the arrow opens the menu. FLastSelection must be set before a click can reach the
    // lambda below.
    btnASel->setPopupMode(QToolButton::MenuButtonPopup);
    auto *selMenu = new QMenu(btnASel);
    selMenu->addActions(
        {actSelRectangle, actSelPolygon, actSelCircle, actSelLasso, actSelMagicWand});
    selMenu->addSeparator();
    selMenu->addAction(actSelInvert);
    btnASel->setMenu(selMenu);
    FLastSelection = actSelRectangle;
    btnASel->setIcon(actSelRectangle->icon());
    connect(btnASel, &QToolButton::clicked, this, [this] { FLastSelection->trigger(); });

    btnAZoom = new QToolButton(column);
    btnAZoom->setPopupMode(QToolButton::MenuButtonPopup);
    auto *zoomMenu = new QMenu(btnAZoom);
    zoomMenu->addAction(actZoomFit);
    zoomMenu->addSeparator();
    zoomMenu->addActions({actZoom50, actZoom100, actZoom200});
    zoomMenu->addSeparator();
    zoomMenu->addAction(actZoomSelection);
    btnAZoom->setMenu(zoomMenu);
    btnAZoom->setIcon(glyphIcon(Glyph::Zoom));
    // The zoom button repeats FLastZoom in the same way, starting at 100%.
    FLastZoom = actZoom100;
    connect(btnAZoom, &QToolButton::clicked, this, [this] { FLastZoom->trigger(); });

    btnSelNone = new QToolButton(column);
    btnSelNone->setText(tr("None"));
    btnSelNone->setToolTip(tr("Zoom and scroll only"));
    connect(btnSelNone, &QToolButton::clicked, this, &TImageEditForm::btnSelNoneClick);

    for (QToolButton *b : {btnUndo, btnRedo, btnASel, btnAZoom, btnSelNone}) {
        b->setMinimumWidth(56);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    return column;
}

void TImageEditForm::createStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    // The panels take their widths where the window has room; a narrower window
    // shrinks them in proportion, each cutting its own text rather than overlapping
    // the next.
    for (int i = 0; i < 7; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        // Ignored lets a label shrink below its text, the maximum caps it at its width, and the
        // stretch factor equals that width. The widths sum to 870, so a bar with about 435 pixels
        // gives each panel about half: 50, 100, 55, 55, 55, 95 and 25.
        StatusPanels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        StatusPanels[i]->setMaximumWidth(kPanelWidths[i]);
        StatusBar->addWidget(StatusPanels[i], kPanelWidths[i]);
    }
}

void TImageEditForm::FillPresetSizes()
{
    // Clearing first lets a repeated call refill the list without duplicates; index -1 then leaves
    // no preset chosen.
    cbPresetSizes->clear();
    for (const editor::SizePreset &preset : editor::kSizePresets)
        cbPresetSizes->addItem(QString::fromUtf8(preset.text));
    cbPresetSizes->setCurrentIndex(-1);
}

void TImageEditForm::setSaveNameProvider(SaveNameProvider provider)
{
    FSaveName = std::move(provider);
}

void TImageEditForm::setAdjustRunner(AdjustRunner runner)
{
    FAdjustRunner = std::move(runner);
}

bool TImageEditForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only Escape presses are handled; every other event goes on to QDialog::eventFilter
    // unchanged.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // The cast drops receivers that are not widgets, such as a QWindow, which also pass
        // through an application filter.
        auto *widget = qobject_cast<QWidget *>(watched);
        // isAncestorOf stops at window borders, so Escape in the style window, the text window or
        // an open menu is not caught here; the visibility check keeps a hidden editor from
        // rejecting.
        if (widget && (widget == this || isAncestorOf(widget)) && isVisible()) {
            // Returning true consumes the key, so the focused control never sees this Escape.
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumenbox
