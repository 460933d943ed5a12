// The main window's life: recent projects, command line, second starts, tray, closing.
#include "mainform.h"

#include "fileutils.h"
#include "imagebutton.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace lumenbox {

namespace {

constexpr int kTrayFrames = 8;

} // namespace

QString TMainForm::IniFilePath()
{
    const QString path = ProgramFolder() + QStringLiteral("lumenbox.ini");
    const QFileInfo file(path);
    if (file.exists() ? file.isWritable() : QFileInfo(ProgramFolder()).isWritable())
        return path;
    // A read-only program folder: keep the placement and recent list with the user.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Zentrel/lumenbox.ini");
}

void TMainForm::readRecentProjects()
{
    QSettings ini(IniFilePath(), QSettings::IniFormat);
    FRecentProjects.clear();
    if (ini.childGroups().contains(QStringLiteral("Recent"))) {
        ini.beginGroup(QStringLiteral("Recent"));
        const int count = ini.value(QStringLiteral("Count")).toInt();
        for (int i = 0; i < count; ++i)
            FRecentProjects.append(ini.value(QStringLiteral("Item%1").arg(i)).toString());
        ini.endGroup();
    }
    // Missing files get no menu item but stay in the list.
    for (const QString &path : std::as_const(FRecentProjects)) {
        if (QFileInfo(path).isFile())
            insertRecentItem(path);
    }
}

void TMainForm::writeRecentProjects()
{
    QSettings ini(IniFilePath(), QSettings::IniFormat);
    ini.remove(QStringLiteral("Recent"));
    ini.beginGroup(QStringLiteral("Recent"));
    ini.setValue(QStringLiteral("Count"), int(FRecentProjects.size()));
    for (int i = 0; i < FRecentProjects.size(); ++i)
        ini.setValue(QStringLiteral("Item%1").arg(i), FRecentProjects.at(i));
    ini.endGroup();
    ini.sync();
}

void TMainForm::insertRecentItem(const QString &path)
{
    // Shown first: after "Clear" and the separator.
    const QList<QAction *> items = miOpenRecentAlbum->actions();
    auto *item = new QAction(path, miOpenRecentAlbum);
    connect(item, &QAction::triggered, this,
            [this, path] { guarded([this, path] { OpenRecentClick(path); }); });
    miOpenRecentAlbum->insertAction(items.value(2), item);
}

void TMainForm::addRecentProject(const QString &path)
{
    FRecentProjects.append(path);
    insertRecentItem(path);
}

void TMainForm::actOpenRecentClearExecute()
{
    const QList<QAction *> items = miOpenRecentAlbum->actions();
    for (int i = 2; i < items.size(); ++i) {
        miOpenRecentAlbum->removeAction(items.at(i));
        delete items.at(i);
    }
    FRecentProjects.clear();
}

void TMainForm::OpenRecentClick(const QString &path)
{
    if (AskSaveChanges()) {
        StopUpload();
        OpenFile(path);
    }
}

void TMainForm::ProcessCommandLine(const QStringList &arguments)
{
    if (m_bulkDepth > 0) {
        // A second start during a bulk add: its files follow when the add is over.
        m_deferredArguments.append(arguments);
        return;
    }
    // "--capture" (a desktop keyboard shortcut): the files first, then the capture.
    const CaptureRequest capture = CaptureRequest::parse(arguments);
    if (capture.requested && capture.error.isEmpty()) {
        if (!capture.remaining.isEmpty())
            ProcessCommandLine(capture.remaining);
        runCaptureRequest(capture);
        return;
    }
    auto isProject = [](const QFileInfo &info) {
        return info.exists() && !info.isDir() && info.suffix().toUpper() == QLatin1String("LBP");
    };
    QStringList images;
    for (const QString &argument : arguments) {
        const QFileInfo info(argument);
        if (info.isFile() && !isProject(info))
            images.append(argument);
    }
    bool uploadAsked = false;
    beginDecodeAhead(images);
    for (const QString &argument : arguments) {
        if (isProject(QFileInfo(argument)))
            OpenFile(argument);
        else
            AddFile(argument); // a missing path or a folder adds nothing
        if (argument == QLatin1String("/upload") || argument == QLatin1String("-u"))
            uploadAsked = true;
    }
    endDecodeAhead();
    SortList();
    RefreshControls();
    if (uploadAsked && !FProjectFileName.isEmpty() && QFileInfo(FProjectFileName).isFile())
        actUpload->trigger();
}

void TMainForm::StartWithArguments(const QStringList &arguments)
{
    guarded([&] { ProcessCommandLine(arguments); });
}

void TMainForm::OnInstanceArguments(const QStringList &arguments)
{
    guarded([&] { ProcessCommandLine(arguments); });
    RestoreFromTray();
}

bool TMainForm::trayAvailable() const
{
    if (m_trayOverride >= 0)
        return m_trayOverride == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::createTray()
{
    // The tray's pictures: picture 0 at rest, all of them in turn during an upload run.
    const QString images = ProgramFolder() + QStringLiteral("data/images/");
    for (int i = 0; i < kTrayFrames; ++i)
        m_trayFrames.append(QIcon(images + QStringLiteral("tray%1.png").arg(i)));
    TrayIcon = new QSystemTrayIcon(m_trayFrames.first(), this);
    TrayIcon->setToolTip(QStringLiteral("Lumenbox"));
    TrayIcon->setContextMenu(TrayMenu);
    QIcon windowIcon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        windowIcon.addFile(images + QStringLiteral("lumenbox-%1.png").arg(size));
    setWindowIcon(windowIcon);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    RestoreFromTray();
            });
}

void TMainForm::hideToTray()
{
    if (!trayAvailable()) {
        // No tray on this desktop: a hidden window could not be found again.
        showMinimized();
        return;
    }
    ThumbList->hideHint();
    TrayIcon->show();
    hide();
}

void TMainForm::RestoreFromTray()
{
    TrayIcon->hide();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable()
        && !m_closing) {
        // Minimising puts the program into the tray.
        TrayIcon->show();
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
    }
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    TrayIcon->hide();
    if (m_placed)
        return;
    m_placed = true;
    QSettings ini(IniFilePath(), QSettings::IniFormat);
    const QByteArray geometry = ini.value(QStringLiteral("MainForm/Geometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            resize(QSize(900, 680).boundedTo(available.size()).expandedTo(minimumSize()));
            move(available.center() - rect().center());
        }
    }
}

void TMainForm::storePlacement()
{
    QSettings ini(IniFilePath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("MainForm/Geometry"), saveGeometry());
    ini.sync();
}

void TMainForm::Exit()
{
    if (!AskSaveChanges())
        return;
    StopUpload();
    m_exiting = true;
    const bool closed = close();
    m_exiting = false;
    // Closing a window that is hidden to the tray ends no event loop by itself: the
    // program would go on without a window. Exit ends it, whatever the window shows.
    if (closed)
        QCoreApplication::exit(0);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_bulkDepth > 0) {
        // Adding is under way: it stops after the current file and the window stays.
        event->ignore();
        return;
    }
    if (!m_exiting && !FFileList.empty()) {
        event->ignore();
        hideToTray();
        return;
    }
    m_closing = true;
    storePlacement();
    ThumbList->hideHint();
    // Closing, whatever the path: every entry that is not being uploaded goes.
    ThumbList->setUpdatesEnabled(false);
    ThumbList->selectAll();
    RemoveSelected();
    ThumbList->setUpdatesEnabled(true);
    TrayIcon->hide();
    event->accept();
}

} // namespace lumenbox
