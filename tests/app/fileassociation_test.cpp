/*
 * Tests detail::writeFileAssociation, which registers the program with the desktop and then hands
 * the mime folder to a callback for a cache refresh. It writes a shared-mime-info package for .lbp
 * albums, a main and a send-to desktop entry, and hicolor icons copied from the program's
 * data/images folder. The fixture gives each test a TestHome, records every folder passed to that
 * callback, and reads written files back with small parsers that follow the desktop entry and mime
 * package formats. Separate cases check that existing files stay byte for byte, that a foreign
 * .lbp type, an installed copy or a blocked folder stops part or all of the writing, and that the
 * Exec quoting helpers survive an Exec parser.
 */
#include "fileassociation.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

using Group = QMap<QString, QString>;

// The groups of a desktop entry file with their values as written (still escaped).
QMap<QString, Group> readDesktopFile(const QString &path)
{
    // Lines before the first header fall under the empty group name; a key needs at least one
    // character before '=', so a line starting with '=' is dropped, and a repeated key keeps its
    // last value.
    QMap<QString, Group> groups;
    QString current;
    const QStringList lines = QString::fromUtf8(test::readFile(path)).split(u'\n');
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            groups[current][line.left(equals)] = line.mid(equals + 1);
    }
    return groups;
}

// How a launcher reads an Exec value: string escapes first, then the quoting, then "%%".
// Field codes stay as they are.
QStringList execArguments(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The first pass handles string escapes: backslash-s becomes a space and a doubled
        // backslash a single one. Any other escaped character is kept without its backslash, and a
        // lone trailing backslash stays.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            text += next == u's'   ? QChar(u' ')
                    : next == u'n' ? QChar(u'\n')
                    : next == u't' ? QChar(u'\t')
                    : next == u'r' ? QChar(u'\r')
                                   : next;
        } else {
            text += value[i];
        }
    }
    QStringList arguments;
    QString argument;
    bool inArgument = false;
    bool quoted = false;
    // The second pass splits on spaces outside quotes. A double quote opens quoting even mid-word,
    // inside quotes a backslash takes the next character literally, and an empty pair of quotes
    // still yields an empty argument because inArgument is set.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < text.size())
                argument += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                argument += c;
        } else if (c == u' ') {
            if (inArgument)
                arguments.append(argument);
            argument.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == u'"')
                quoted = true;
            else
                argument += c;
        }
    }
    if (inArgument)
        arguments.append(argument);
    // The third pass collapses %% to %: for "50%%" the first % is kept and the second skipped,
    // "%F" keeps both characters, and a % at the very end stays.
    for (QString &a : arguments) {
        QString expanded;
        for (qsizetype i = 0; i < a.size(); ++i) {
            expanded += a[i];
            if (a[i] == u'%' && i + 1 < a.size() && a[++i] != u'%')
                expanded += a[i];
        }
        a = expanded;
    }
    return arguments;
}

// Fields of a mime-type element as read by readPackage; all stay empty if none was found.
struct MimeType
{
    QString type, comment, subClassOf, glob;
};

MimeType readPackage(const QString &path)
{
    MimeType result;
    QXmlStreamReader xml(test::readFile(path));
    // The mime-info root is entered rather than skipped, and any other element ends the scan. With
    // several mime-types, later ones overwrite the fields they contain.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("mime-info"))
            continue;
        if (xml.name() != QLatin1String("mime-type"))
            break;
        result.type = xml.attributes().value(QLatin1String("type")).toString();
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("comment"))
                result.comment = xml.readElementText();
            else if (xml.name() == QLatin1String("sub-class-of"))
                result.subClassOf = xml.attributes().value(QLatin1String("type")).toString();
            else if (xml.name() == QLatin1String("glob"))
                result.glob = xml.attributes().value(QLatin1String("pattern")).toString();
            // readElementText already stops on its end element, so skipping again would consume
            // the parent's end; other children are skipped whole.
            if (!xml.isEndElement())
                xml.skipCurrentElement();
        }
    }
    // EXPECT rather than ASSERT, since this helper returns a value.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return result;
}

// Matches by extension only, so no file named x.lbp has to exist; the answer comes from the system
// mime database, which these tests watch change as packages come and go.
QString mimeTypeOfAlbums()
{
    return QMimeDatabase()
        .mimeTypeForFile(QStringLiteral("x.lbp"), QMimeDatabase::MatchExtension)
        .name();
}

// The space and the dollar sign force quoting and escaping in every Exec line, which the tests
// check by parsing each line back to this exact string.
const QString kProgram = QStringLiteral("/opt/Lumen Box/bin/lumen$box");

