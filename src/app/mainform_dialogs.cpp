// The main window's dialogs: settings pages, services update, about box, album.
#include "mainform.h"
#include "programupdatecheck.h"

#include "aboutform.h"
#include "albumform.h"
#include "fileentry.h"
#include "serviceupdaterform.h"
#include "ssettingsform.h"
#include "uploadservices.h"

#include <QComboBox>

namespace lumenbox {

void TMainForm::ShowServicesSettings(int preselect)
{
    TSSettingsForm form(FUploadServices.get(), this);
    form.FPreselect = preselect;
    form.IniFile = IniFilePath();
    form.ServiceIcon = [this](const QString &url) { return ServiceIcon(url); };
    form.exec();
}

void TMainForm::sbSettingsClick()
{
    const QString url = cbIconList->currentData().toString();
    ShowServicesSettings(
        FUploadServices && !url.isEmpty() ? FUploadServices->ServicesListIndexByUrl(url) : -1);
}

void TMainForm::actUpdatesExecute()
{
    // The catalogue already read stays; uploads read the new file afresh.
    {
        TServiceUpdaterForm updater(this);
        updater.UpdateServices();
    }
    FUpdater->start(true);
}

void TMainForm::actAboutExecute()
{
    TAboutForm form(FUploadServices.get(), this);
    form.exec();
}

void TMainForm::actAlbumExecute()
{
    RenumberOrders();
    TAlbumForm form(this);
    form.FAlbumSettings = &FAlbumSettings;
    for (const auto &entry : FFileList)
        form.FFileList.append(entry.get());
    form.FUploadServices = FUploadServices.get();
    form.IniFile = IniFilePath();
    form.exec();
    // The album settings may have changed, however the dialog was closed.
    FModified = true;
}

} // namespace lumenbox
