/*
 * Options dialog with the upload services listed in a tree on the left and the chosen service's
 * settings page in an HtmlViewer on the right. The first show fills the tree, picks FPreselect or
 * the first service and loads its page; choosing a row loads that service's page instead. FCurrent
 * points into the services list and keys every read and write of settings, and a submitted form
 * resets that service's settings and writes back each field, password fields to the secret store.
 * The default service is stored as an option and drawn bold red, and the window's geometry is kept
 * in lumenbox.ini.
 */
#include "ssettingsform.h"

#include "error.h"
#include "fileutils.h"
#include "htmleventhandlers.h"
#include "htmlviewer.h"
#include "settingspage.h"
#include "settingsstore.h"
#include "uploadservices.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumenbox {

namespace {

constexpr int kTreeWidth = 225;
constexpr int kBottomHeight = 50;
const QString kFormName = QStringLiteral("SSettingsForm");

} // namespace

TSSettingsForm::TSSettingsForm(TUploadServices *services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , FUploadServices(services)
    , IniFile(ProgramFolder() + QStringLiteral("lumenbox.ini"))
{
    setObjectName(kFormName);
    setWindowTitle(tr("Options"));
    setMinimumSize(500, 500);
    resize(690, 520);

    tvOptions = new QTreeWidget(this);
    tvOptions->setObjectName(QStringLiteral("tvOptions"));
    tvOptions->setFixedWidth(kTreeWidth);
    tvOptions->setHeaderHidden(true);
    tvOptions->setRootIsDecorated(false);
    tvOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvOptions->setIconSize(QSize(16, 16));

    HTMLSettings = new HtmlViewer(this);
    HTMLSettings->setObjectName(QStringLiteral("HTMLSettings"));

    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(kBottomHeight);
    BDefService = new QPushButton(tr("Default Service"), bottom);
    BDefService->setObjectName(QStringLiteral("BDefService"));
    BDefService->setFlat(true);
    BDefService->setAutoDefault(false);
    btnClose = new QPushButton(tr("&Close"), bottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->addWidget(BDefService);
    bottomLayout->addStretch();
    bottomLayout->addWidget(btnClose);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    m_status = new QLabel(StatusBar);
    StatusBar->addWidget(m_status, 1);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(tvOptions);
    middle->addWidget(HTMLSettings, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(middle, 1);
    layout->addWidget(bottom);
    layout->addWidget(StatusBar);

    // Both signals lead to tvOptionsClick, which returns early for the service already shown, so
    // one click that fires both loads the page once.
    connect(tvOptions, &QTreeWidget::itemClicked, this, [this] { tvOptionsClick(); });
    connect(tvOptions, &QTreeWidget::currentItemChanged, this, [this] { tvOptionsClick(); });
    connect(BDefService, &QPushButton::clicked, this, [this] { BDefServiceClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(HTMLSettings, &HtmlViewer::FormSubmit, this,
            [this](const QStringList &fields) { HTMLSettingsFormSubmit(fields); });
    FormCreate();
}

TSSettingsForm::~TSSettingsForm() = default;

void TSSettingsForm::FormCreate()
{
    // Page values are read from, and page commands written to, the settings of whichever service
    // FCurrent names at that moment.
    FHandlers = new TTHtmlEventHandlers(this);
    FHandlers->ValueSource = [this](const QString &name) { return ReadPageValue(name); };
    FHandlers->CommandSink = [this](const QString &command, const QString &arguments) {
        FlashCommand(command, arguments);
    };
    FHandlers->Bind(HTMLSettings);
    // FPreselect is reset here, so a preselection takes effect only if set after construction and
    // before the first show.
    FPreselect = -1;
    // Escape closes the dialog wherever the focus is, the page included.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { FormKeyPress(); });
}

void TSSettingsForm::showEvent(QShowEvent *event)
{
    // m_shown limits placement and filling to the first show; later shows keep the tree and page
    // as they were.
    if (!m_shown) {
        m_shown = true;
        restorePlacement();
        FormShow();
    }
    QDialog::showEvent(event);
}

void TSSettingsForm::FormShow()
{
    FDefaultService = ReadOption(QStringLiteral("default_service"));
    const QList<TServiceItem> *services =
        FUploadServices ? &FUploadServices->ServicesList() : nullptr;
    // Blocking signals stops clear() and setCurrentItem() from firing currentItemChanged and
    // loading pages while the tree is rebuilt.
    const QSignalBlocker block(tvOptions);
    tvOptions->clear();
    if (!services || services->isEmpty()) {
        // Nothing to set: say so rather than show an empty page.
        HTMLSettings->LoadFromString(
            QStringLiteral("<p>%1</p>").arg(tr("No upload services are available.")));
        BDefService->setEnabled(false);
        return;
    }
    for (int i = 0; i < services->size(); ++i) {
        const TServiceItem &service = services->at(i);
        auto *node = new QTreeWidgetItem(tvOptions, QStringList(service.DisplayName));
        // The row keeps its position in the services list, which tvOptionsClick, BDefServiceClick
        // and tvOptionsCustomDrawItem map back to a service.
        node->setData(0, Qt::UserRole, i);
        if (ServiceIcon)
            node->setIcon(0, QIcon(QPixmap::fromImage(ServiceIcon(service.Url))));
    }
    // Without a preselection the first service's page shows with no row selected, and Default
    // Service does nothing until a row is picked.
    tvOptions->setCurrentItem(nullptr);
    tvOptions->clearSelection();
    FCurrent = &services->first();
    if (FPreselect >= 0 && FPreselect < services->size()) {
        FCurrent = &services->at(FPreselect);
        tvOptions->setCurrentItem(tvOptions->topLevelItem(FPreselect));
    }
    setWindowTitle(FCurrent->DisplayName);
    tvOptionsCustomDrawItem();
    ShowServicePage(FCurrent);
}

void TSSettingsForm::ShowServicePage(const TServiceItem *service)
{
    FCurrent = service;
    QString page;
    try {
        // A page that cannot be produced empties the viewer and reports the error rather than
        // leaving the previous service's page shown.
        page = FUploadServices->GetSettingsPage(service->Url);
    } catch (const Error &e) {
        HTMLSettings->LoadFromString(QString());
        ReportPageError(this, e.message());
        return;
    }
    HTMLSettings->LoadFromString(page);
}

QString TSSettingsForm::ReadPageValue(const QString &name) const
{
    // With no current service every page value reads as empty.
    return FCurrent ? TUploadServices::ReadSetting(FCurrent->Url, name) : QString();
}

void TSSettingsForm::FlashCommand(const QString &command, const QString &arguments)
{
    // The command name becomes the setting name and its arguments the value.
    if (FCurrent)
        TUploadServices::WriteSetting(FCurrent->Url, command, arguments);
}

void TSSettingsForm::tvOptionsClick()
{
    QTreeWidgetItem *node = tvOptions->currentItem();
    // A current item need not be selected; both must hold before the row counts as chosen.
    if (!node || !node->isSelected() || !FUploadServices)
        return;
    const QList<TServiceItem> &services = FUploadServices->ServicesList();
    const int index = node->data(0, Qt::UserRole).toInt();
    // Comparing addresses with FCurrent skips reloading the page already shown; an index out of
    // range is ignored.
    if (index < 0 || index >= services.size() || &services.at(index) == FCurrent)
        return;
    setWindowTitle(services.at(index).DisplayName);
    ShowServicePage(&services.at(index));
}

void TSSettingsForm::HTMLSettingsFormSubmit(const QStringList &fields)
{
    if (!FCurrent)
        return;
    const QString url = FCurrent->Url;
    // Password fields of the page shown are secrets, kept in the secret store.
    const QStringList passwords = PasswordFieldNames(HTMLSettings->PageText());
    // A value the store cannot take is skipped; the save is still reported.
    try {
        // A failed reset is ignored and the fields are still written.
        TUploadServices::ResetSettings(url);
    } catch (const Error &) {
    }
    for (const QString &field : fields) {
        // Splits at the first '=', so "a=b=c" stores "b=c" under "a"; a field with no '=' is
        // skipped.
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = field.left(equals);
        const QString value = field.mid(equals + 1);
        try {
            if (passwords.contains(name))
                TUploadServices::WriteSecretSetting(url, name, value);
            else
                TUploadServices::WriteSetting(url, name, value);
        } catch (const Error &) {
        }
    }
    // Reported whether or not every write succeeded.
    m_status->setText(tr("Saved settings for %1").arg(url));
}

void TSSettingsForm::BDefServiceClick()
{
    QTreeWidgetItem *node = tvOptions->currentItem();
    if (!node || !node->isSelected() || !FUploadServices)
        return;
    const int index = node->data(0, Qt::UserRole).toInt();
    // value() gives a default item for an index out of range, so such a row stores an empty
    // address.
    FDefaultService = FUploadServices->ServicesList().value(index).Url;
    WriteOption(QStringLiteral("default_service"), FDefaultService);
    tvOptionsCustomDrawItem();
}

void TSSettingsForm::tvOptionsCustomDrawItem()
{
    if (!FUploadServices)
        return;
    const QList<TServiceItem> &services = FUploadServices->ServicesList();
    for (int i = 0; i < tvOptions->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = tvOptions->topLevelItem(i);
        // Every row is redrawn, so the previous default returns to the tree's font and text colour
        // when a new one is chosen.
        const bool isDefault =
            services.value(node->data(0, Qt::UserRole).toInt()).Url == FDefaultService;
        QFont font = tvOptions->font();
        font.setBold(isDefault);
        node->setFont(0, font);
        node->setForeground(0, isDefault ? QBrush(Qt::red) : tvOptions->palette().text());
    }
}

QString TSSettingsForm::StatusText() const
{
    return m_status->text();
}

void TSSettingsForm::keyPressEvent(QKeyEvent *event)
{
    // Escape that reaches the dialog itself closes it; the window shortcut from FormCreate covers
    // focus inside the page.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSSettingsForm::FormKeyPress()
{
    close();
}

void TSSettingsForm::done(int result)
{
    // done() runs for Close, Escape and the window's close button alike, so the placement is saved
    // however the dialog ends.
    savePlacement();
    QDialog::done(result);
}

void TSSettingsForm::restorePlacement()
{
    QSettings ini(IniFile, QSettings::IniFormat);
    const QByteArray geometry = ini.value(kFormName + QStringLiteral("/Geometry")).toByteArray();
    // Missing or unusable geometry falls back to centring on the owner's window; with no owner the
    // default position stays.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        if (QWidget *owner = parentWidget())
            move(owner->window()->geometry().center() - rect().center());
    }
}

void TSSettingsForm::savePlacement()
{
    QSettings ini(IniFile, QSettings::IniFormat);
    ini.setValue(kFormName + QStringLiteral("/Geometry"), saveGeometry());
    // sync() writes the file now instead of when the QSettings object goes away.
    ini.sync();
}

} // namespace lumenbox