struct FileAssociation : ::testing::Test
{
    test::TestHome home;
    QStringList refreshed; // mime folders handed to the cache refresh
    // Calls the function under test with a callback that only records the folder it receives.
    void write()
    {
        detail::writeFileAssociation(kProgram,
                                     [this](const QString &dir) { refreshed.append(dir); });
    }
    // Paths under home.path()/data/, which these tests treat as the user's data folder.
    QString data(const QString &name) const
    {
        return home.path() + QStringLiteral("/data/") + name;
    }
    QString package() const { return data(QStringLiteral("mime/packages/lumenbox-album.xml")); }
    QString mainEntry() const { return data(QStringLiteral("applications/lumenbox.desktop")); }
    QString sendTo() const { return data(QStringLiteral("applications/lumenbox-sendto.desktop")); }
    QString icon(int size) const
    {
        return data(QStringLiteral("icons/hicolor/%1x%1/apps/lumenbox.png").arg(size));
    }
    // Two icons sized by their names and one whose name has no size, which must not produce an
    // icon folder.
    void addProgramIcons()
    {
        const QString images = home.programFolder() + QStringLiteral("data/images/");
        test::writeFile(images + QStringLiteral("lumenbox-16.png"), "sixteen");
        test::writeFile(images + QStringLiteral("lumenbox-48.png"), "forty-eight");
        test::writeFile(images + QStringLiteral("lumenbox-big.png"), "not a size");
    }
};

} // namespace

