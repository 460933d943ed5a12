/*
 * Tests the program-update path: reading the update information a server offers, building its
 * address from the server option, comparing version numbers, checking an archive's SHA-256, and
 * unpacking the update archive into the program folder. The install tests build a small program
 * folder in a temporary directory, write a ZIP archive into it under kUpdateArchiveName, and call
 * FinishUpgrade. FinishUpgrade returns an empty string on success or the refusal message.
 * listing() records the folder before and after each install, so a test can show that a refused
 * archive left every file as it was. Parse failures arrive as Error and are compared by their
 * message.
 */
#include "error.h"
#include "programupdate.h"
#include "testenv.h"
#include "ziptestfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumenbox;
using lumenbox::test::ZipTestEntry;

namespace {

// Relative archive names resolve against this address. That is why "lumenbox-1.2.10.zip" is
// expected to land in the same folder as the information file.
const QUrl kInfoUrl(QStringLiteral("https://up.example/files/upd/lumenbox.inf"));
// Exactly 64 lowercase hex digits, the form the parser wants for sha256. Cases append it so that
// only the field under test is wrong.
const QByteArray kSha(64, 'a');

// Turns both outcomes into one string, so a parameterised case can compare a single value whether
// or not the parse threw.
QString parseError(const QByteArray &text)
{
    try {
        ParseProgramUpdateInfo(text, kInfoUrl);
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Every file below `folder` with its content, folders marked by a trailing "/".
QStringList listing(const QString &folder)
{
    QStringList out;
    QDir dir(folder);
    // Hidden and system entries are included and sorted by name. Two listings of an unchanged
    // folder then compare equal, and any stray file shows up.
    const auto entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (info.isDir()) {
            out.append(info.fileName() + QLatin1Char('/'));
            // Recursion prefixes each inner line with its folder, giving lines such as
            // "data/templates/a/index.xsl=new page".
            for (const QString &inner : listing(info.filePath()))
                out.append(info.fileName() + QLatin1Char('/') + inner);
        } else {
            // The content is part of each line, so a file rewritten under the same name still
            // changes the listing.
            out.append(info.fileName() + QLatin1Char('=') +
                       QString::fromUtf8(test::readFile(info.filePath())));
        }
    }
    return out;
}

} // namespace

TEST(ProgramUpdateInfo, ReadsEveryFieldAndResolvesRelativeAddresses)
{
    // The input mixes a byte-order mark, a comment line, CRLF and LF endings, spaces around "=",
    // an upper-case key and hash, and an unknown key. The expectations show that keys match
    // regardless of case, the hash is lowered, and unknown keys are ignored.
    const ProgramUpdateInfo info = ParseProgramUpdateInfo(
        "\xEF\xBB\xBF# Lumenbox\r\nversion = 1.2.10.0\r\narchive=lumenbox-1.2.10.zip\n"
        "SHA256=" +
            QByteArray(64, 'A') +
            "\nsize=123\npage=https://example.org/get\n"
            "later=unknown keys are for later versions\n",
        kInfoUrl);
    EXPECT_EQ(info.version, QStringLiteral("1.2.10.0"));
    // The relative name replaces the last segment of kInfoUrl, as URL resolution does.
    EXPECT_EQ(info.archive.toString(),
              QStringLiteral("https://up.example/files/upd/lumenbox-1.2.10.zip"));
    EXPECT_EQ(info.sha256, QByteArray(64, 'a'));
    EXPECT_EQ(info.size, 123);
    EXPECT_EQ(info.page.toString(), QStringLiteral("https://example.org/get"));
}

// One refused text. what labels the case in failure output; expected is the whole message,
// compared exactly.
struct BadInfoCase
{
    const char *what;
    QByteArray text;
    QString expected;
};

class ProgramUpdateInfoRefuses : public ::testing::TestWithParam<BadInfoCase>
{
};

TEST_P(ProgramUpdateInfoRefuses, SaysWhatIsWrong)
{
    EXPECT_EQ(parseError(GetParam().text), GetParam().expected) << GetParam().what;
}

// Each case differs from a valid file in one respect. "1.9999999999" is refused because its second
// number exceeds the int range instead of wrapping. "-1" counts as not a number, so no sign is
// accepted. 99999999999 parses as a number but exceeds the 1073741824-byte bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramUpdateInfoRefuses,
    ::testing::Values(
        BadInfoCase{"no version", "archive=a.zip\nsha256=" + kSha,
                    QStringLiteral("the update information gives no \"version\"")},
        BadInfoCase{"words for a version", "version=2.0 beta\narchive=a.zip\nsha256=" + kSha,
                    QStringLiteral("\"2.0 beta\" is not a version number")},
        BadInfoCase{"five numbers", "version=1.2.3.4.5\narchive=a.zip\nsha256=" + kSha,
                    QStringLiteral("\"1.2.3.4.5\" is not a version number")},
        BadInfoCase{"a number too large for an int",
                    "version=1.9999999999\narchive=a.zip\nsha256=" + kSha,
                    QStringLiteral("\"1.9999999999\" is not a version number")},
        BadInfoCase{"a file address", "version=2\narchive=file:///etc/passwd\nsha256=" + kSha,
                    QStringLiteral("the update information gives no http or https address "
                                   "for \"archive\"")},
        BadInfoCase{"a script page",
                    "version=2\narchive=a.zip\npage=javascript:alert(1)\n"
                    "sha256=" +
                        kSha,
                    QStringLiteral("the update information gives no http or https address "
                                   "for \"page\"")},
        BadInfoCase{"a short checksum", "version=2\narchive=a.zip\nsha256=abc",
                    QStringLiteral("the update information gives no SHA-256 of 64 hex digits")},
        BadInfoCase{"a key twice", "version=2\nversion=3\narchive=a.zip\nsha256=" + kSha,
                    QStringLiteral("the update information gives \"version\" twice")},
        BadInfoCase{"an HTML error page", "<html><body>Not found</body></html>",
                    QStringLiteral("the update information has a line without a key: "
                                   "<html><body>Not found</body></html>")},
        BadInfoCase{"a negative size", "version=2\narchive=a.zip\nsize=-1\nsha256=" + kSha,
                    QStringLiteral("the update information gives a size that is not a number")},
        BadInfoCase{"an archive above the bound",
                    "version=2\narchive=a.zip\nsize=99999999999\nsha256=" + kSha,
                    QStringLiteral("the update archive is larger than 1073741824 bytes")},
        BadInfoCase{"a huge file", QByteArray(kMaxUpdateInfo + 1, '#'),
                    QStringLiteral("the update information is larger than 65536 bytes")}));

