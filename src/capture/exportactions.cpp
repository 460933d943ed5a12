/*
 * Implements "Send to Email" and "Open Container folder". SendToEmail builds one message through
 * TMAPIMail on the given transport and turns in-memory entries into JPEG files owned by the
 * attachment folder. OpenContainerFolder finds the folder from the path and asks the FileManager1
 * service over D-Bus to show the file. It falls back to starting xdg-open on the folder when the
 * file is missing, the bus is not connected or the call fails. The done callback reports which
 * method was used.
 */
#include "exportactions.h"

#include "fileentry.h"
#include "mailtransportfiles.h"
#include "mapimail.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace lumenbox {

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

bool startXdgOpen(const QString &program, const QString &folder)
{
    // The folder is absolute, so it cannot read as an option.
    return QProcess::startDetached(program, {folder});
}

} // namespace

void SendToEmail(const QList<TFileEntry *> &selected, MailTransport &transport,
                 MailAttachmentFolder &folder)
{
    if (selected.isEmpty())
        return;
    folder.Sweep();
    TMAPIMail mail(transport);
    mail.Subject = QStringLiteral("Images");
    // The list is walked back to front, so entries A, B and C are attached as C, B, A.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        TFileEntry *entry = *it;
        if (!entry->isInMemory())
            mail.Attachments.append(entry->Path);
        else
            mail.Attachments.append(folder.Adopt(entry->ExportTempJpeg()));
    }
    mail.EditDialog = true;
    mail.Send();
}

QString ContainerFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // In-memory entries carry kScreenshotPath, which names no folder. For example, "/a/b.png"
    // gives "/a", and "/b.png" gives "/".
    if (slash < 0 || path == TFileEntry::kScreenshotPath)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

void OpenContainerFolder(const QString &path, QObject *context, const QDBusConnection &bus,
                         std::function<void(FolderOpenMethod)> done, const QString &xdgOpen)
{
    auto finish = [done](FolderOpenMethod method) {
        if (done)
            done(method);
    };
    const QString folder = ContainerFolder(path);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return finish(FolderOpenMethod::None);
    // ShowItems is asked only for a file that exists on a connected bus. Otherwise xdg-open opens
    // just the folder.
    if (!QFileInfo::exists(path) || !bus.isConnected()) {
        return finish(startXdgOpen(xdgOpen, folder) ? FolderOpenMethod::XdgOpen
                                                    : FolderOpenMethod::None);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    // ShowItems gets a list with one fully encoded file URL, followed by an empty startup id.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a file manager that has to start first takes a moment.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, folder, finish, xdgOpen] {
                         // The watcher is a child of context, so if context is destroyed before
                         // the reply arrives, this lambda never runs and done is not called.
                         watcher->deleteLater();
                         if (!watcher->isError())
                             return finish(FolderOpenMethod::FileManager);
                         // A D-Bus error, such as no service answering, falls back to xdg-open on
                         // the folder.
                         finish(startXdgOpen(xdgOpen, folder) ? FolderOpenMethod::XdgOpen
                                                              : FolderOpenMethod::None);
                     });
}

} // namespace lumenbox