TEST_F(FileAssociation, WritesThePackageTheEntriesAndTheIcons)
{
    addProgramIcons();
    write();
    // The refresh runs exactly once, for the mime folder.
    EXPECT_EQ(refreshed, QStringList{data(QStringLiteral("mime"))});

    const MimeType album = readPackage(package());
    EXPECT_EQ(album.type, QStringLiteral("application/x-lumenbox-album"));
    EXPECT_EQ(album.comment, QStringLiteral("Lumenbox Album"));
    EXPECT_EQ(album.subClassOf, QStringLiteral("text/xml"));
    EXPECT_EQ(album.glob, QStringLiteral("*.lbp"));

    auto entry = readDesktopFile(mainEntry());
    Group &main = entry[QStringLiteral("Desktop Entry")];
    EXPECT_EQ(main.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(main.value(QStringLiteral("Name")), QStringLiteral("Lumenbox"));
    EXPECT_EQ(main.value(QStringLiteral("Icon")), QStringLiteral("lumenbox"));
    EXPECT_EQ(execArguments(main.value(QStringLiteral("Exec"))),
              (QStringList{kProgram, QStringLiteral("%F")}));
    // Checked by membership, so order and a trailing separator do not matter.
    const QStringList types = main.value(QStringLiteral("MimeType")).split(u';');
    for (const char *type :
         {"application/x-lumenbox-album", "image/jpeg", "image/png", "image/gif", "image/tiff"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    EXPECT_TRUE(main.value(QStringLiteral("Actions")).split(u';').contains(u"Upload"));
    Group &upload = entry[QStringLiteral("Desktop Action Upload")];
    EXPECT_EQ(upload.value(QStringLiteral("Name")), QStringLiteral("Upload images"));
    // The upload action passes a single file (%f) after the /upload switch.
    EXPECT_EQ(execArguments(upload.value(QStringLiteral("Exec"))),
              (QStringList{kProgram, QStringLiteral("/upload"), QStringLiteral("%f")}));

    Group sendToEntry = readDesktopFile(sendTo()).value(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(sendToEntry.value(QStringLiteral("Name")), QStringLiteral("Send to Lumenbox..."));
    EXPECT_EQ(sendToEntry.value(QStringLiteral("NoDisplay")), QStringLiteral("true"));
    // Compared whole, so the trailing semicolon is part of the expected value.
    EXPECT_EQ(sendToEntry.value(QStringLiteral("MimeType")), QStringLiteral("image/*;"));
    EXPECT_EQ(execArguments(sendToEntry.value(QStringLiteral("Exec"))),
              (QStringList{kProgram, QStringLiteral("%F")}));

    EXPECT_EQ(test::readFile(icon(16)), QByteArray("sixteen"));
    EXPECT_EQ(test::readFile(icon(48)), QByteArray("forty-eight"));
    // Only sizes read from file names become folders; lumenbox-big.png is left out.
    EXPECT_EQ(
        QDir(data(QStringLiteral("icons/hicolor"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("16x16"), QStringLiteral("48x48")}));
}

// The database notices new folders and packages only every few seconds, so this waits.
TEST_F(FileAssociation, ThePackageIsUnderstoodByTheMimeDatabase)
{
    // When update-mime-database is not installed, the callback does nothing and the test relies on
    // the database picking up the package by itself.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    detail::writeFileAssociation(kProgram, [&tool](const QString &dir) {
        if (!tool.isEmpty()) {
            EXPECT_EQ(QProcess::execute(tool, {dir}), 0);
        }
    });
    if (!tool.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(data(QStringLiteral("mime/mime.cache"))));
    }
    // Waits up to 15000 ms for the database to map .lbp to the new type.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return mimeTypeOfAlbums() == QLatin1String("application/x-lumenbox-album"); }, 15000));
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeTypeOfAlbums());
    EXPECT_EQ(type.comment(), QStringLiteral("Lumenbox Album"));
    // The package names text/xml as parent, yet this checks application/xml, which the database is
    // expected to relate to it.
    EXPECT_TRUE(type.inherits(QStringLiteral("application/xml")));
}

// Files the user (or an earlier start) already has.
struct ExistingCase
{
    // Also used as the suffix of the test name.
    const char *name;
    const char *file; // relative to the data folder
    // Whether the other files and the single refresh are expected after write.
    bool othersWritten;
};

class FileAssociationExisting : public FileAssociation,
                                public ::testing::WithParamInterface<ExistingCase>
{
};

TEST_P(FileAssociationExisting, AreLeftByteForByte)
{
    addProgramIcons();
    const QString existing = data(QLatin1String(GetParam().file));
    // The content includes a CR and a control byte, so any rewrite or line ending change would
    // show.
    const QByteArray mine("[Desktop Entry]\nName=Mine\r\n\x01 not ours\n");
    test::writeFile(existing, mine);
    // The modification time is compared too, catching a rewrite with identical bytes.
    const QDateTime modified = QFileInfo(existing).lastModified();

    write();
    EXPECT_EQ(test::readFile(existing), mine);
    // An existing package stops the whole write; any other existing file only keeps itself from
    // being written.
    EXPECT_EQ(refreshed.size(), GetParam().othersWritten ? 1 : 0);
    EXPECT_EQ(QFileInfo(existing).lastModified(), modified);
    // icon(16) stands for the icons; the existing file itself is skipped.
    for (const QString &other : {package(), mainEntry(), sendTo(), icon(16)}) {
        if (other != existing) {
            EXPECT_EQ(QFileInfo::exists(other), GetParam().othersWritten) << other.toStdString();
        }
    }
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Files, FileAssociationExisting,
    ::testing::Values(ExistingCase{"Package", "mime/packages/lumenbox-album.xml", false},
                      ExistingCase{"MainEntry", "applications/lumenbox.desktop", true},
                      ExistingCase{"SendToEntry", "applications/lumenbox-sendto.desktop", true},
                      ExistingCase{"Icon", "icons/hicolor/16x16/apps/lumenbox.png", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Like a ".lbp" key of another program: the association is not touched.
TEST_F(FileAssociation, AnotherProgramsAlbumTypeWins)
{
    // A foreign package claiming *.lbp, placed in the same packages folder the function writes to.
    const QString foreign = data(QStringLiteral("mime/packages/other.xml"));
    test::writeFile(foreign,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "  <mime-type type=\"application/x-other-album\">\n"
                    "    <comment>Other album</comment>\n"
                    "    <glob pattern=\"*.lbp\"/>\n"
                    "  </mime-type>\n"
                    "</mime-info>\n");
    // Waits until the database reports the foreign type for .lbp before writing.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return mimeTypeOfAlbums() == QLatin1String("application/x-other-album"); }, 15000));

    write();
    EXPECT_TRUE(refreshed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(package()));
    // Nothing is written at all: no refresh, no package, not even the applications folder.
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("applications"))));

    // Leave the database as the next test expects it.
    QFile::remove(foreign);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return mimeTypeOfAlbums() != QLatin1String("application/x-other-album"); }, 15000));
}

// An installed program (a package in /usr/share, say) brings its own entries, type and
// icons: a second set in the user's folder would show it twice.
TEST_F(FileAssociation, InstalledProgramGetsNoSecondSet)
{
    // A temporary system data folder holding a desktop entry for the program under a different
    // file name.
    QTemporaryDir system;
    test::writeFile(system.filePath(QStringLiteral("applications/com.zentrel.Lumenbox.desktop")),
                    "[Desktop Entry]\nType=Application\nName=Lumenbox\nExec=lumenbox %F\n");
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    // Put ahead of the system data folders, with /usr/share kept after it.
    qputenv("XDG_DATA_DIRS", system.path().toLocal8Bit() + ":/usr/share");
    addProgramIcons();
    write();
    // Restored right after the call so the second write and later tests see the saved value.
    qputenv("XDG_DATA_DIRS", saved);
    EXPECT_TRUE(refreshed.isEmpty());
    // None of the three folders is created.
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("applications"))));
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("mime"))));
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("icons"))));

    // Without it the user's set is written as before.
    write();
    // The entry now appears, so only the temporary folder's entry held back the first run.
    EXPECT_TRUE(QFileInfo::exists(mainEntry()));
}

