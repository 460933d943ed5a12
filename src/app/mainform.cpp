// Building the main window: actions, menus, toolbar, info panel, status bar, tray.
#include "mainform.h"

#include "decodeahead.h"
#include "error.h"
#include "fileutils.h"
#include "imagebutton.h"
#include "menuitemproxy.h"
#include "serviceupdate.h"
#include "settingsstore.h"
#include "thumblistmodel.h"
#include "thumblistview.h"
#include "uploader.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumenbox {

namespace {

// Creates an action owned by `owner`. Without a hint, the tooltip is the caption with its '&'
// removed ("Open &Recent Album" becomes "Open Recent Album") and the status tip stays empty. A
// shortcut is set only when one is given.
QAction *makeAction(QObject *owner, const QString &caption, const QString &hint,
                    const QKeySequence &shortcut = {})
{
    auto *action = new QAction(caption, owner);
    action->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
    action->setStatusTip(hint);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

// A sunken vertical line, 36 high, that separates groups of toolbar buttons.
QFrame *bevel(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(36);
    return line;
}

// The toolbar and the info panel paint their own colour instead of the window's.
void paintOwnBackground(QWidget *panel)
{
    // Without auto-fill, the Window colour set in the palette would not be painted behind the
    // panel.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf9));
    panel->setPalette(pal);
}

// A bold label, used as a heading above the info panel's fields.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Lumenbox"));
    setMinimumSize(520, 600);
    // The window itself takes no drops. Dropped files reach it through the list's pathsDropped
    // signal connected below.
    setAcceptDrops(false);

    // Actions come first because the menus, the toolbar buttons and the info panel all take them,
    // and sbSettings copies actServicesSettings' visibility.
    createActions();
    createMenus();
    readRecentProjects();
    createUpdater();
    // Window creation in its fixed order: pictures, collection, catalogue, display.
    createToolbar();
    // The catalogue is read before the notice below is built, since the notice is filled from
    // m_servicesError.
    loadCatalogue();

    auto *central = new QWidget(this);
    auto *rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(PanelTop);
    servicesNotice = new QLabel(central);
    servicesNotice->setWordWrap(true);
    servicesNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    servicesNotice->setStyleSheet(QStringLiteral(
        "QLabel { background: #fff4ce; color: #5c4400; border-bottom: 1px solid #e0c060;"
        " padding: 8px 12px; }"));
    servicesNotice->setObjectName(QStringLiteral("servicesNotice"));
    // The error text and folder are HTML-escaped because the notice is shown as rich text.
    if (!m_servicesError.isEmpty()) {
        servicesNotice->setText(
            tr("<b>The upload services could not be read.</b> %1<br>Images cannot be added "
               "until they can: reinstall Lumenbox, or put a working services.enc into %2 "
               "and start Lumenbox again.")
                .arg(m_servicesError.toHtmlEscaped(), ProgramFolder().toHtmlEscaped()));
    }
    // The notice is visible only when the catalogue failed.
    servicesNotice->setVisible(!m_servicesError.isEmpty());
    rows->addWidget(servicesNotice);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The model is created before the view and the delegate that are given it.
    ThumbModel = new ThumbListModel(this);
    ThumbList = new ThumbListView(central);
    ThumbList->setObjectName(QStringLiteral("ThumbList"));
    ThumbList->setThumbModel(ThumbModel);
    // The delegate looks up service icons through ServiceIcon each time it needs one, so icons
    // loaded later by LoadServiceIcons are used without replacing it.
    ThumbList->setItemDelegate(new ThumbCellDelegate(
        ThumbModel, [this](const QString &url) { return ServiceIcon(url); }, ThumbList));
    body->addWidget(ThumbList, 1);
    // createInfoPanel builds panelLeft, which sits to the right of the list.
    createInfoPanel();
    body->addWidget(panelLeft);
    rows->addLayout(body, 1);
    setCentralWidget(central);
    createStatusBar();
    createTray();
    createUploadRun();
    createCapture();

    connect(ThumbList, &ThumbListView::itemDragStarted, this, &TMainForm::ThumbListDragStart);
    // Drops are handled once the drag has finished, so a long add does not hold up
    // the program the files came from.
    connect(ThumbList, &ThumbListView::pathsDropped, this,
            [this](const QStringList &paths, int target, bool own) {
                // guarded turns an exception thrown while handling the drop into an error box,
                // instead of letting it leave the event loop; the other list and action handlers
                // are wrapped the same way.
                guarded([&] { ThumbListDrop(paths, target, own); });
            },
            Qt::QueuedConnection);
    connect(ThumbList, &ThumbListView::itemDragEnded, this, &TMainForm::ThumbListDragEnd,
            Qt::QueuedConnection);
    // FDragData records whether a drag is currently over the list.
    connect(ThumbList, &ThumbListView::dragEntered, this, [this] { FDragData = true; });
    connect(ThumbList, &ThumbListView::dragLeft, this, [this] { FDragData = false; });
    connect(ThumbList, &ThumbListView::listDoubleClicked, this,
            [this] { guarded([this] { ThumbListDblClick(); }); });
    connect(ThumbList, &ThumbListView::rightButtonReleased, this,
            &TMainForm::ThumbListContextPopup);
    connect(ThumbList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::ThumbListSelectionChanged);
    // Removals, resets and reorders change the selection without a selection signal
    // (or send it before the rows are gone).
    connect(ThumbModel, &ThumbListModel::listChanged, this, &TMainForm::ThumbListChanged);

    // The controls, the service box and its icons are filled only once every widget they touch
    // exists.
    RefreshControls();
    FillServiceBox();
    LoadServiceIcons();
    m_shownSelection = {0}; // an empty list, nothing selected: nothing to say yet
    // The status starts empty, or says that the upload services are missing.
    ShowStatus(m_servicesError.isEmpty() ? QString() : tr("Upload services unavailable"));
}

TMainForm::~TMainForm()
{
    // Teardown runs in a set order: recent projects are written, pending decodes dropped, workers
    // disconnected and then aborted, and the list model emptied before FFileList is cleared.
    writeRecentProjects();
    m_decodeStack.clear();
    // Uploads still running end without reporting to a window that is going away.
    for (TUploader *worker : m_workerEntries.keys())
        disconnect(worker, nullptr, this, nullptr);
    FUploadingThreads.AbortAll();
    ThumbModel->clear();
    FFileList.clear();
}

void TMainForm::createActions()
{
    actNewProject = makeAction(this, tr("&New Album"), tr("Create New Project"),
                               QKeySequence(Qt::CTRL | Qt::Key_N));
    actOpenProject = makeAction(this, tr("&Open Album..."), tr("Open an existing project"),
                                QKeySequence(Qt::CTRL | Qt::Key_O));
    actOpenRecentProject = makeAction(this, tr("Open &Recent Album"), QString());
    actOpenRecentClear = makeAction(this, tr("Clear"), QString());
    actSave = makeAction(this, tr("&Save Album..."), tr("Save Project"),
                         QKeySequence(Qt::CTRL | Qt::Key_S));
    actSaveAs = makeAction(this, tr("S&ave as Album..."), tr("Save Project as"),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    actExit = makeAction(this, tr("E&xit"), tr("Exit"));
    actAddImage = makeAction(this, tr("&Add Image..."), tr("Add Image"), QKeySequence(Qt::Key_F2));
    actAddDirectory = makeAction(this, tr("Add &Directory..."), tr("Add Images from Directory"),
                                 QKeySequence(Qt::Key_F3));
    actClipboardPaste = makeAction(this, tr("Paste from Clipboard"), tr("Paste from Clipboard"),
                                   QKeySequence(Qt::CTRL | Qt::Key_V));
    actRemoveImage = makeAction(this, tr("&Remove Image"), tr("Remove Image"),
                                QKeySequence(Qt::Key_Delete));
    actScreen = makeAction(this, tr("&Capture Screen"), tr("Capture Screen F12"),
                           QKeySequence(Qt::Key_F12));
    actScreenAcive = makeAction(this, tr("&Active window"), QString());
    actScreenObject = makeAction(this, tr("&Object"), QString());
    actScreenIcon = makeAction(this, tr("&Icon"), QString());
    actRotatecounterclockwise = makeAction(this, tr("&Rotate counter-clockwise"),
                                           tr("Rotate counter-clockwise"));
    actRotateclockwise = makeAction(this, tr("Rotate &clockwise"), tr("Rotate clockwise"));
    actImageSaveAs = makeAction(this, tr("Save copy as.."), QString());
    actImageSendTo = makeAction(this, tr("Send to Email"), QString());
    actEditImage = makeAction(this, tr("&Edit Image..."), tr("Edit Image"),
                              QKeySequence(Qt::Key_F4));
    actOpenContainerFolder = makeAction(this, tr("Open Container folder"), QString());
    actSelectAll = makeAction(this, tr("SelectAll"), QString(), QKeySequence(Qt::CTRL | Qt::Key_A));
    actUpload = makeAction(this, tr("&Upload Images"), tr("Upload Images"));
    actStopUpload = makeAction(this, tr("Stop upload"), QString());
    actAlbum = makeAction(this, tr("&Make Album..."), tr("Make Album..."));
    actServicesSettings = makeAction(this, tr("Se&rvices Settings..."), tr("Services Settings"));
    actUpdates = makeAction(this, tr("&Check for Updates..."), QString());
    actAbout = makeAction(this, tr("&About..."), tr("About"));
    // A plain action with no tooltip fallback or shortcut, used only from the tray menu.
    restoreAction = new QAction(tr("Restore"), this);

    // Without an update server (distribution packages) there is nothing to check.
    actUpdates->setVisible(!ServicesUpdateUrl().isEmpty());

    // Shortcuts work wherever the focus is in the window; text boxes keep the keys
    // they use themselves (Del, Ctrl+A, Ctrl+V).
    addActions({actNewProject, actOpenProject, actSave, actSaveAs, actAddImage, actAddDirectory,
                actRemoveImage, actSelectAll});

    // Wraps a member handler so that any exception it throws reaches guarded's error box. The
    // member pointer is captured by value for each connection.
    auto run = [this](QAction *action, void (TMainForm::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] {
            guarded([this, handler] { (this->*handler)(); });
        });
    };
    run(actNewProject, &TMainForm::actNewProjectExecute);
    run(actOpenProject, &TMainForm::actOpenProjectExecute);
    connect(actSave, &QAction::triggered, this, [this] { guarded([this] { actSaveExecute(); }); });
    connect(actSaveAs, &QAction::triggered, this,
            [this] { guarded([this] { actSaveAsExecute(); }); });
    run(actOpenRecentClear, &TMainForm::actOpenRecentClearExecute);
    run(actExit, &TMainForm::Exit);
    run(actAddImage, &TMainForm::actAddImageExecute);
    run(actAddDirectory, &TMainForm::actAddDirectoryExecute);
    run(actRemoveImage, &TMainForm::actRemoveImageExecute);
    run(actSelectAll, &TMainForm::actSelectAllExecute);
    run(actEditImage, &TMainForm::actEditImageExecute);
    run(actImageSendTo, &TMainForm::actImageSendToExecute);
    run(actImageSaveAs, &TMainForm::actImageSaveAsExecute);
    run(actOpenContainerFolder, &TMainForm::actOpenContainerFolderExecute);
    connect(actRotatecounterclockwise, &QAction::triggered, this,
            [this] { guarded([this] { rotateSelected(false); }); });
    connect(actRotateclockwise, &QAction::triggered, this,
            [this] { guarded([this] { rotateSelected(true); }); });
    // Restoring from the tray is connected directly, without guarded.
    connect(restoreAction, &QAction::triggered, this, &TMainForm::RestoreFromTray);
    connect(actServicesSettings, &QAction::triggered, this,
            [this] { guarded([this] { ShowServicesSettings(-1); }); });
    run(actUpdates, &TMainForm::actUpdatesExecute);
    run(actAbout, &TMainForm::actAboutExecute);
    run(actAlbum, &TMainForm::actAlbumExecute);

    // The Edit and Tools menus carry these proxies for five actions, while the toolbar and the
    // item menu use the actions themselves.
    menuEditImage = new MenuItemProxy(actEditImage, this);
    menuRotatecounterclockwise = new MenuItemProxy(actRotatecounterclockwise, this);
    menuRotateclockwise = new MenuItemProxy(actRotateclockwise, this);
    menuUpload = new MenuItemProxy(actUpload, this);
    menuAlbum = new MenuItemProxy(actAlbum, this);
}

void TMainForm::createMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(tr("&File"));
    file->addAction(actNewProject);
    file->addAction(actOpenProject);
    // The recent-albums submenu starts with Clear followed by a separator.
    miOpenRecentAlbum = new QMenu(actOpenRecentProject->text(), file);
    miOpenRecentAlbum->setObjectName(QStringLiteral("miOpenRecentAlbum"));
    miOpenRecentAlbum->addAction(actOpenRecentClear);
    miOpenRecentAlbum->addSeparator();
    file->addMenu(miOpenRecentAlbum);
    file->addSeparator();
    file->addAction(actSave);
    file->addAction(actSaveAs);
    file->addSeparator();
    file->addAction(actExit);

