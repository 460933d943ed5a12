#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace lumenbox {

class MailAttachmentFolder;
class MailTransport;
class TFileEntry;

// "Send to Email": the selected entries, given in list order, go to the mail program
// as attachments of a message "Images", the last one first. Files on disk go as they
// are; in-memory pictures as JPEGs (ExportTempJpeg) kept in `folder`, which is swept
// of old ones first. The result of the send is not looked at; a failed logon throws.
void SendToEmail(const QList<TFileEntry *> &selected, MailTransport &transport,
                 MailAttachmentFolder &folder);

// The folder that holds an entry's file, without the trailing "/"; empty for an
// in-memory picture or a path without a folder.
QString ContainerFolder(const QString &path);

// How a container folder was opened.
enum class FolderOpenMethod { None, FileManager, XdgOpen };

// "Open Container folder": shows the file in the file manager, selected, where one
// offers org.freedesktop.FileManager1 on `bus`; otherwise opens its folder with
// `xdgOpen` (looked up on PATH). Returns at once; `done`, when given, is called on
// `context`'s thread with the method used. Nothing happens when the folder does not
// exist (done gets None).
void OpenContainerFolder(const QString &path, QObject *context,
                         const QDBusConnection &bus = QDBusConnection::sessionBus(),
                         std::function<void(FolderOpenMethod)> done = {},
                         const QString &xdgOpen = QStringLiteral("xdg-open"));

} // namespace lumenbox