TEST(ProgramUpdateInfo, AddressComesFromTheServerOption)
{
    struct Case
    {
        QString server;
        QString expected;
    };
    // The option is trimmed and "/files/upd/lumenbox.inf" is appended to its path. An empty
    // option, a non-http scheme, a bare host or an address with a query all give an empty URL.
    const Case cases[] = {
        {QStringLiteral("https://lumenbox.zentrel.com"),
         QStringLiteral("https://lumenbox.zentrel.com/files/upd/lumenbox.inf")},
        {QStringLiteral(" http://127.0.0.1:8080/mirror/ "),
         QStringLiteral("http://127.0.0.1:8080/mirror/files/upd/lumenbox.inf")},
        {QString(), QString()}, // updates turned off
        {QStringLiteral("ftp://example.org"), QString()},
        {QStringLiteral("example.org"), QString()},
        {QStringLiteral("https://example.org/?x="), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramUpdateInfoUrl(c.server).toString(), c.expected) << c.server.toStdString();
}

TEST(CompareVersions, ComparesNumberByNumber)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected;
    };
    // Parts compare as numbers: "1.10" beats "1.9" because 10 > 9, "2" is below "10", missing
    // trailing parts count as 0, and "007" equals "7". The result is -1, 0 or 1.
    const Case cases[] = {
        {"1.10.0.0", "1.9.0.0", 1}, // as numbers, not as text
        {"0.1.0.0", "0.1", 0},      // missing numbers are 0
        {"0.1.0.1", "0.1.0.0", 1},  {"2", "10", -1}, {"1.2.3.4", "1.2.3.4", 0}, {"007.1", "7.1", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
    // A negative part or an empty string is not a version, so it throws instead of comparing.
    EXPECT_THROW(CompareVersions(QStringLiteral("1.-2"), QStringLiteral("1")), Error);
    EXPECT_THROW(CompareVersions(QStringLiteral(""), QStringLiteral("1")), Error);
}

TEST(ProgramUpdateChecksum, MatchesOnlyTheExactBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    test::writeFile(path, "archive bytes");
    const QByteArray good =
        QCryptographicHash::hash("archive bytes", QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(FileHasSha256(path, good));
    // Upper-case hex digits match as well as the lowercase form toHex gives.
    EXPECT_TRUE(FileHasSha256(path, good.toUpper()));
    test::writeFile(path, "archive bytez");
    // One changed byte is enough to fail. A missing file answers false rather than throwing.
    EXPECT_FALSE(FileHasSha256(path, good));
    EXPECT_FALSE(FileHasSha256(dir.filePath(QStringLiteral("missing")), good));
}

class InstallUpdate : public ::testing::Test
{
protected:
    // The program folder holds an executable, a settings file that no archive touches, and a
    // nested data file. Tests can then see what is replaced and what is kept. The archive goes
    // inside the program folder, where FinishUpgrade finds it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("program/"));
        test::writeFile(m_program + QStringLiteral("lumenbox"), "old program");
        test::writeFile(m_program + QStringLiteral("lumenbox.ini"), "[Recent]");
        test::writeFile(m_program + QStringLiteral("data/templates/a/index.xsl"), "old page");
        m_archive = m_program + QLatin1String(kUpdateArchiveName);
    }

    // Writes the entries as the update archive, then runs the install and hands back its message.
    QString finish(const QList<ZipTestEntry> &entries)
    {
        test::writeZip(m_archive, entries);
        return FinishUpgrade(m_program);
    }

    QTemporaryDir m_dir;
    QString m_program;
    QString m_archive;
};

TEST_F(InstallUpdate, ReplacesFilesKeepsOthersAndDeletesTheArchive)
{
    // Modes follow Unix: 0100755 is an executable regular file, 040755 a folder, and 0 gives no
    // mode. "./docs/readme.txt" shows that a leading "./" is dropped and that missing parent
    // folders are created.
    EXPECT_EQ(finish({{"lumenbox", "new program", 0100755},
                      {"data/", {}, 040755},
                      {"data/templates/a/index.xsl", "new page"},
                      {"data/templates/b/", {}, 040755},
                      {"./docs/readme.txt", "read me", 0}}),
              QString());
    // The archive's own line is absent and "lumenbox.ini=[Recent]" remains. So the archive is
    // deleted, and files it does not name survive.
    EXPECT_EQ(
        listing(m_program),
        (QStringList{"data/", "data/templates/", "data/templates/a/",
                     "data/templates/a/index.xsl=new page", "data/templates/b/", "docs/",
                     "docs/readme.txt=read me", "lumenbox=new program", "lumenbox.ini=[Recent]"}));
    // The executable bit follows each entry's mode: set for 0100755, not set for 0.
    EXPECT_TRUE(QFileInfo(m_program + QStringLiteral("lumenbox")).isExecutable());
    EXPECT_FALSE(QFileInfo(m_program + QStringLiteral("docs/readme.txt")).isExecutable());
}

struct HostileArchiveCase
{
    const char *what;
    QList<ZipTestEntry> entries;
    QString expected;
};

class InstallUpdateRefuses : public InstallUpdate,
                             public ::testing::WithParamInterface<HostileArchiveCase>
{
};

TEST_P(InstallUpdateRefuses, WritesNothingAndDeletesTheArchive)
{
    // Snapshot taken before the install, so the check after it covers every file, including the
    // archive the install deletes.
    const QStringList before = listing(m_program);
    // The escape target lies beside the program folder, where "../" would lead.
    const QString outside = m_dir.filePath(QStringLiteral("evil"));
    EXPECT_EQ(finish(GetParam().entries), GetParam().expected) << GetParam().what;
    QStringList after = listing(m_program);
    // The first and fifth cases put a valid "lumenbox" entry before the bad one. An unchanged
    // folder therefore shows that the whole archive is checked before anything is written.
    EXPECT_EQ(after, before) << GetParam().what;
    EXPECT_FALSE(QFileInfo::exists(outside));
    // The absolute-name case points here, so the test checks that no file appeared at that path.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/lumenbox-update-evil")));
}

// "..\\evil" is treated as an escape, so a backslash counts as a separator. "C:evil" counts as
// absolute. "./lumenbox" and "lumenbox" name the same file. "." reduces to no name. Mode 0120777
// marks a symbolic link.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallUpdateRefuses,
    ::testing::Values(
        HostileArchiveCase{"parent folder after a good entry",
                           {{"lumenbox", "new"}, {"data/../../evil", "x"}},
                           QStringLiteral("the update archive holds an entry that points out "
                                          "of the program folder: data/../../evil")},
        HostileArchiveCase{"backslash parent",
                           {{"..\\evil", "x"}},
                           QStringLiteral("the update archive holds an entry that points out "
                                          "of the program folder: ..\\evil")},
        HostileArchiveCase{"absolute name",
                           {{"lumenbox", "new"}, {"/tmp/lumenbox-update-evil", "x"}},
                           QStringLiteral("the update archive holds an entry with an absolute "
                                          "name: /tmp/lumenbox-update-evil")},
        HostileArchiveCase{"drive letter",
                           {{"C:evil", "x"}},
                           QStringLiteral("the update archive holds an entry with an absolute "
                                          "name: C:evil")},
        HostileArchiveCase{"symbolic link",
                           {{"lumenbox", "new"}, {"link", "/etc/passwd", 0120777}},
                           QStringLiteral("the update archive holds a link or special file: "
                                          "link")},
        HostileArchiveCase{"the same file twice",
                           {{"lumenbox", "new"}, {"./lumenbox", "other"}},
                           QStringLiteral("the update archive holds lumenbox twice")},
        HostileArchiveCase{"a name without a file",
                           {{"lumenbox", "new"}, {".", "x", 0100644}},
                           QStringLiteral("the update archive holds an entry without a name")}));

