// The album dialog: its window, the template list and the settings page.
#include "albumform.h"

#include "albumsettings.h"
#include "fileentry.h"
#include "fileutils.h"
#include "htmleventhandlers.h"
#include "htmlviewer.h"
#include "resizepresets.h"
#include "settingsstore.h"
#include "templatemaker.h"
#include "templatemanager.h"
#include "textutils.h"
#include "uploadservices.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumenbox {

namespace {

// Serves both as the dialog's object name and as the ini group under which the geometry is stored,
// as "AlbumForm/Geometry".
const QString kFormName = QStringLiteral("AlbumForm");
constexpr int kMinimumSide = 400;
// The preview label's fixed side. The name label and the description box together are sized to
// fill the same height.
constexpr int kPreviewSide = 105;
// The version column keeps this fixed width, and the name column stretches to take the rest.
constexpr int kVersionColumnWidth = 75;
// A template's preview picture comes with a downloaded template: it is read only up
// to this size, so a forged header cannot make us allocate gigabytes.
constexpr int kPreviewAllocationMb = 64;
// The thumbnail presets. A stored size that isn't among them is appended when the choices are
// restored.
const char *const kThumbnailSizes[] = {"50x50",   "90x90",   "100x100", "124x124",
                                       "160x160", "180x180", "240x240"};
// JPG comes first because index 0 is the fallback when a stored format isn't found.
const char *const kFormats[] = {"JPG", "GIF", "PNG"};

// One of the main window's toolbar pictures; none when the program folder lacks it.
QIcon toolbarIcon(const char *name)
{
    QIcon icon;
    // The plain and the "@2x" file go into one icon so Qt can pick one by the screen's pixel
    // ratio. ProgramFolder() is joined without a separator, so its result must end with one.
    for (const char *scale : {"", "@2x"}) {
        const QString path = ProgramFolder() + QStringLiteral("data/images/%1ImageOut%2.gif")
                                                   .arg(QLatin1String(name), QLatin1String(scale));
        if (QFileInfo::exists(path))
            icon.addFile(path);
    }
    return icon;
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// buildWindow must run before FormCreate. FormCreate binds the event handlers to HTMLSettings and
// hides buttons that only buildWindow creates.
TAlbumForm::TAlbumForm(QWidget *parent)
    : QDialog(parent)
    , IniFile(ProgramFolder() + QStringLiteral("lumenbox.ini"))
{
    setObjectName(kFormName);
    setWindowTitle(tr("Album Settings"));
    setMinimumSize(kMinimumSide, kMinimumSide);
    resize(560, 540);
    buildWindow();
    FormCreate();
}

TAlbumForm::~TAlbumForm() = default; // FormDestroy: the members free themselves

void TAlbumForm::buildWindow()
{
    tbTop = new QWidget(this);
    tbTop->setObjectName(QStringLiteral("tbTop"));
    // Without auto fill the white Window colour of the palette wouldn't be painted behind the
    // toolbar.
    tbTop->setAutoFillBackground(true);
    QPalette white = tbTop->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    white.setColor(QPalette::ButtonText, Qt::black);
    tbTop->setPalette(white);
    auto *toolbar = new QHBoxLayout(tbTop);
    toolbar->setContentsMargins(6, 4, 6, 4);
    // Each page button is checkable, but a click only calls its handler. showPage then sets every
    // button's checked state from the active page, so clicking the active button again leaves it
    // checked.
    auto button = [&](QToolButton *&b, const char *name, const QString &caption, const char *icon,
                      void (TAlbumForm::*handler)()) {
        b = new QToolButton(tbTop);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(toolbarIcon(icon));
        b->setIconSize(QSize(32, 32));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setMinimumWidth(64);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        toolbar->addWidget(b);
    };
    button(tbGeneral, "tbGeneral", tr("General"), "album", &TAlbumForm::tbGeneralClick);
    button(tbImages, "tbImages", tr("Images"), "add", &TAlbumForm::tbImagesClick);
    button(tbSkin, "tbSkin", tr("Skin"), "screen", &TAlbumForm::tbSkinClick);
    button(tbSkinSettings, "tbSkinSettings", tr("Settings"), "edit",
           &TAlbumForm::tbSkinSettingsClick);
    toolbar->addStretch(1);

    // Pages are added in the order general, images, skin, skin settings.
    pageList = new QStackedWidget(this);
    pageList->setObjectName(QStringLiteral("pageList"));
    spGeneral = buildGeneralPage();
    spImages = buildImagesPage();
    spSkin = buildSkinPage();
    spSkinSettings = new QWidget(pageList);
    spSkinSettings->setObjectName(QStringLiteral("spSkinSettings"));
    HTMLSettings = new HtmlViewer(spSkinSettings);
    HTMLSettings->setObjectName(QStringLiteral("HTMLSettings"));
    auto *settingsLayout = new QVBoxLayout(spSkinSettings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(HTMLSettings); // fills the page
    for (QWidget *page : {spGeneral, spImages, spSkin, spSkinSettings})
        pageList->addWidget(page);

    panelButtons = new QWidget(this);
    panelButtons->setObjectName(QStringLiteral("panelButtons"));
    btnCreate = new QPushButton(tr("&Make Album"), panelButtons);
    btnCreate->setObjectName(QStringLiteral("btnCreate"));
    btnCancel = new QPushButton(tr("&Cancel"), panelButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnView = new QPushButton(tr("&Preview"), panelButtons);
    btnView->setObjectName(QStringLiteral("btnView"));
    PBGenerate = new QProgressBar(panelButtons);
    PBGenerate->setObjectName(QStringLiteral("PBGenerate"));
    PBGenerate->setRange(0, 100);
    PBGenerate->setMinimumWidth(160);
    btnClose = new QPushButton(tr("&Close"), panelButtons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Push buttons in a QDialog are auto-default. Turning that off keeps Enter in a line edit from
    // pressing whichever button last had focus.
    for (QPushButton *b : {btnCreate, btnCancel, btnView, btnClose})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout(panelButtons);
    buttons->addWidget(btnCreate);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnView);
    buttons->addWidget(PBGenerate);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbTop);
    layout->addWidget(pageList, 1);
    layout->addWidget(panelButtons);

    // These connections come after all pages are built, because sbtnChooseDir, eOutput, eIOuput
    // and lbTemplateList are created by the build*Page calls above.
    connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnView, &QPushButton::clicked, this, [this] { btnViewClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(sbtnChooseDir, &QToolButton::clicked, this, [this] { sbtnChooseDirClick(); });
    connect(eOutput, &QLineEdit::textChanged, this, [this] { eOutputChange(); });
    connect(eIOuput, &QLineEdit::textChanged, this, [this] { eIOuputChange(); });
    connect(lbTemplateList, &QTreeWidget::itemSelectionChanged, this,
            [this] { lbTemplatesClick(); });
}

QWidget *TAlbumForm::buildGeneralPage()
{
    auto *page = new QWidget(pageList);
    page->setObjectName(QStringLiteral("spGeneral"));
    eAlbumTitle = new QLineEdit(page);
    eAlbumTitle->setObjectName(QStringLiteral("eAlbumTitle"));
    eOutput = new QLineEdit(page);
    eOutput->setObjectName(QStringLiteral("eOutput"));
    sbtnChooseDir = new QToolButton(page);
    sbtnChooseDir->setObjectName(QStringLiteral("sbtnChooseDir"));
    sbtnChooseDir->setText(QStringLiteral("..."));
    sbtnChooseDir->setToolTip(tr("Select Album folder"));

    GroupBoxImagesFolder = new QGroupBox(tr("Images Ouput"), page);
    GroupBoxImagesFolder->setObjectName(QStringLiteral("GroupBoxImagesFolder"));
    eIOuput = new QLineEdit(GroupBoxImagesFolder);
    eIOuput->setObjectName(QStringLiteral("eIOuput"));
    auto *imagesLayout = new QHBoxLayout(GroupBoxImagesFolder);
    imagesLayout->addWidget(new QLabel(tr("Output:"), GroupBoxImagesFolder));
    imagesLayout->addWidget(eIOuput, 1);

    // Row 3 takes the spare height so the fields stay at the top, and column 1 stretches so the
    // edit boxes widen with the window.
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->addWidget(new QLabel(tr("Title:"), page), 0, 0);
    grid->addWidget(eAlbumTitle, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Output:"), page), 1, 0);
    grid->addWidget(eOutput, 1, 1);
    grid->addWidget(sbtnChooseDir, 1, 2);
    grid->addWidget(GroupBoxImagesFolder, 2, 0, 1, 3);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget *TAlbumForm::buildImagesPage()
{
    auto *page = new QWidget(pageList);
    page->setObjectName(QStringLiteral("spImages"));

    auto *thumbs = new QGroupBox(tr("Thumbnails"), page);
    cbPresetThSizes = new QComboBox(thumbs);
    cbPresetThSizes->setObjectName(QStringLiteral("cbPresetThSizes"));
    // The user may type a size that isn't listed; with NoInsert, typed text is not added as a new
    // item.
    cbPresetThSizes->setEditable(true);
    cbPresetThSizes->setInsertPolicy(QComboBox::NoInsert);
    for (const char *size : kThumbnailSizes)
        cbPresetThSizes->addItem(QLatin1String(size));
    auto *thumbsLayout = new QHBoxLayout(thumbs);
    thumbsLayout->addWidget(new QLabel(tr("Size:"), thumbs));
    thumbsLayout->addWidget(cbPresetThSizes, 1);

    auto *resizing = new QGroupBox(tr("Automatic Resizing:"), page);
    // The resize presets are filled in FormShow, not here.
    cbPresetSizes = new QComboBox(resizing);
    cbPresetSizes->setObjectName(QStringLiteral("cbPresetSizes"));
    auto *resizingLayout = new QVBoxLayout(resizing);
    resizingLayout->addWidget(note(tr("Lumenbox can automatically resize large photoes for "
                                      "faster uploading."),
                                   resizing));
    resizingLayout->addWidget(cbPresetSizes);

    auto *format = new QGroupBox(tr("Image Format:"), page);
    cbStandartFormat = new QComboBox(format);
    cbStandartFormat->setObjectName(QStringLiteral("cbStandartFormat"));
    for (const char *f : kFormats)
        cbStandartFormat->addItem(QLatin1String(f));
    auto *formatLayout = new QVBoxLayout(format);
    formatLayout->addWidget(note(tr("Auto convert images with non-standart format ( like PSD, "
                                    "TIFF, etc ) to:"),
                                 format));
    formatLayout->addWidget(cbStandartFormat);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(thumbs);
    layout->addWidget(resizing);
    layout->addWidget(format);
    layout->addStretch(1);
    return page;
}

QWidget *TAlbumForm::buildSkinPage()
{
    auto *page = new QWidget(pageList);
    page->setObjectName(QStringLiteral("spSkin"));
    lblSkinName = new QLabel(page);
    lblSkinName->setObjectName(QStringLiteral("lblSkinName"));
    QFont bold = lblSkinName->font();
    bold.setBold(true);
    lblSkinName->setFont(bold);
    // Plain text, so a template's name is shown literally.
    lblSkinName->setTextFormat(Qt::PlainText);
    mDesc = new QTextEdit(page);
    mDesc->setObjectName(QStringLiteral("mDesc"));
    mDesc->setReadOnly(true);
    mDesc->setAcceptRichText(false); // a template's description is shown as written
    imgPreview = new QLabel(page);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setFixedSize(kPreviewSide, kPreviewSide);
    imgPreview->setAlignment(Qt::AlignCenter);

    lbTemplateList = new QTreeWidget(page);
    lbTemplateList->setObjectName(QStringLiteral("lbTemplateList"));
    lbTemplateList->setColumnCount(2);
    lbTemplateList->setHeaderLabels({tr("Name"), tr("ver.")});
    lbTemplateList->setRootIsDecorated(false);
    lbTemplateList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lbTemplateList->setSelectionMode(QAbstractItemView::SingleSelection);
    lbTemplateList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbTemplateList->header()->setStretchLastSection(false);
    lbTemplateList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lbTemplateList->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    lbTemplateList->header()->resizeSection(1, kVersionColumnWidth);
    lbTemplateList->header()->setSectionsClickable(false);
    // The selection stays visible while the focus is elsewhere.
    QPalette palette = lbTemplateList->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    lbTemplateList->setPalette(palette);

    auto *top = new QGridLayout;
    top->addWidget(lblSkinName, 0, 0);
    top->addWidget(mDesc, 1, 0);
    // The preview spans both rows in column 1, pinned to the top right beside the name and
    // description.
    top->addWidget(imgPreview, 0, 1, 2, 1, Qt::AlignTop | Qt::AlignRight);
    top->setColumnStretch(0, 1);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top);
    layout->addWidget(lbTemplateList, 1);
    // The description fills what is left of the preview's height. For example, a 17 px label and 6
    // px spacing give 105 - 17 - 6 = 82 px.
    mDesc->setFixedHeight(kPreviewSide - lblSkinName->sizeHint().height() - top->spacing());
    return page;
}

void TAlbumForm::FormCreate()
{
    // The handlers are owned by the form as Qt parent. They take each setting's value from
    // GetStoredParam by name.
    FHandlers = new TTHtmlEventHandlers(this);
    FHandlers->ValueSource = [this](const QString &name) { return GetStoredParam(name); };
    FHandlers->Bind(HTMLSettings);
    btnCancel->hide();
    // Set before UpdateControls, which reads it to choose which buttons show.
    FGenerating = false;
    FTemplates = std::make_unique<TTemplateManager>();
    FMaker = std::make_unique<TTemplateMaker>();
    PBGenerate->hide();
    UpdateControls();
}

void TAlbumForm::showEvent(QShowEvent *event)
{
    // Only the first show restores the geometry and fills the lists; later shows just pass on to
    // QDialog.
    if (!m_shown) {
        m_shown = true;
        restorePlacement();
        FormShow();
    }
    QDialog::showEvent(event);
}

void TAlbumForm::FormShow()
{
    // The dialog always opens on the General page.
    tbGeneralClick();
    FLocalCount = 0;
    // Counts the entries with no ImageUrl. For example, three entries of which one has a URL give
    // 2, and the Images page and folder group then show.
    for (const TFileEntry *entry : FFileList)
        FLocalCount += entry->ImageUrl.isEmpty() ? 1 : 0;

    {
        // With signals blocked, clearing and refilling doesn't fire itemSelectionChanged, and so
        // doesn't call lbTemplatesClick on a half-built list.
        const QSignalBlocker block(lbTemplateList);
        lbTemplateList->setSortingEnabled(false);
        lbTemplateList->clear();
        for (size_t i = 0; i < FTemplates->Templates.size(); ++i) {
            const TTemplate &t = *FTemplates->Templates[i];
            auto *row = new QTreeWidgetItem(lbTemplateList, {t.Name, t.Version});
            // The row keeps its index into the catalogue, so SelectedTemplate can find the
            // template after sorting has changed the row order.
            row->setData(0, Qt::UserRole, int(i));
        }
        // A stable sort: rows of one name keep the catalogue's order.
        lbTemplateList->setSortingEnabled(true);
        lbTemplateList->sortByColumn(0, Qt::AscendingOrder);
    }
    UpdateControls();
    tbImages->hide();
    // Cleared first so the presets aren't added twice.
    cbPresetSizes->clear();
    for (const ResizePreset &preset : kResizePresets)
        cbPresetSizes->addItem(QString::fromUtf8(preset.label));
    cbPresetSizes->setCurrentIndex(0);
    GroupBoxImagesFolder->setVisible(FLocalCount >= 1);
    tbImages->setVisible(FLocalCount >= 1);
    // The template is chosen before the stored choices are restored. The final UpdateControls then
    // enables Preview for the restored output folder.
    selectStoredTemplate();
    restoreStoredChoices();
    UpdateControls();
}

void TAlbumForm::selectStoredTemplate()
{
    const QSignalBlocker block(lbTemplateList);
    // The default is the first row in sorted order; it is null when there are no templates.
    QTreeWidgetItem *chosen = lbTemplateList->topLevelItem(0);
    // Without FAlbumSettings, a default-constructed AlbumSettings is used.
    const AlbumSettings stored =
        FAlbumSettings ? ReadAlbumSettings(*FAlbumSettings) : AlbumSettings();
    if (stored.hasName) {
        // With several rows of that name, the last one wins.
        for (int i = 0; i < lbTemplateList->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = lbTemplateList->topLevelItem(i);
            const int index = row->data(0, Qt::UserRole).toInt();
            // The name is compared on the catalogue entry found through the row's stored index.
            if (FTemplates->Templates[size_t(index)]->Name == stored.templateName)
                chosen = row;
        }
    }
    // Signals are blocked here, so selecting doesn't reach lbTemplatesClick; it is called
    // explicitly at the end to load the chosen template's details.
    lbTemplateList->clearSelection();
    if (chosen) {
        lbTemplateList->setCurrentItem(chosen);
        chosen->setSelected(true);
        lbTemplateList->scrollToItem(chosen);
    }
    lbTemplateList->viewport()->update();
    lbTemplatesClick();
}

void TAlbumForm::restoreStoredChoices()
{
    const AlbumSettings stored =
        FAlbumSettings ? ReadAlbumSettings(*FAlbumSettings) : AlbumSettings();
    eAlbumTitle->setText(tr("My Album")); // the title is not stored

    // The output folder falls back in turn: the stored value, then the ini option output_dir, then
    // "My Album" in the home folder.
    QString output = stored.hasOutput ? stored.output : QString();
    if (output.isEmpty())
        output = ReadOption(QStringLiteral("output_dir"));
    if (output.isEmpty())
        output = QDir::homePath() + QStringLiteral("/My Album/");
    eOutput->setText(output);

    // A negative row from ResizePresetRow falls back to the first preset through std::max.
    const int row = stored.hasResize ? ResizePresetRow(stored.resize) : 0;
    cbPresetSizes->setCurrentIndex(std::max(row, 0));

    // 90x90 is the default, and a stored thumbnail size overrides it.
    cbPresetThSizes->setCurrentIndex(cbPresetThSizes->findText(QStringLiteral("90x90")));
    if (stored.hasThumbnail) {
        // An unlisted stored size is appended and selected. For example, "200x200" becomes item 7
        // after the seven presets.
        int item = cbPresetThSizes->findText(stored.thumbnail, Qt::MatchExactly);
        if (item < 0) {
            cbPresetThSizes->addItem(stored.thumbnail);
            item = cbPresetThSizes->count() - 1;
        }
        cbPresetThSizes->setCurrentIndex(item);
    }

    // findText gives -1 for an unknown format, and std::max turns that into index 0, JPG.
    const int format =
        stored.hasFormat ? cbStandartFormat->findText(stored.format, Qt::MatchExactly) : -1;
    cbStandartFormat->setCurrentIndex(std::max(format, 0));

    QString images = stored.hasImagesFolder ? stored.imagesFolder : QString();
    // The images folder falls back from the stored value to the sanitized ini option
    // output_im_dir, and then to "images".
    if (images.isEmpty())
        images = SanitizeFileName(ReadOption(QStringLiteral("output_im_dir")));
    if (images.isEmpty())
        images = QStringLiteral("images");
    eIOuput->setText(images);
}

const TTemplate *TAlbumForm::SelectedTemplate() const
{
    // The list allows single selection only, so the first selected row is the only one.
    const QList<QTreeWidgetItem *> rows = lbTemplateList->selectedItems();
    if (rows.isEmpty())
        return nullptr;
    const int index = rows.first()->data(0, Qt::UserRole).toInt();
    // An index outside the catalogue yields no template instead of an out-of-range access.
    if (index < 0 || size_t(index) >= FTemplates->Templates.size())
        return nullptr;
    return FTemplates->Templates[size_t(index)].get();
}

void TAlbumForm::lbTemplatesClick()
{
    // With nothing selected, the skin panel keeps what it showed before, but the controls are
    // still updated.
    if (SelectedTemplate())
        loadTemplateSettings();
    UpdateControls();
}

void TAlbumForm::loadTemplateSettings()
{
    const TTemplate *t = SelectedTemplate();
    if (!t)
        return;
    lblSkinName->setText(t->Name);
    mDesc->setPlainText(t->Description);
    bool loaded = false;
    // The Settings button is hidden first and shown again only when a settings page actually
    // loads.
    tbSkinSettings->hide();
    // A template without a root gets no preview and falls through to "No settings".
    if (!t->Root) {
        imgPreview->hide();
    } else {
        const QString preview = t->PreviewPath();
        QImageReader reader(preview);
        // The limit is given in megabytes.
        reader.setAllocationLimit(kPreviewAllocationMb);
        // An empty preview path is never read and counts as no picture.
        const QImage picture = preview.isEmpty() ? QImage() : reader.read();
        if (picture.isNull()) {
            imgPreview->hide();
        } else {
            imgPreview->setPixmap(QPixmap::fromImage(
                picture.scaled(imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            imgPreview->show();
        }
        // A params node with a path attribute names an HTML file, resolved against the template.
        // Without a path, a page is built from the template and prefixed with the services' style
        // block, which is empty when FUploadServices is null. An empty page, an unresolved path or
        // a missing file all lead to "No settings".
        const XmlNode params = FindChild(t->Root, QStringLiteral("params"));
        if (params && params.hasAttribute(QStringLiteral("path"))) {
            const QString file = t->resolve(params.attribute(QStringLiteral("path")));
            if (!file.isEmpty() && QFileInfo(file).isFile()) {
                HTMLSettings->LoadFromFile(file);
                tbSkinSettings->show();
                loaded = true;
            }
        } else if (params) {
            const QString page =
                (FUploadServices ? FUploadServices->GetStylesBlock() : QString()) + t->ParamsPage();
            if (!page.isEmpty()) {
                HTMLSettings->LoadFromString(page);
                tbSkinSettings->show();
                loaded = true;
            }
        }
    }
    if (!loaded)
        HTMLSettings->LoadFromString(tr("No settings"));
    // The Settings page of a template without one is not left showing.
    if (!loaded && pageList->currentWidget() == spSkinSettings)
        showPage(spSkin);
}

// Every page change goes through here, so the page buttons' checked states and the HTML viewer's
// visibility follow the page.
void TAlbumForm::showPage(QWidget *page)
{
    pageList->setCurrentWidget(page);
    UpdateControls();
}

void TAlbumForm::tbGeneralClick()
{
    showPage(spGeneral);
}

void TAlbumForm::tbImagesClick()
{
    showPage(spImages);
}

void TAlbumForm::tbSkinClick()
{
    showPage(spSkin);
}

void TAlbumForm::tbSkinSettingsClick()
{
    showPage(spSkinSettings);
}

void TAlbumForm::UpdateControls()
{
    // While generating, Cancel and the progress bar show in place of Make Album and Preview, and
    // Close is disabled.
    btnCancel->setVisible(FGenerating);
    PBGenerate->setVisible(FGenerating);
    btnCreate->setVisible(!FGenerating);
    btnView->setVisible(!FGenerating);
    btnClose->setEnabled(!FGenerating);
    QWidget *active = pageList->currentWidget();
    tbGeneral->setChecked(active == spGeneral);
    tbImages->setChecked(active == spImages);
    tbSkin->setChecked(active == spSkin);
    tbSkinSettings->setChecked(active == spSkinSettings);
    HTMLSettings->setVisible(active == spSkinSettings);
    // Preview is enabled only when AlbumPreviewFile returns a path for the current output folder.
    btnView->setEnabled(!AlbumPreviewFile(eOutput->text()).isEmpty());
}

void TAlbumForm::restorePlacement()
{
    QSettings ini(IniFile, QSettings::IniFormat);
    const QByteArray geometry = ini.value(kFormName + QStringLiteral("/Geometry")).toByteArray();
    // When nothing is stored or the stored geometry is rejected, the dialog is centred on its
    // owner's top-level window. Without an owner it stays where Qt places it.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        if (QWidget *owner = parentWidget())
            move(owner->window()->geometry().center() - rect().center());
    }
}

void TAlbumForm::savePlacement()
{
    QSettings ini(IniFile, QSettings::IniFormat);
    ini.setValue(kFormName + QStringLiteral("/Geometry"), saveGeometry());
    // Writes the ini file at once rather than when the QSettings object goes away.
    ini.sync();
}

} // namespace lumenbox