    QMenu *image = bar->addMenu(tr("&Image"));
    image->addAction(actAddImage);
    image->addAction(actAddDirectory);
    image->addAction(actClipboardPaste);
    image->addSeparator();
    image->addAction(actRemoveImage);
    image->addSeparator();
    image->addAction(actScreen);
    // menuCapture is a single menu, shown both under Image and in the tray menu.
    menuCapture = new QMenu(tr("Capture..."), image);
    menuCapture->addActions({actScreenAcive, actScreenObject, actScreenIcon});
    image->addMenu(menuCapture);

    QMenu *edit = bar->addMenu(tr("&Edit"));
    edit->addAction(menuRotatecounterclockwise);
    edit->addAction(menuRotateclockwise);
    edit->addSeparator();
    edit->addAction(actImageSaveAs);
    edit->addAction(actImageSendTo);
    edit->addSeparator();
    edit->addAction(menuEditImage);

    QMenu *tools = bar->addMenu(tr("&Tools"));
    tools->addAction(menuUpload);
    tools->addAction(menuAlbum);
    tools->addSeparator();
    tools->addAction(actServicesSettings);

    QMenu *help = bar->addMenu(tr("&Help"));
    help->addAction(actUpdates);
    help->addSeparator();
    help->addAction(actAbout);

