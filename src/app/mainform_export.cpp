// The export actions: Send to Email, Save copy as.., Open Container folder.
#include "exportactions.h"
#include "mailtransport.h"
#include "mailtransportfiles.h"
#include "mainform.h"
#include "savecopy.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <tuple>

namespace lumenbox {

void TMainForm::actImageSendToExecute()
{
    const QList<TFileEntry *> selected = selectedEntries();
    if (selected.isEmpty())
        return;
    MailAttachmentFolder folder;
    XdgEmailTransport transport(&folder);
    SendToEmail(selected, transport, folder);
}

void TMainForm::actImageSaveAsExecute()
{
    const QList<TFileEntry *> selected = selectedEntries();
    if (selected.size() != 1 || selected.first()->Uploading)
        return;
    TFileEntry &entry = *selected.first();
    const auto transforms = std::tuple(entry.Rotate, entry.Flip, entry.Reverse);
    if (SaveCopyAs(entry, this) &&
        transforms != std::tuple(entry.Rotate, entry.Flip, entry.Reverse)) {
        // The copy replaced the picture's own file, turned: the list shows it anew.
        loadListPictures(entry);
        ThumbModel->refreshAll();
        ShowEntryInfo();
        FModified = true;
    }
}

void TMainForm::actOpenContainerFolderExecute()
{
    const QList<TFileEntry *> selected = selectedEntries();
    if (selected.size() != 1)
        return;
    OpenContainerFolder(selected.first()->Path, this,
                        m_fileManagerBus.value_or(QDBusConnection::sessionBus()));
}

} // namespace lumenbox
