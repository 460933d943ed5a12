/*
 * Registers album files and image hand-off with the user's desktop by writing Desktop Entry files,
 * a shared-mime-info package and hicolor icons under the user's data folder. writeFileAssociation
 * first backs off when another type, our package or an installed entry already exists. It then
 * writes each entry and icon only where absent and writes the package last, because its presence
 * is the signal a later start checks. The quoting helpers build Exec lines: an argument is quoted
 * and '%' doubled, then the whole line is string-escaped.
 */
#include "fileassociation.h"

#include "fileutils.h"
#include "imagecodecs.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace lumenbox {

namespace {

// Used both for the Icon= keys and as the copied icon file name, matching the icon element of the
// MIME package.
const QString kIconName = QStringLiteral("lumenbox");

// Characters that make the Desktop Entry rules ask for a quoted argument.
bool isReservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// A file counts as present even when it is a link to nowhere: it was put there on purpose.
bool isPresent(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link would read as absent without the isSymLink test.
    return info.exists() || info.isSymLink();
}

// Writes the whole file or nothing; false on any error.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

void writeIfAbsent(const QString &path, const QByteArray &bytes)
{
    if (!isPresent(path))
        writeWhole(path, bytes);
}

// The image types of the formats a collection takes, as this system's MIME database
// names them.
QStringList imageMimeTypes()
{
    QMimeDatabase db;
    QStringList types;
    // Types are found from a made-up file name by extension alone, so no file is read. The
    // contains test drops duplicates where several extensions share one type, such as "jpg" and
    // "jpeg".
    for (const QString &extension : imaging::readableExtensions()) {
        const QMimeType type =
            db.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && type.name().startsWith(QLatin1String("image/")) &&
            !types.contains(type.name()))
            types.append(type.name());
    }
    return types;
}

QString execLine(const QString &programPath, const QString &arguments)
{
    // Only the program path is quoted; the arguments are passed as written so field codes like %F
    // stay field codes.
    return desktopStringEscape(desktopExecArgument(programPath) + QLatin1Char(' ') + arguments);
}

// data/images/lumenbox-<size>.png of the program folder into the user's hicolor theme.
void copyIcons(const QString &dataDir)
{
    const QDir source(ProgramFolder() + QStringLiteral("data/images"));
    static const QRegularExpression name(QStringLiteral("^lumenbox-(\\d+)\\.png$"));
    const QStringList files =
        source.entryList({QStringLiteral("lumenbox-*.png")}, QDir::Files | QDir::Readable);
    for (const QString &file : files) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        // The captured digits give both sides of the theme folder: "lumenbox-48.png" goes to
        // icons/hicolor/48x48/apps/lumenbox.png.
        const QString size = match.captured(1);
        const QString target = dataDir + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) +
                               kIconName + QStringLiteral(".png");
        // An icon already there is left alone, and a failed copy is ignored.
        if (isPresent(target) || !QDir().mkpath(QFileInfo(target).absolutePath()))
            continue;
        QFile::copy(source.filePath(file), target);
    }
}

} // namespace

QString desktopExecArgument(const QString &argument)
{
    QString result;
    const bool quote =
        argument.isEmpty() || std::any_of(argument.begin(), argument.end(), isReservedInExec);
    if (quote) {
        result.reserve(argument.size() + 8);
        result += QLatin1Char('"');
        for (const QChar c : argument) {
            // Example: a"b$ becomes "a\"b\$", with the backslashes added inside the quotes.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                result += QLatin1Char('\\');
            result += c;
        }
        result += QLatin1Char('"');
    } else {
        result = argument;
    }
    // Doubling comes after quoting and applies inside quotes too: "50%" becomes "50%%".
    result.replace(QLatin1Char('%'), QLatin1String("%%"));
    return result;
}

QString desktopStringEscape(const QString &value)
{
    QString result;
    result.reserve(value.size());
    // Only these four characters change. The backslashes added by desktopExecArgument are doubled
    // again here, so \" is written to the file as \\".
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            result += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            result += QLatin1String("\\r");
        else
            result += c;
    }
    return result;
}