// A data folder that cannot be written: a plain file stands where a folder should be.
struct BlockedCase
{
    const char *name;
    const char *blocked; // relative to the data folder; "" blocks the data folder itself
    // Whether both desktop entries are expected.
    bool entriesWritten;
    // Whether the package and its single refresh are expected.
    bool packageWritten;
};

class FileAssociationBlocked : public FileAssociation,
                               public ::testing::WithParamInterface<BlockedCase>
{
};

TEST_P(FileAssociationBlocked, AreIgnored)
{
    const BlockedCase &c = GetParam();
    const QString dataHome = home.path() + QStringLiteral("/data");
    const QString blocked = dataHome + u'/' + QLatin1String(c.blocked);
    // To block the data folder itself, it is removed and a plain file is written in its place;
    // otherwise the file stands where the named subfolder would go.
    if (QByteArray(c.blocked).isEmpty()) {
        ASSERT_TRUE(QDir(dataHome).removeRecursively());
    }
    test::writeFile(QByteArray(c.blocked).isEmpty() ? dataHome : blocked, "in the way");

    // A blocked folder must not make write throw.
    EXPECT_NO_THROW(write());
    EXPECT_EQ(refreshed.size(), c.packageWritten ? 1 : 0);
    EXPECT_EQ(QFileInfo::exists(mainEntry()), c.entriesWritten);
    EXPECT_EQ(QFileInfo::exists(sendTo()), c.entriesWritten);
    EXPECT_EQ(QFileInfo::exists(package()), c.packageWritten);
}

// A blocked applications folder still leaves the package and its refresh; a blocked mime folder
// still leaves both entries.
INSTANTIATE_TEST_SUITE_P(Folders, FileAssociationBlocked,
                         ::testing::Values(BlockedCase{"DataFolder", "", false, false},
                                           BlockedCase{"Applications", "applications", false, true},
                                           BlockedCase{"Mime", "mime", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ExecCase
{
    QString program;
    QString written; // the Exec text as it stands in the file, before " %F"
};

class DesktopExecQuoting : public ::testing::TestWithParam<ExecCase>
{
};

// Round trip: the program path, quoted by desktopExecArgument and escaped by desktopStringEscape,
// must equal the written text and parse back to itself followed by %F.
TEST_P(DesktopExecQuoting, SurvivesTheDesktopEntryRules)
{
    const ExecCase &c = GetParam();
    EXPECT_EQ(desktopStringEscape(desktopExecArgument(c.program)), c.written);
    EXPECT_EQ(execArguments(c.written + QStringLiteral(" %F")),
              (QStringList{c.program, QStringLiteral("%F")}));
}

// A plain path is written as is, and a space or an apostrophe only adds quotes. For a$b the file
// holds two backslashes before the dollar: the string pass turns them into one and the quote pass
// drops it. A percent sign is doubled even outside quotes, and tab and newline appear as
// backslash-t and backslash-n inside quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopExecQuoting,
    ::testing::Values(
        ExecCase{QStringLiteral("/usr/bin/lumenbox"), QStringLiteral("/usr/bin/lumenbox")},
        ExecCase{QStringLiteral("/opt/My Apps/lumenbox"),
                 QStringLiteral("\"/opt/My Apps/lumenbox\"")},
        ExecCase{QStringLiteral("/opt/a$b/lumenbox"), QStringLiteral(R"("/opt/a\\$b/lumenbox")")},
        ExecCase{QStringLiteral(R"(/opt/back\slash/lumenbox)"),
                 QStringLiteral(R"("/opt/back\\\\slash/lumenbox")")},
        ExecCase{QStringLiteral(R"(/opt/say "hi"/lumenbox)"),
                 QStringLiteral(R"("/opt/say \\"hi\\"/lumenbox")")},
        ExecCase{QStringLiteral("/opt/tick`x`/lumenbox"),
                 QStringLiteral(R"("/opt/tick\\`x\\`/lumenbox")")},
        ExecCase{QStringLiteral("/opt/it's/lumenbox"), QStringLiteral("\"/opt/it's/lumenbox\"")},
        ExecCase{QStringLiteral("/opt/50%/lumenbox"), QStringLiteral("/opt/50%%/lumenbox")},
        ExecCase{QStringLiteral("/opt/50% off;now/%F"),
                 QStringLiteral("\"/opt/50%% off;now/%%F\"")},
        ExecCase{QStringLiteral("/opt/tab\there/lumenbox"),
                 QStringLiteral(R"("/opt/tab\there/lumenbox")")},
        ExecCase{QStringLiteral("/opt/new\nline/lumenbox"),
                 QStringLiteral(R"("/opt/new\nline/lumenbox")")}));