    // The tray menu reuses the window's actions, so disabling or hiding one also affects its entry
    // here.
    TrayMenu = new QMenu(this);
    TrayMenu->addAction(restoreAction);
    TrayMenu->addAction(actScreen);
    TrayMenu->addMenu(menuCapture);
    TrayMenu->addSeparator();
    TrayMenu->addAction(actAbout);
    TrayMenu->addSeparator();
    TrayMenu->addAction(actExit);

    // Context menu for the list's items.
    ItemMenu = new QMenu(this);
    ItemMenu->addAction(actRotateclockwise);
    ItemMenu->addAction(actRotatecounterclockwise);
    ItemMenu->addAction(actEditImage);
    ItemMenu->addSeparator();
    ItemMenu->addAction(actImageSaveAs);
    ItemMenu->addAction(actImageSendTo);
    ItemMenu->addSeparator();
    ItemMenu->addAction(actOpenContainerFolder);
    ItemMenu->addSeparator();
    ItemMenu->addAction(actRemoveImage);

    // A menu with nothing to show yet is left out of the bar.
    for (QMenu *menu : {file, image, edit, tools, help, menuCapture}) {
        bool any = false;
        // Separators do not count, and a submenu counts through its menu action. The check is made
        // once, at construction.
        for (QAction *a : menu->actions())
            any = any || (!a->isSeparator() && a->isVisible());
        menu->menuAction()->setVisible(any);
    }
}

