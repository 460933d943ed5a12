/*
 * Drives the program updater for the window. start asks for the information file; onChecked then
 * decides whether to stay quiet, report the result or offer the new version. offerDownload asks
 * before downloading and shows a progress dialog with Cancel. The updater's signals are connected
 * once, in the constructor, and its progress, completion and failure signals update or delete the
 * dialog that offerDownload created. Every message also goes out through reported.
 */
#include "programupdatecheck.h"

#include "programupdater.h"
#include "serviceupdate.h"
#include "settingsstore.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QWidget>

namespace lumenbox {

const QString ProgramUpdateCheck::kDownloadPage =
    QStringLiteral("https://lumenbox.zentrel.com/download");

// Parented to the window and the parent of the updater, so both are destroyed with the window.
ProgramUpdateCheck::ProgramUpdateCheck(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_updater(new ProgramUpdater(this))
{
    connect(m_updater, &ProgramUpdater::checked, this,
            [this](ProgramUpdater::CheckResult result, const QString &message) {
                onChecked(int(result), message);
            });
    connect(m_updater, &ProgramUpdater::progress, this, [this](qint64 received, qint64 total) {
        if (!m_progress)
            return;
        // The dialog counts in KiB so that archives past 2 GiB would still fit an int.
        m_progress->setMaximum(total > 0 ? int(total / 1024) : 0);
        m_progress->setValue(int(received / 1024));
    });
    connect(m_updater, &ProgramUpdater::downloaded, this, [this] {
        // m_progress is a QPointer, so this does nothing when Cancel has already closed and
        // deleted the dialog.
        delete m_progress;
        Q_EMIT upgradeEnd();
    });
    connect(m_updater, &ProgramUpdater::failed, this, [this](const QString &message) {
        delete m_progress;
        inform(message, true);
    });
}

ProgramUpdateCheck::~ProgramUpdateCheck() = default;

QString ProgramUpdateCheck::serverAddress()
{
    return UpdateServerAddress(); // one option for the services file and the program
}

void ProgramUpdateCheck::configure(const QString &server, const QString &currentVersion,
                                   const QString &programFolder, bool canInstall)
{
    m_server = server;
    m_canInstall = canInstall;
    m_updater->setInfoFileUrl(ProgramUpdateInfoUrl(server));
    m_updater->setCurrentVersion(currentVersion);
    m_updater->setProgramFolder(programFolder);
}

bool ProgramUpdateCheck::busy() const
{
    return m_updater->busy();
}

void ProgramUpdateCheck::start(bool interactive)
{
    // A request while a check or download runs is ignored, so no second transfer starts.
    if (busy())
        return;
    m_interactive = interactive;
    // With no information address, an interactive check explains where new versions come from when
    // no server is set and warns about the address otherwise; an automatic check says nothing.
    if (m_updater->infoFileUrl().isEmpty()) {
        if (interactive)
            inform(
                m_server.isEmpty()
                    ? tr("Update checks are turned off. New versions of Lumenbox come from "
                         "your system's package manager or from %1.")
                          .arg(kDownloadPage)
                    : tr("The update server \"%1\" is not an http or https address.").arg(m_server),
                !m_server.isEmpty());
        return;
    }
    m_updater->check();
}

void ProgramUpdateCheck::onChecked(int result, const QString &message)
{
    switch (ProgramUpdater::CheckResult(result)) {
    case ProgramUpdater::CheckResult::Current:
        if (m_interactive)
            inform(tr("You have the latest version of Lumenbox (%1).")
                       .arg(m_updater->currentVersion()));
        return;
    case ProgramUpdater::CheckResult::Failed:
        if (m_interactive)
            inform(tr("Cannot check for a new version of Lumenbox: %1").arg(message), true);
        return;
    case ProgramUpdater::CheckResult::Newer:
        // A newer version is offered even when the check was automatic.
        offerDownload();
        return;
    }
}

void ProgramUpdateCheck::offerDownload()
{
    const ProgramUpdateInfo &info = m_updater->info();
    // The page named by the information file wins, and the fixed download page is used only when
    // it gives none.
    const QString where = info.page.isEmpty() ? kDownloadPage : info.page.toDisplayString();
    const QString news =
        tr("Lumenbox %1 is available; you have %2.").arg(info.version, m_updater->currentVersion());
    // Without permission to replace its own files, the program only shows the news and where to
    // get it, and asks nothing.
    if (!m_canInstall) {
        inform(news + QLatin1Char('\n') +
               tr("This copy cannot replace its own files. Get the new version from your "
                  "system's package manager or from %1.")
                   .arg(where));
        return;
    }
    const auto answer = QMessageBox::question(
        m_window, tr("Lumenbox"),
        news + QLatin1Char('\n') +
            tr("Download and install it now? Lumenbox restarts when it is installed."));
    if (answer != QMessageBox::Yes)
        return;
    // A minimum and maximum of 0 show a busy bar until the first progress report.
    m_progress = new QProgressDialog(tr("Downloading Lumenbox %1...").arg(info.version),
                                     tr("Cancel"), 0, 0, m_window);
    m_progress->setWindowTitle(tr("Lumenbox"));
    m_progress->setWindowModality(Qt::WindowModal);
    // Both are off so that reaching the maximum neither hides nor resets the dialog before the
    // download has been checked and reported.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // Closing deletes the dialog, which clears m_progress.
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    // Cancel stops the updater, which then reports nothing more for this download, and closes the
    // dialog.
    connect(m_progress, &QProgressDialog::canceled, m_updater, &ProgramUpdater::cancel);
    connect(m_progress, &QProgressDialog::canceled, m_progress, &QWidget::close);
    m_progress->show();
    m_updater->download();
}

void ProgramUpdateCheck::inform(const QString &text, bool warning)
{
    // Emitted before the modal box, so listeners get the text while the box is still open.
    Q_EMIT reported(text);
    if (warning)
        QMessageBox::warning(m_window, tr("Lumenbox"), text);
    else
        QMessageBox::information(m_window, tr("Lumenbox"), text);
}

} // namespace lumenbox