TEST_F(InstallUpdate, FileOverAFolderNamesTheFolder)
{
    const QStringList before = listing(m_program);
    // A file entry whose name matches an existing folder is refused. The message carries the
    // folder's full path, and nothing changes.
    EXPECT_EQ(finish({{"data", "file"}}),
              QStringLiteral("cannot replace the folder %1data with a file").arg(m_program));
    EXPECT_EQ(listing(m_program), before);
}

TEST_F(InstallUpdate, NotAZipArchiveIsReportedAndDeleted)
{
    test::writeFile(m_archive, "<html>proxy login page</html>");
    const QStringList before = listing(m_program);
    // Only the start of the message is compared, so any detail after it may vary.
    EXPECT_TRUE(FinishUpgrade(m_program).startsWith(
        QStringLiteral("the update archive is not a readable ZIP archive")));
    EXPECT_FALSE(QFileInfo::exists(m_archive));
    QStringList expected = before;
    // The install deletes the archive even on refusal, so its line is removed from the
    // expectation.
    expected.removeIf(
        [](const QString &line) { return line.startsWith(QLatin1String(kUpdateArchiveName)); });
    EXPECT_EQ(listing(m_program), expected);
}

TEST_F(InstallUpdate, UnpackedSizeIsBoundedForTheWholeArchive)
{
    // Each entry stays below the bound; together they pass it.
    const QByteArray chunk(600, '\0');
    // With a bound of 1000, each 600-byte entry passes alone, but the running total of 1200 does
    // not. The bound therefore applies to the sum.
    test::writeZip(m_archive, {{"a", chunk}, {"b", chunk}});
    const QStringList before = listing(m_program);
    try {
        // Called directly with a small bound. Unlike FinishUpgrade, it reports the refusal by
        // throwing Error.
        InstallUpdateArchive(m_archive, m_program, 1000);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("the update archive unpacks to more than 1000 bytes"));
    }
    EXPECT_EQ(listing(m_program), before);
}