void TMainForm::createToolbar()
{
    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    // A height of 52 with 4-pixel top and bottom margins leaves 44 for the buttons and the 36-high
    // bevels.
    PanelTop->setFixedHeight(52);
    paintOwnBackground(PanelTop);
    auto *row = new QHBoxLayout(PanelTop);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    // Each button is bound to its action, so it follows that action's enabled state, tooltip and
    // visibility; nullptr leaves it unbound.
    auto button = [this](const char *name, QAction *action) {
        auto *b = new TImageButton(PanelTop);
        b->setObjectName(QLatin1String(name));
        if (action)
            b->setAction(action);
        return b;
    };
    IBAdd = button("IBAdd", actAddImage);
    IBRemove = button("IBRemove", actRemoveImage);
    IBScreen = button("IBScreen", actScreen);
    // IBScreenMore has no action, so its tooltip and visibility are set by hand, copying
    // actScreen's visibility at this moment.
    IBScreenMore = button("IBScreenMore", nullptr);
    IBScreenMore->setToolTip(tr("Capture..."));
    IBScreenMore->setVisible(actScreen->isVisible());
    IBRRight = button("IBRRight", actRotateclockwise);
    IBRLeft = button("IBRLeft", actRotatecounterclockwise);
    IBEditImage = button("IBEditImage", actEditImage);
    IBUpload = button("IBUpload", actUpload);
    IBAlbum = button("IBAlbum", actAlbum);
    IBExit = button("IBExit", actExit);

    // One column holds IBScreen with the right-aligned IBScreenMore beneath it.
    auto *screen = new QWidget(PanelTop);
    auto *screenLayout = new QVBoxLayout(screen);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->setSpacing(0);
    screenLayout->addWidget(IBScreen);
    screenLayout->addWidget(IBScreenMore, 0, Qt::AlignRight);
    screen->setVisible(actScreen->isVisible());

    row->addWidget(IBAdd);
    row->addWidget(IBRemove);
    row->addWidget(bevel(PanelTop));
    row->addWidget(screen);
    // PanelTop is not on screen yet, so isVisible would be false here; isVisibleTo only asks
    // whether the column was hidden. A bevel follows the capture column only when the column is
    // present.
    if (screen->isVisibleTo(PanelTop))
        row->addWidget(bevel(PanelTop));
    row->addWidget(IBRRight);
    row->addWidget(IBRLeft);
    row->addWidget(IBEditImage);
    // The bevel before the upload group appears only when at least one of its two buttons can
    // show.
    if (actUpload->isVisible() || actAlbum->isVisible())
        row->addWidget(bevel(PanelTop));
    row->addWidget(IBUpload);
    row->addWidget(IBAlbum);
    row->addStretch(1);
    row->addWidget(IBExit);

    // Pictures are loaded only after every button exists, since the loader walks all of them.
    LoadToolbarPictures();
}

