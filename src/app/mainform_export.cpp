// The export actions: Send to Email, Save copy as.., Open Container folder.
#include "exportactions.h"
#include "mailtransport.h"
#include "mailtransportfiles.h"
#include "mainform.h"
#include "savecopy.h"
#include "thumblistview.h"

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
    SaveCopyAs(*selected.first(), this);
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
