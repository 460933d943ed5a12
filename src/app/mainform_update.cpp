// The main window's part of the program update check.
#include "mainform.h"

#include "fileutils.h"
#include "programupdate.h"
#include "programupdatecheck.h"
#include "programupdater.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace lumenbox {

void TMainForm::createUpdater()
{
    FUpdater = new ProgramUpdateCheck(this);
    const QString folder = ProgramFolder();
    FUpdater->configure(ProgramUpdateCheck::serverAddress(),
                        FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d")), folder,
                        CanReplaceProgramFiles(folder, QCoreApplication::applicationDirPath()));
    connect(FUpdater, &ProgramUpdateCheck::upgradeEnd, this, &TMainForm::upgradeFinished);
}

void TMainForm::StartAutomaticUpdateCheck()
{
    FUpdater->start(false);
}

void TMainForm::OnUpgradeEnd(bool &RestartImediately)
{
    const QString error = FinishUpgrade(ProgramFolder());
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Lumenbox"),
                             tr("The update could not be installed: %1").arg(error));
    RestartImediately = true;
}

void TMainForm::upgradeFinished()
{
    bool RestartImediately = false;
    OnUpgradeEnd(RestartImediately);
    // The collection is not thrown away for the restart: the save question comes first,
    // and without an answer the new version starts next time.
    if (!RestartImediately || !AskSaveChanges())
        return;
    StopUpload();
    Q_EMIT restartRequested();
}

} // namespace lumenbox