bool TMainForm::LoadToolbarPictures()
{
    // Each name expands to three files under the program folder, for example
    // data/images/addImageOut.gif, addImageDis.gif and addImageOver.gif.
    const QString base = ProgramFolder() + QStringLiteral("data/images/");
    const std::pair<TImageButton *, const char *> buttons[] = {
        {IBAdd, "add"},       {IBRemove, "remove"}, {IBRRight, "rotateRight"},
        {IBRLeft, "rotateLeft"}, {IBEditImage, "edit"}, {IBUpload, "upload"},
        {IBAlbum, "album"},   {IBExit, "exit"},     {IBScreenMore, "more"},
        {IBScreen, "screen"}};
    for (const auto &[b, name] : buttons) {
        // The first button whose pictures fail hides the whole toolbar and stops the loop, leaving
        // later buttons without pictures. IBScreenMore alone may fail, and the loop goes on past
        // it.
        if (!b->loadPictures(base, QLatin1String(name)) && b != IBScreenMore) {
            // The menus and shortcuts still work without a toolbar.
            PanelTop->setVisible(false);
            return false;
        }
    }
    // Full success shows the toolbar again, so a later call can bring it back after a failure.
    PanelTop->setVisible(true);
    return true;
}

void TMainForm::createInfoPanel()
{
    panelLeft = new QWidget(this);
    panelLeft->setObjectName(QStringLiteral("panelLeft"));
    // The info panel keeps a fixed 205-pixel width beside the stretching list.
    panelLeft->setFixedWidth(205);
    paintOwnBackground(panelLeft);
    auto *column = new QVBoxLayout(panelLeft);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    // The top page shows either the single-image preview with its name and size, or the count
    // page. It starts on the count page, reading "No images".
    pageImageInfo = new QStackedWidget(panelLeft);
    pnlImageInfo = new QWidget(pageImageInfo);
    auto *imageInfo = new QVBoxLayout(pnlImageInfo);
    imageInfo->setContentsMargins(0, 0, 0, 0);
    imgPreview = new QLabel(pnlImageInfo);
    imgPreview->setFixedSize(100, 100);
    imgPreview->setAlignment(Qt::AlignCenter);
    lblImgFileName = new QLabel(pnlImageInfo);
    lblImgFileSize = new QLabel(pnlImageInfo);
    imageInfo->addWidget(imgPreview, 0, Qt::AlignHCenter);
    imageInfo->addWidget(lblImgFileName, 0, Qt::AlignHCenter);
    imageInfo->addWidget(lblImgFileSize, 0, Qt::AlignHCenter);
    pnlImagesList = new QWidget(pageImageInfo);
    auto *imagesList = new QVBoxLayout(pnlImagesList);
    lblImagesCount = new QLabel(tr("No images"), pnlImagesList);
    lblImagesCount->setAlignment(Qt::AlignCenter);
    imagesList->addWidget(lblImagesCount);
    pageImageInfo->addWidget(pnlImageInfo);
    pageImageInfo->addWidget(pnlImagesList);
    pageImageInfo->setCurrentWidget(pnlImagesList);
    pageImageInfo->setFixedHeight(140);
    column->addWidget(pageImageInfo);

    // The lower page switches between the item's fields, the upload progress and an empty page,
    // and starts empty.
    pageInfo = new QStackedWidget(panelLeft);
    pnlItemInfo = new QWidget(pageInfo);
    auto *item = new QVBoxLayout(pnlItemInfo);
    item->setContentsMargins(0, 0, 0, 0);
    item->setSpacing(3);
    eTitle = new QLineEdit(pnlItemInfo);
    eTitle->setObjectName(QStringLiteral("eTitle"));
    eTags = new QLineEdit(pnlItemInfo);
    eTags->setObjectName(QStringLiteral("eTags"));
    cbIconList = new QComboBox(pnlItemInfo);
    cbIconList->setObjectName(QStringLiteral("cbIconList"));
    cbIconList->setIconSize(QSize(16, 16));
    sbSettings = new QToolButton(pnlItemInfo);
    sbSettings->setText(QStringLiteral("…"));
    sbSettings->setToolTip(tr("Services Settings"));
    sbSettings->setObjectName(QStringLiteral("sbSettings"));
    sbSettings->setVisible(actServicesSettings->isVisible());
    connect(sbSettings, &QToolButton::clicked, this,
            [this] { guarded([this] { sbSettingsClick(); }); });
    eComments = new QPlainTextEdit(pnlItemInfo);
    eComments->setObjectName(QStringLiteral("eComments"));
    // Tab moves the focus on instead of inserting a tab into the comments.
    eComments->setTabChangesFocus(true);
    eImageUrl = new QLineEdit(pnlItemInfo);
    // The address boxes are read-only, so their text can be selected and copied but not edited.
    eImageUrl->setReadOnly(true);
    eThumbUrl = new QLineEdit(pnlItemInfo);
    eThumbUrl->setReadOnly(true);
    eDeleteUrl = new QLineEdit(pnlItemInfo);
    eDeleteUrl->setReadOnly(true);
    // Falls back to the text "Copy" when the icon theme has no edit-copy icon.
    auto copyButton = [this](QWidget *parent) {
        auto *b = new QToolButton(parent);
        b->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
        if (b->icon().isNull())
            b->setText(tr("Copy"));
        b->setToolTip(tr("Copy to Clipboard"));
        return b;
    };
    sbImageUrl = copyButton(pnlItemInfo);
    sbThumbUrl = copyButton(pnlItemInfo);
    sbDeleteUrl = copyButton(pnlItemInfo);
    // The error-details button starts hidden.
    sbImageError = new QPushButton(tr("Error details.."), pnlItemInfo);
    sbImageError->setToolTip(tr("Error deatils..."));
    sbImageError->setVisible(false);
    lblImageUrl = caption(tr("Image Url"), pnlItemInfo);
    lblThumbUrl = caption(tr("Thumb Url"), pnlItemInfo);
    // Shown only for hosts that give one: the address that deletes the upload.
    lblDeleteUrl = caption(tr("Delete Url"), pnlItemInfo);
    lblDeleteUrl->setToolTip(tr("Opening this address deletes the image from its host"));

    item->addWidget(caption(tr("Title"), pnlItemInfo));
    item->addWidget(eTitle);
    item->addWidget(caption(tr("Tags"), pnlItemInfo));
    item->addWidget(eTags);
    item->addWidget(caption(tr("Hosting"), pnlItemInfo));
    auto *service = new QHBoxLayout;
    service->addWidget(cbIconList, 1);
    service->addWidget(sbSettings);
    item->addLayout(service);
    item->addWidget(caption(tr("Comments"), pnlItemInfo));
    item->addWidget(eComments, 1);
    item->addWidget(lblImageUrl);
    auto *imageUrl = new QHBoxLayout;
    imageUrl->addWidget(eImageUrl, 1);
    imageUrl->addWidget(sbImageUrl);
    item->addLayout(imageUrl);
    item->addWidget(lblThumbUrl);
    auto *thumbUrl = new QHBoxLayout;
    thumbUrl->addWidget(eThumbUrl, 1);
    thumbUrl->addWidget(sbThumbUrl);
    item->addLayout(thumbUrl);
    item->addWidget(lblDeleteUrl);
    auto *deleteUrl = new QHBoxLayout;
    deleteUrl->addWidget(eDeleteUrl, 1);
    deleteUrl->addWidget(sbDeleteUrl);
    item->addLayout(deleteUrl);
    item->addWidget(sbImageError);
    // All three address rows start hidden: their captions, boxes and copy buttons.
    for (QWidget *w : {static_cast<QWidget *>(eImageUrl), static_cast<QWidget *>(eThumbUrl),
                       static_cast<QWidget *>(sbImageUrl), static_cast<QWidget *>(sbThumbUrl),
                       static_cast<QWidget *>(lblImageUrl), static_cast<QWidget *>(lblThumbUrl),
                       static_cast<QWidget *>(eDeleteUrl), static_cast<QWidget *>(sbDeleteUrl),
                       static_cast<QWidget *>(lblDeleteUrl)})
        w->setVisible(false);

    pnlUpload = new QWidget(pageInfo);
    auto *upload = new QVBoxLayout(pnlUpload);
    upload->addWidget(new QLabel(tr("Upload proggress:"), pnlUpload));
    totalUploadProgressBar = new QProgressBar(pnlUpload);
    upload->addWidget(totalUploadProgressBar);
    upload->addStretch(1);
    pnlItemInfoEmpty = new QWidget(pageInfo);
    pageInfo->addWidget(pnlItemInfo);
    pageInfo->addWidget(pnlUpload);
    pageInfo->addWidget(pnlItemInfoEmpty);
    pageInfo->setCurrentWidget(pnlItemInfoEmpty);
    column->addWidget(pageInfo, 1);

    // textChanged and currentIndexChanged also fire when the code itself fills these boxes, so
    // filling them reaches InfoChange too. Each call names the box that changed.
    connect(eTitle, &QLineEdit::textChanged, this, [this] { InfoChange(InfoBox::Title); });
    connect(eTags, &QLineEdit::textChanged, this, [this] { InfoChange(InfoBox::Tags); });
    connect(eComments, &QPlainTextEdit::textChanged, this,
            [this] { InfoChange(InfoBox::Comments); });
    connect(cbIconList, &QComboBox::currentIndexChanged, this,
            [this] { InfoChange(InfoBox::Service); });
    // Each copy button hands its own address box to copyToClipboard.
    connect(sbImageUrl, &QToolButton::clicked, this, [this] { copyToClipboard(eImageUrl); });
    connect(sbThumbUrl, &QToolButton::clicked, this, [this] { copyToClipboard(eThumbUrl); });
    connect(sbDeleteUrl, &QToolButton::clicked, this, [this] { copyToClipboard(eDeleteUrl); });
}