TEST_F(InstallUpdate, NothingToDoWithoutAnArchive)
{
    const QStringList before = listing(m_program);
    // Without an archive there is nothing to install: the result is empty and the folder is
    // untouched.
    EXPECT_EQ(FinishUpgrade(m_program), QString());
    EXPECT_EQ(listing(m_program), before);
}

TEST(CanReplaceProgramFiles, OnlyWhenTheProgramLivesInAWritableProgramFolder)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString other = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(program);
    QDir().mkpath(other);
    // The same folder passed twice, once with a trailing slash, still counts as one folder.
    EXPECT_TRUE(CanReplaceProgramFiles(program + QLatin1Char('/'), program));
    // An installed program: the executable in a system folder, the data elsewhere.
    EXPECT_FALSE(CanReplaceProgramFiles(program, other));
    // A folder that does not exist is never replaceable.
    EXPECT_FALSE(CanReplaceProgramFiles(dir.filePath(QStringLiteral("missing")),
                                        dir.filePath(QStringLiteral("missing"))));
    // Skipped when running as root, whose writes ignore permission bits. Otherwise, removing the
    // owner's write bit must make the check fail.
    if (::geteuid() != 0) {
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(CanReplaceProgramFiles(program, program));
        // Write permission is restored so QTemporaryDir can remove the folder afterwards.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