namespace detail {

QString foreignAlbumType()
{
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.lbp"), QMimeDatabase::MatchExtension);
    // isDefault means the database knows nothing specific about the extension, so the name cannot
    // belong to another program.
    if (!type.isValid() || type.isDefault())
        return {};
    const QString name = type.name();
    // Our own type and generic fallbacks do not count as another program owning "*.lbp".
    if (name == QLatin1String(kAlbumMimeType) ||
        name == QLatin1String("application/octet-stream") || name == QLatin1String("text/plain"))
        return {};
    return name;
}

QString installedDesktopEntry()
{
    // Searches every generic data folder, the user's writable one included, and returns the first
    // match.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("applications/") + QLatin1String(kAppId)
                                      + QStringLiteral(".desktop"));
}

QByteArray albumMimePackage()
{
    // The type and glob here must stay in step with kAlbumMimeType and the "*.lbp" checked by
    // foreignAlbumType.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-lumenbox-album\">\n"
        "    <comment>Lumenbox Album</comment>\n"
        "    <sub-class-of type=\"text/xml\"/>\n"
        "    <icon name=\"lumenbox\"/>\n"
        "    <glob pattern=\"*.lbp\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

QByteArray mainDesktopEntry(const QString &programPath)
{
    // The album type comes first, then every image type found on this system.
    const QStringList types = QStringList{QLatin1String(kAlbumMimeType)} + imageMimeTypes();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Version=1.0\n"
                           "Name=Lumenbox\n"
                           "Comment=Upload images to image hosts and make web albums\n");
    // %F lets one launch receive several files.
    text += QStringLiteral("Exec=") + execLine(programPath, QStringLiteral("%F")) + u'\n';
    text += QStringLiteral("Icon=") + kIconName + u'\n';
    text += QStringLiteral("Terminal=false\n"
                           "Categories=Graphics;Network;\n");
    text += QStringLiteral("MimeType=") + types.join(u';') + QStringLiteral(";\n");
    text += QStringLiteral("Actions=Upload;\n"
                           "\n"
                           "[Desktop Action Upload]\n"
                           "Name=Upload images\n");
    // The upload action takes one file per launch (%f) and passes it after "/upload".
    text += QStringLiteral("Exec=") + execLine(programPath, QStringLiteral("/upload %f")) + u'\n';
    return text.toUtf8();
}

QByteArray sendToDesktopEntry(const QString &programPath)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Version=1.0\n"
                           "Name=Send to Lumenbox...\n");
    text += QStringLiteral("Exec=") + execLine(programPath, QStringLiteral("%F")) + u'\n';
    text += QStringLiteral("Icon=") + kIconName + u'\n';
    text += QStringLiteral("Terminal=false\n"
                           "NoDisplay=true\n"
                           "MimeType=image/*;\n");
    return text.toUtf8();
}

void startMimeDatabaseUpdate(const QString &mimeDir)
{
    // When the tool is not on the PATH nothing runs and the MIME cache is not refreshed.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!program.isEmpty())
        QProcess::startDetached(program, {mimeDir});
}

void writeFileAssociation(const QString &programPath, const MimeRefresh &refresh)
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a writable data location nothing is written.
    if (dataDir.isEmpty())
        return;
    const QString mimeDir = dataDir + QStringLiteral("/mime");
    const QString package = mimeDir + QStringLiteral("/packages/lumenbox-album.xml");
    // Album files that already open somewhere are left as the user has them, and an
    // installed program brings its own entries, file type and icons.
    if (isPresent(package) || !foreignAlbumType().isEmpty() || !installedDesktopEntry().isEmpty())
        return;

    // Results are not checked here, so a failed entry does not stop the package from being
    // written.
    writeIfAbsent(dataDir + QStringLiteral("/applications/lumenbox.desktop"),
                  mainDesktopEntry(programPath));
    writeIfAbsent(dataDir + QStringLiteral("/applications/lumenbox-sendto.desktop"),
                  sendToDesktopEntry(programPath));
    copyIcons(dataDir);
    // The package goes last: once it is there, a later start takes the rest as done.
    if (writeWhole(package, albumMimePackage()) && refresh)
        refresh(mimeDir);
}

} // namespace detail

void WriteFileAssociation(const QString &programPath)
{
    // The public entry point always passes the detached update-mime-database run as the refresh.
    detail::writeFileAssociation(programPath, detail::startMimeDatabaseUpdate);
}

} // namespace lumenbox
