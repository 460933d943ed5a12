/*
 * Checks for and installs program updates. It builds the address of the update information on a
 * server, parses that key=value text into a ProgramUpdateInfo, compares dotted version numbers and
 * checks a downloaded file against its SHA-256. InstallUpdateArchive plans every ZIP entry first
 * (names, kinds, duplicates, count), unpacks them into a staging folder inside the program folder
 * while counting bytes against a limit, and then renames each file over its counterpart.
 * FinishUpgrade installs an archive left under kUpdateArchiveName and deletes it whatever the
 * outcome.
 */
#include "programupdate.h"

#include "error.h"
#include "fndeleter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace lumenbox {

namespace {

using ZipArchive = std::unique_ptr<zip_t, FnDeleter<zip_discard>>;
using ZipFile = std::unique_ptr<zip_file_t, FnDeleter<zip_fclose>>;

// A version has one to four numbers of at most nine digits each, so every number
// fits an int and "1.2.3.4" of the program compares with what the server names.
constexpr int kMaxVersionParts = 4;
// Up to four parts of one to nine digits; nine digits stay below 1,000,000,000, so toInt cannot
// overflow.
const QRegularExpression kVersionPattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));

constexpr qsizetype kCopyStep = 64 << 10;

// Pads to four numbers, so "2.1" gives 2, 1, 0, 0 and compares equal to "2.1.0".
QList<int> versionNumbers(const QString &version)
{
    if (!kVersionPattern.match(version).hasMatch())
        throw Error(QStringLiteral("\"%1\" is not a version number").arg(version));
    QList<int> numbers;
    for (const QString &part : version.split(QLatin1Char('.')))
        numbers.append(part.toInt());
    while (numbers.size() < kMaxVersionParts)
        numbers.append(0);
    return numbers;
}

// Accepts only http or https addresses that have a host, so relative or file addresses never pass.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Relative text is resolved against the information file's address, so "lumenbox.zip" next to
// ".../files/upd/lumenbox.inf" becomes ".../files/upd/lumenbox.zip"; the result must still be a
// web address.
QUrl resolvedWebAddress(const QString &text, const QUrl &base, const QString &key)
{
    const QUrl url = base.resolved(QUrl(text, QUrl::StrictMode));
    if (!isWebAddress(url))
        throw Error(QStringLiteral("the update information gives no http or https address "
                                   "for \"%1\"")
                        .arg(key));
    return url;
}

QString zipError(zip_t *zip)
{
    return QString::fromLocal8Bit(zip_strerror(zip));
}

// The name an entry takes inside the program folder, with "/" between its parts;
// empty for the folder itself. Throws for names that would leave the folder.
QString safeEntryName(const QString &rawName)
{
    QString name = rawName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch())
        throw Error(QStringLiteral("the update archive holds an entry with an absolute "
                                   "name: %1")
                        .arg(rawName));
    QStringList parts;
    // Empty parts and "." are dropped, so "./bin//tool" becomes "bin/tool" and "./" becomes empty;
    // any ".." throws, even one that would stay inside the folder.
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            throw Error(QStringLiteral("the update archive holds an entry that points out of "
                                       "the program folder: %1")
                            .arg(rawName));
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

// One checked entry: `index` is its position in the archive, `name` the cleaned name from
// safeEntryName, and `folder` and `executable` come from a trailing slash or Unix mode bits.
struct EntryPlan
{
    zip_uint64_t index = 0;
    QString name;
    bool folder = false;
    bool executable = false;
};

// Checks every entry before a byte is written: names, kinds and count.
std::vector<EntryPlan> planEntries(zip_t *zip)
{
    // Fails before any file is created when the archive cannot be counted or holds more than
    // kMaxUpdateEntries entries.
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0)
        throw Error(QStringLiteral("the update archive cannot be read (%1)").arg(zipError(zip)));
    if (count > kMaxUpdateEntries)
        throw Error(
            QStringLiteral("the update archive holds more than %1 entries").arg(kMaxUpdateEntries));
    std::vector<EntryPlan> plan;
    std::set<QString> seen;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const char *raw = zip_get_name(zip, i, ZIP_FL_ENC_GUESS);
        if (!raw)
            throw Error(
                QStringLiteral("the update archive cannot be read (%1)").arg(zipError(zip)));
        const QString rawName = QString::fromUtf8(raw);
        // A trailing slash marks a folder even when the archive stores no Unix attributes.
        EntryPlan entry{i, safeEntryName(rawName), rawName.endsWith(QLatin1Char('/')), false};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, i, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            // For Unix-made archives the upper 16 bits hold the file mode; a kind of 0 is treated
            // as a plain file, while links, devices and the like throw. Any execute bit marks the
            // entry executable.
            const mode_t mode = mode_t(attributes >> 16);
            const mode_t kind = mode & S_IFMT;
            if (kind == S_IFDIR)
                entry.folder = true;
            else if (kind != 0 && kind != S_IFREG)
                throw Error(QStringLiteral("the update archive holds a link or special file: %1")
                                .arg(rawName));
            entry.executable = (mode & 0111) != 0;
        }
        // A nameless entry is only the folder itself and needs no work; a nameless file throws.
        if (entry.name.isEmpty()) {
            if (!entry.folder)
                throw Error(QStringLiteral("the update archive holds an entry without a name"));
            continue;
        }
        // Duplicates are checked on cleaned names, so "a/b" and "./a/b" collide and throw.
        if (!seen.insert(entry.name).second)
            throw Error(QStringLiteral("the update archive holds %1 twice").arg(entry.name));
        plan.push_back(entry);
    }
    return plan;
}