void TMainForm::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setSizeGripEnabled(true);
    // The status bar has three sections: a 400-wide message, a 100-wide holder whose 85-wide
    // progress bar plus its 15-pixel right margin fill it, and a 100-wide label.
    StatusPanel0 = new QLabel(bar);
    StatusPanel0->setFixedWidth(400);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    auto *panel1 = new QWidget(bar);
    panel1->setFixedWidth(100);
    auto *panel1Layout = new QHBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 15, 0);
    totalProgressBar = new QProgressBar(panel1);
    totalProgressBar->setTextVisible(false);
    totalProgressBar->setFixedHeight(14);
    totalProgressBar->setFixedWidth(100 - 15);
    panel1Layout->addWidget(totalProgressBar);
    StatusPanel2 = new QLabel(bar);
    StatusPanel2->setFixedWidth(100);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    bar->addWidget(StatusPanel0);
    bar->addWidget(panel1);
    bar->addWidget(StatusPanel2);
}

void TMainForm::loadCatalogue()
{
    // Any std::exception from building the services or reading their list leaves FUploadServices
    // null and keeps the message for the notice. The list itself is not used here.
    try {
        FUploadServices = std::make_unique<TUploadServices>();
        FUploadServices->ServicesList();
    } catch (const std::exception &e) {
        FUploadServices.reset();
        m_servicesError = QString::fromUtf8(e.what());
    }
}

void TMainForm::guarded(const std::function<void()> &handler)
{
    // Error is caught before std::exception so that its own message() is shown. Anything thrown
    // that is neither passes on to the caller.
    try {
        handler();
    } catch (const Error &e) {
        reportError(e.message());
    } catch (const std::exception &e) {
        reportError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::reportError(const QString &message)
{
    // A modal critical box over the main window; exec returns only once it is closed.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Lumenbox"), message, QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.exec();
}

QImage TMainForm::ServiceIcon(const QString &serviceUrl) const
{
    // A service URL with no loaded icon gives a null image.
    return m_serviceIcons.value(serviceUrl);
}

} // namespace lumenbox
