/*
 * Keeps an owner-only folder for files handed to a mail program, where they wait until a later
 * Sweep deletes them by age. Adopt moves a file in under its own name, or under that name with a
 * random suffix when it is taken; CopyAs copies a file into a fresh subfolder of its own. Both
 * call ensure() first, so the folder exists and is closed to other users before anything lands in
 * it. Sweep only looks at the top-level entries and their modification times.
 */
#include "mailtransportfiles.h"

#include "error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace lumenbox {

namespace {

constexpr QFile::Permissions kOwnerOnlyFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

QString shortId()
{
    // Id128 gives 32 hex digits with no braces or dashes; the first 12 are enough to keep names
    // apart in one folder.
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

MailAttachmentFolder::MailAttachmentFolder(QString root)
    : m_root(std::move(root))
{
    // An empty root means the user's generic cache location, under lumenbox/mail.
    if (m_root.isEmpty())
        m_root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/lumenbox/mail");
}

void MailAttachmentFolder::ensure() const
{
    const QFileInfo info(m_root);
    // A symlink or a non-folder at the root is refused before mkpath. Permissions are set on every
    // call, so an existing folder is closed to others as well.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        throw Error(QStringLiteral("Cannot create folder %1").arg(m_root));
    if (!QDir().mkpath(m_root) || !QFile::setPermissions(m_root, kOwnerOnlyFolder))
        throw Error(QStringLiteral("Cannot create folder %1").arg(m_root));
}

QString MailAttachmentFolder::uniqueName(const QString &name) const
{
    const QFileInfo info(name);
    QString candidate = m_root + QLatin1Char('/') + name;
    // Loops until the name is free; a dangling symlink also counts as taken. For example,
    // "a.tar.gz" already present becomes "a.tar-<12 hex>.gz".
    while (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
        candidate = m_root + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') +
                    shortId() + QLatin1Char('.') + info.suffix();
    return candidate;
}

QString MailAttachmentFolder::Adopt(const QString &file)
{
    ensure();
    const QString target = uniqueName(QFileInfo(file).fileName());
    // Made owner-only before the move, and again after it, because a move across file systems
    // creates a new file.
    QFile::setPermissions(file, kOwnerOnlyFile);
    // A rename within one file system; a copy and a removal across two.
    if (!QFile::rename(file, target))
        throw Error(QStringLiteral("Cannot create file %1").arg(target));
    QFile::setPermissions(target, kOwnerOnlyFile);
    return target;
}

QString MailAttachmentFolder::CopyAs(const QString &source, const QString &name)
{
    ensure();
    // The name may come with folders, or be one itself: only its last part counts.
    QString fileName = QFileInfo(name).fileName();
    // A name ending in "/" has an empty last part; that, "." and ".." fall back to the source's
    // own name.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        fileName = QFileInfo(source).fileName();
    // The subfolder lets two copies share one name. A taken id makes mkdir fail, and that throws
    // with no retry.
    const QString folder = m_root + QLatin1Char('/') + shortId();
    if (!QDir().mkdir(folder) || !QFile::setPermissions(folder, kOwnerOnlyFolder))
        throw Error(QStringLiteral("Cannot create folder %1").arg(folder));
    const QString target = folder + QLatin1Char('/') + fileName;
    if (!QFile::copy(source, target)) {
        // Removes the half-made subfolder, so a failed copy leaves nothing behind for Sweep.
        QDir(folder).removeRecursively();
        throw Error(QStringLiteral("Cannot create file %1").arg(target));
    }
    QFile::setPermissions(target, kOwnerOnlyFile);
    return target;
}

void MailAttachmentFolder::Sweep(qint64 seconds)
{
    // With the default of 86400 seconds, anything last changed more than a day ago is removed.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-seconds);
    const QDir root(m_root);
    const QFileInfoList items = root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                   QDir::Hidden | QDir::System);
    for (const QFileInfo &item : items) {
        // For a CopyAs subfolder, its own modification time is when its file was added.
        if (item.lastModified().toUTC() >= limit)
            continue;
        if (item.isDir() && !item.isSymLink())
            QDir(item.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(item.absoluteFilePath());
    }
}

} // namespace lumenbox