// Writes one entry below `staging`, counting its bytes into `unpacked`.
void unpackEntry(zip_t *zip, const EntryPlan &entry, const QString &staging, qint64 &unpacked,
                 qint64 maxUnpacked)
{
    const QString path = staging + QLatin1Char('/') + entry.name;
    if (entry.folder) {
        if (!QDir().mkpath(path))
            throw Error(QStringLiteral("cannot create the folder %1").arg(path));
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Error(QStringLiteral("cannot create the folder for %1").arg(path));
    ZipFile in(zip_fopen_index(zip, entry.index, 0));
    if (!in)
        throw Error(QStringLiteral("cannot read %1 from the update archive (%2)")
                        .arg(entry.name, zipError(zip)));
    QFile out(path);
    // NewOnly makes creation fail instead of writing into a file that already exists in the
    // staging folder.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(QStringLiteral("cannot create %1: %2").arg(path, out.errorString()));
    QByteArray buffer(kCopyStep, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (got < 0)
            throw Error(QStringLiteral("cannot read %1 from the update archive (%2)")
                            .arg(entry.name, QString::fromLocal8Bit(zip_file_strerror(in.get()))));
        if (got == 0)
            break;
        // `unpacked` runs across all entries and counts bytes actually read rather than declared
        // sizes; the check comes before the write, so no more than maxUnpacked bytes reach the
        // disk.
        unpacked += got;
        if (unpacked > maxUnpacked)
            throw Error(QStringLiteral("the update archive unpacks to more than %1 bytes")
                            .arg(maxUnpacked));
        if (out.write(buffer.constData(), got) != got)
            throw Error(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
    }
    if (!out.flush())
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
    // Files get owner read and write plus read for all, and execute for all only when the entry's
    // mode had an execute bit.
    const QFile::Permissions base =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions run = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    out.setPermissions(entry.executable ? base | run : base);
}

// Moves every file of `staging` to the same place below `folder`, replacing files.
void moveOver(const QString &staging, const QString &folder)
{
    // Files are listed before any is moved, so renaming out of the staging folder cannot disturb
    // the walk.
    QDirIterator it(staging, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(QDir(staging).relativeFilePath(it.next()));
    // Empty folders of the archive are made too.
    QDirIterator folders(staging, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        // `folder` ends in a slash (withSlash), so a plain concatenation gives the target path.
        const QString target = folder + QDir(staging).relativeFilePath(folders.next());
        if (!QDir().mkpath(target))
            throw Error(QStringLiteral("cannot create the folder %1").arg(target));
    }
    for (const QString &file : files) {
        const QString target = folder + file;
        const QFileInfo info(target);
        // A real folder at a file's target throws; a link to a folder is not refused here.
        if (info.isDir() && !info.isSymLink())
            throw Error(QStringLiteral("cannot replace the folder %1 with a file").arg(target));
        if (!QDir().mkpath(info.absolutePath()))
            throw Error(QStringLiteral("cannot create the folder for %1").arg(target));
        // rename() replaces the old file in one step, even a running program's.
        if (std::rename(QFile::encodeName(staging + QLatin1Char('/') + file).constData(),
                        QFile::encodeName(target).constData()) != 0)
            throw Error(QStringLiteral("cannot replace %1").arg(target));
    }
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

// Trailing slashes are removed before the fixed path is added, so a server text ending in "//"
// gives a single slash. A query or fragment in the server text would swallow the added path, so it
// gives an empty address, as do an empty text and any non-web address.
QUrl ProgramUpdateInfoUrl(const QString &server)
{
    QString base = server.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return {};
    const QUrl url(base + QStringLiteral("/files/upd/lumenbox.inf"), QUrl::StrictMode);
    if (!isWebAddress(url) || url.hasQuery() || url.hasFragment())
        return {};
    return url;
}

// Lines are split on newlines and trimmed, which also removes carriage returns; empty and "#"
// lines are skipped. Keys are lowercased, a repeated key throws, and a value may be empty.
ProgramUpdateInfo ParseProgramUpdateInfo(const QByteArray &text, const QUrl &infoUrl)
{
    if (text.size() > kMaxUpdateInfo)
        throw Error(
            QStringLiteral("the update information is larger than %1 bytes").arg(kMaxUpdateInfo));
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QMap<QString, QString> values;
    for (const QByteArray &rawLine : body.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line starting with "=" counts as having no key; at most 80 characters of it go into
        // the message.
        if (equals <= 0)
            throw Error(QStringLiteral("the update information has a line without a key: %1")
                            .arg(line.left(80)));
        const QString key = line.left(equals).trimmed().toLower();
        if (values.contains(key))
            throw Error(QStringLiteral("the update information gives \"%1\" twice").arg(key));
        values.insert(key, line.mid(equals + 1).trimmed());
    }
    // The three required keys must have non-empty values; "size" and "page" are optional.
    for (const char *required : {"version", "archive", "sha256"}) {
        if (values.value(QLatin1String(required)).isEmpty())
            throw Error(QStringLiteral("the update information gives no \"%1\"")
                            .arg(QLatin1String(required)));
    }

    ProgramUpdateInfo info;
    info.version = values.value(QStringLiteral("version"));
    versionNumbers(info.version); // throws for anything else
    info.archive = resolvedWebAddress(values.value(QStringLiteral("archive")), infoUrl,
                                      QStringLiteral("archive"));
    // Stored lowercased, matching the lowercase hex that FileHasSha256 computes.
    const QString sha = values.value(QStringLiteral("sha256")).toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(sha).hasMatch())
        throw Error(QStringLiteral("the update information gives no SHA-256 of 64 hex digits"));
    info.sha256 = sha.toLatin1();
    if (values.contains(QStringLiteral("size"))) {
        bool ok = false;
        info.size = values.value(QStringLiteral("size")).toLongLong(&ok);
        // Negative sizes and text that is not an integer are both refused.
        if (!ok || info.size < 0)
            throw Error(QStringLiteral("the update information gives a size that is not a "
                                       "number"));
        if (info.size > kMaxUpdateArchive)
            throw Error(QStringLiteral("the update archive is larger than %1 bytes")
                            .arg(kMaxUpdateArchive));
    }
    if (!values.value(QStringLiteral("page")).isEmpty())
        info.page = resolvedWebAddress(values.value(QStringLiteral("page")), infoUrl,
                                       QStringLiteral("page"));
    return info;
}

// Returns -1, 0 or 1 comparing number by number, so "1.10" is newer than "1.9"; throws when either
// side is not a valid version.
int CompareVersions(const QString &a, const QString &b)
{
    const QList<int> left = versionNumbers(a);
    const QList<int> right = versionNumbers(b);
    for (int i = 0; i < kMaxVersionParts; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// A file that cannot be opened or read gives false rather than an error; the expected digest is
// compared case-insensitively.
bool FileHasSha256(const QString &path, const QByteArray &sha256)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return hash.result().toHex() == sha256.toLower();
}

void InstallUpdateArchive(const QString &archivePath, const QString &programFolder,
                          qint64 maxUnpacked)
{
    const QString folder = withSlash(programFolder);
    int code = 0;
    // zip_open reports failure only as a code, which is turned into text through a zip_error_t.
    ZipArchive zip(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Error(
            QStringLiteral("the update archive is not a readable ZIP archive (%1)").arg(text));
    }
    const std::vector<EntryPlan> plan = planEntries(zip.get());

    // The staging folder lies in the program folder, so moving out of it is a rename on
    // one file system and the program folder never holds half-written files.
    QTemporaryDir staging(folder + QStringLiteral(".update-XXXXXX"));
    if (!staging.isValid())
        throw Error(QStringLiteral("cannot create a folder in %1").arg(folder));
    // The staging folder is removed when `staging` goes out of scope, also after a throw, so
    // failed unpacking leaves the program folder's files untouched.
    qint64 unpacked = 0;
    for (const EntryPlan &entry : plan)
        unpackEntry(zip.get(), entry, staging.path(), unpacked, maxUnpacked);
    // Closes the archive before any program file is replaced.
    zip.reset();
    moveOver(staging.path(), folder);
}

// Returns an empty string when there is no archive or installing worked, otherwise the error
// message; the archive is deleted in both cases, so a later call finds nothing to install.
QString FinishUpgrade(const QString &programFolder)
{
    const QString archive = withSlash(programFolder) + QLatin1String(kUpdateArchiveName);
    if (!QFileInfo::exists(archive))
        return {};
    QString error;
    try {
        InstallUpdateArchive(archive, programFolder);
    } catch (const Error &e) {
        error = e.message();
    }
    QFile::remove(archive);
    return error;
}

// Both folders must exist (canonicalFilePath is empty otherwise) and resolve to the same path, and
// that path must be writable by this process.
bool CanReplaceProgramFiles(const QString &programFolder, const QString &executableFolder)
{
    const QString program = QFileInfo(programFolder).canonicalFilePath();
    if (program.isEmpty() || program != QFileInfo(executableFolder).canonicalFilePath())
        return false;
    return ::access(QFile::encodeName(program).constData(), W_OK) == 0;
}

} // namespace lumenbox
