/*
 * Finds the program's folders and provides small file helpers for the model. ProgramFolder decides
 * where data lives; when it falls back to the user's data folder, it fills that folder from
 * InstalledShareFolder through seedFolder. TempGuidFileName builds on ProgramFolder. The remaining
 * functions stand alone, and failures the caller must see are thrown as Error.
 */
#include "fileutils.h"

#include "error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include <sys/stat.h>

#ifndef LUMENBOX_SHARE_DIR
#define LUMENBOX_SHARE_DIR "/usr/local/share/lumenbox"
#endif
#ifndef LUMENBOX_VERSION
#define LUMENBOX_VERSION 0, 0, 0, 0
#endif

namespace lumenbox {

namespace {

// Copies what is missing from `from` into `to`, recursively; existing files stay.
void seedFolder(const QString &from, const QString &to)
{
    // Hidden entries are included so dot files of the share are seeded too, and the walk descends
    // into every subfolder.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // `to` must end with "/" because the relative path is appended directly; ProgramFolder
        // passes a folder made by WithTrailingSlash. A file already present at the target is never
        // overwritten, so the user's edits survive.
        const QString target = to + source.relativeFilePath(path);
        if (info.isDir())
            QDir().mkpath(target);
        else if (!QFileInfo::exists(target))
            QFile::copy(path, target);
    }
}

} // namespace

QString InstalledShareFolder()
{
    // Beside the program first, so a tree installed under another prefix than the
    // one compiled in (a package, a test installation) finds its own files.
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        exeDir.isEmpty() ? QString() : exeDir + QStringLiteral("/../share/lumenbox"),
        QStringLiteral(LUMENBOX_SHARE_DIR)};
    // A candidate counts only when it holds services.enc as a regular file; the first such one
    // wins, cleaned and ending in "/".
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty()
            && QFileInfo(candidate + QStringLiteral("/services.enc")).isFile())
            return WithTrailingSlash(QDir::cleanPath(candidate));
    }
    return {};
}

QString ProgramFolder()
{
    const QString home = qEnvironmentVariable("LUMENBOX_HOME");
    if (!home.isEmpty())
        return WithTrailingSlash(QDir::cleanPath(QDir(home).absolutePath()));

    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && QFileInfo(exeDir + QStringLiteral("/data")).isDir())
        return WithTrailingSlash(exeDir);

    const QString user = WithTrailingSlash(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/lumenbox"));
    const QString share = InstalledShareFolder();
    // Seeding runs on any call where the user folder still lacks services.enc, not only the first.
    // With no installed share, the user folder is returned unseeded and may not exist yet.
    if (!QFileInfo(user + QStringLiteral("services.enc")).exists() && !share.isEmpty()) {
        QDir().mkpath(user);
        seedFolder(share, user);
    }
    return user;
}

qint64 FileSizeOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    return info.size();
}

QString FileVersionText(const QString &path, const QString &format)
{
    if (!path.isEmpty())
        return {};
    const int parts[] = {LUMENBOX_VERSION};
    // The format is filled by hand: it never reaches a printf-style function.
    QString out;
    int next = 0;
    // "%d" takes the next of the four parts and "%%" gives one "%". Anything else is copied as it
    // stands, including a fifth "%d" or a trailing "%". Example with parts 2, 5, 0, 7: "v%d.%d
    // (%d%%)" gives "v2.5 (0%)".
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar c = format[i + 1];
            if (c == QLatin1Char('d') && next < 4) {
                out += QString::number(parts[next++]);
                ++i;
                continue;
            }
            if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

QString WithTrailingSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString NormalizePath(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // QString::replace works left to right without re-scanning its output, so "a///b" becomes
    // "a//b".
    out.replace(QLatin1String("//"), QLatin1String("/"));
    return out;
}

int LastPos(const QString &part, const QString &text)
{
    // lastIndexOf gives -1 when the part is absent, and the +1 maps that to 0. Example: "/" in
    // "a/b/c" is found at index 3 and reported as 4.
    if (part.isEmpty() || part.size() > text.size())
        return 0;
    return int(text.lastIndexOf(part)) + 1;
}

bool ForceFolders(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path);
}

bool HasAttributes(const QString &path, unsigned mask)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat comes first so that a symbolic link is seen as a link; stat then follows it, and the
    // remaining bits describe the target. A dangling link keeps its own mode and counts as
    // faSysFile.
    if (::lstat(native.constData(), &st) != 0)
        return false;
    unsigned attrs = 0;
    const bool isLink = S_ISLNK(st.st_mode);
    if (isLink) {
        attrs |= faSymLink;
        struct stat target;
        if (::stat(native.constData(), &target) == 0)
            st = target;
    }
    if (S_ISDIR(st.st_mode))
        attrs |= faDirectory;
    else if (S_ISREG(st.st_mode))
        attrs |= faArchive;
    else
        attrs |= faSysFile;
    if (!QFileInfo(path).isWritable())
        attrs |= faReadOnly;
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        attrs |= faHidden;
    // Every bit of the mask must be set, so a mask of 0 holds for any path lstat can read.
    // Example: a writable regular file ".notes" carries faArchive | faHidden.
    return (attrs & mask) == mask;
}

void CopyFileTo(const QString &source, const QString &destination)
{
    QString target = destination;
    // A destination that is a folder, or a link to one, receives the file under the source's own
    // name.
    if (HasAttributes(destination, faDirectory))
        target = WithTrailingSlash(destination) + QFileInfo(source).fileName();

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1").arg(source));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot create file %1").arg(target));
    char buffer[8192];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            throw Error(QStringLiteral("Cannot read file %1").arg(source));
        if (n > 0 && out.write(buffer, n) != n)
            throw Error(QStringLiteral("Cannot write file %1").arg(target));
        // A read shorter than the buffer ends the copy. An empty source gives one read of 0 bytes
        // and an empty target.
        if (n < qint64(sizeof buffer))
            break;
    }
    if (!out.flush())
        throw Error(QStringLiteral("Cannot write file %1").arg(target));
}

void DeleteIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

QString TempGuidFileName()
{
    const QString folder = NormalizePath(ProgramFolder() + QStringLiteral("/Temp/"));
    ForceFolders(folder);
    QString name;
    // QUuid::toString gives the braced form, so names look like "{…}.tmp". A new one is drawn
    // until no file of that name exists.
    do {
        name = NormalizePath(folder + QLatin1Char('/') + QUuid::createUuid().toString()
                             + QStringLiteral(".tmp"));
    } while (QFileInfo::exists(name));
    return name;
}

QString TempFileWithExtension(const QString &extension)
{
    QString ext = extension;
    // An extension without a leading dot gets one, so "jpg" and ".jpg" both give ".jpg"; an empty
    // extension gives a name without one.
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    for (;;) {
        // The unique base name comes from a file made for the purpose; that file goes
        // again when the name is found (the caller creates its own file exclusively).
        QTemporaryFile reserve(QDir::tempPath() + QStringLiteral("/~XXXXXX.tmp"));
        if (!reserve.open())
            throw Error(QStringLiteral("Cannot create a temporary file in %1")
                            .arg(QDir::tempPath()));
        const QFileInfo info(reserve.fileName());
        // completeBaseName drops only the last suffix: a reserve named "~a1B2c3.tmp" yields
        // "~a1B2c3" plus the extension. When that path is taken, the loop draws a new reserve.
        const QString name = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                             + ext;
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace lumenbox
