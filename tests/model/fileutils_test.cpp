/*
 * Exercises the file helpers with GoogleTest, starting with the pure string functions
 * NormalizePath and LastPos and moving on to helpers that touch disk inside the folder that
 * TestHome provides. GoogleTest builds a new FileUtilsTest fixture for each test, so each test
 * gets its own TestHome. Each test then builds its paths with at(). The checks cover file sizes
 * above 32 bits, nested folder creation, attribute masks including symbolic links, block-wise
 * copying and its error messages, and temporary-name generation. They also cover how the program
 * folder follows an environment variable and how version text is formatted.
 */
#include "error.h"
#include "fileutils.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lumenbox;
using lumenbox::test::readFile;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

// One parameterized instance: the raw input path and the exact string NormalizePath must return
// for it.
struct NormalizeCase
{
    QString in;
    QString out;
};
class NormalizePathTest : public ::testing::TestWithParam<NormalizeCase>
{};
TEST_P(NormalizePathTest, UsesSingleForwardSlashes)
{
    EXPECT_EQ(NormalizePath(GetParam().in), GetParam().out);
}
// The cases cover doubled forward slashes, backslashes turned into forward slashes, a mixed
// backslash-slash pair collapsing to one slash, and a null QString passing through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalizePathTest,
    ::testing::Values(NormalizeCase{QStringLiteral("/a//b/c//d"), QStringLiteral("/a/b/c/d")},
                      NormalizeCase{QStringLiteral("C:\\x\\\\y\\z.tmp"), QStringLiteral("C:/x/y/z.tmp")},
                      NormalizeCase{QStringLiteral("a\\/b"), QStringLiteral("a/b")},
                      // One pass, left to right: four slashes become two, three become two.
                      NormalizeCase{QStringLiteral("a////b"), QStringLiteral("a//b")},
                      NormalizeCase{QStringLiteral("a///b"), QStringLiteral("a//b")},
                      NormalizeCase{QString(), QString()}));

TEST(LastPos, FindsLastOneBasedPosition)
{
    // LastPos takes the needle first and the haystack second and answers 1-based: the last "/" in
    // "/a/b/c" is at index 4, reported as 5, and 0 means not found.
    EXPECT_EQ(LastPos(QStringLiteral("/"), QStringLiteral("/a/b/c")), 5);
    // In "abxab" the last "ab" starts at index 3, so the result is 4 rather than the first match's
    // 1.
    EXPECT_EQ(LastPos(QStringLiteral("ab"), QStringLiteral("abxab")), 4);
    EXPECT_EQ(LastPos(QStringLiteral("z"), QStringLiteral("abc")), 0);
    // A needle longer than the haystack gives 0 rather than a negative position.
    EXPECT_EQ(LastPos(QStringLiteral("abcd"), QStringLiteral("abc")), 0);
    EXPECT_EQ(LastPos(QStringLiteral("abc"), QStringLiteral("abc")), 1);
}

class FileUtilsTest : public ::testing::Test
{
protected:
    TestHome home;
    // Joins a name under the home folder with one slash; names may contain further slashes to
    // reach nested paths.
    QString at(const QString &name) const { return home.path() + QLatin1Char('/') + name; }
};

TEST_F(FileUtilsTest, FileSizeOfReportsSizesBeyondFourGigabytes)
{
    // A missing file reports -1, not 0, so callers can tell it apart from an empty file.
    EXPECT_EQ(FileSizeOf(at(QStringLiteral("missing"))), -1);
    writeFile(at(QStringLiteral("small")), QByteArray(1234, 'x'));
    EXPECT_EQ(FileSizeOf(at(QStringLiteral("small"))), 1234);

    // A sparse file: no disk space used, but a size no 32-bit field can hold.
    QFile big(at(QStringLiteral("big")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 5 << 30 is 5368709120, plus 17 gives 5368709137, which exceeds 2^32; a result cut to 32 bits
    // would read 1073741841 instead.
    const qint64 size = (qint64(5) << 30) + 17;
    ASSERT_TRUE(big.resize(size));
    big.close();
    EXPECT_EQ(FileSizeOf(big.fileName()), size);
}

TEST_F(FileUtilsTest, ForceFoldersCreatesEveryMissingLevel)
{
    // The trailing slash is accepted, and all three missing levels a, b and c are made in one
    // call.
    const QString deep = at(QStringLiteral("a/b/c/"));
    EXPECT_TRUE(ForceFolders(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(ForceFolders(deep)); // already there
    writeFile(at(QStringLiteral("file")), "x");
    // A regular file standing where a folder level should be makes the call return false instead
    // of throwing.
    EXPECT_FALSE(ForceFolders(at(QStringLiteral("file/sub"))));
}

TEST_F(FileUtilsTest, HasAttributesTellsFoldersFromFiles)
{
    writeFile(at(QStringLiteral("f.txt")), "x");
    EXPECT_TRUE(HasAttributes(home.path(), faDirectory));
    EXPECT_FALSE(HasAttributes(at(QStringLiteral("f.txt")), faDirectory));
    // A mask of 0 asks for no attribute, so the call only reports whether the path exists.
    EXPECT_TRUE(HasAttributes(at(QStringLiteral("f.txt")), 0));
    EXPECT_FALSE(HasAttributes(at(QStringLiteral("missing")), 0));
    EXPECT_FALSE(HasAttributes(at(QStringLiteral("missing")), faDirectory));
    // A symbolic link to a folder counts as a folder and as a link at the same time.
    ASSERT_TRUE(QFile::link(home.path(), at(QStringLiteral("link"))));
    EXPECT_TRUE(HasAttributes(at(QStringLiteral("link")), faDirectory | faSymLink));
}

TEST_F(FileUtilsTest, CopyFileToCopiesIntoFilesAndFolders)
{
    // Sizes around the 8192-byte block: a short read ends the copy.
    for (const int size : {0, 1, 8191, 8192, 8193, 3 * 8192, 100000}) {
        // Each byte depends on its position, so a shifted or dropped byte shows up as a mismatch;
        // size 0 checks that an empty source yields an empty copy.
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 7 + 3);
        const QString source = at(QStringLiteral("src_%1.bin").arg(size));
        writeFile(source, data);

        const QString file = at(QStringLiteral("copy.bin"));
        // The same destination file is reused on every size, so each copy must fully replace the
        // previous one.
        CopyFileTo(source, file);
        // Streaming the size into the failure message names the size that broke.
        EXPECT_EQ(readFile(file), data) << size;

        ForceFolders(at(QStringLiteral("out")));
        // An existing folder as destination keeps the source's file name inside it, as the path on
        // the next line shows.
        CopyFileTo(source, at(QStringLiteral("out")));
        EXPECT_EQ(readFile(at(QStringLiteral("out/src_%1.bin").arg(size))), data) << size;
    }
    // An existing, longer destination is replaced, not overlaid.
    writeFile(at(QStringLiteral("short")), "ab");
    writeFile(at(QStringLiteral("long")), "0123456789");
    CopyFileTo(at(QStringLiteral("short")), at(QStringLiteral("long")));
    // Had the bytes been written over the old file, the result would have been "ab23456789".
    EXPECT_EQ(readFile(at(QStringLiteral("long"))), QByteArray("ab"));
}

TEST_F(FileUtilsTest, CopyFileToReportsWhichFileFailed)
{
    const QString missing = at(QStringLiteral("missing.jpg"));
    try {
        // FAIL only runs if CopyFileTo returned without throwing Error.
        CopyFileTo(missing, at(QStringLiteral("x")));
        FAIL() << "no error";
    } catch (const Error &e) {
        // The message names the full source path after the fixed prefix.
        EXPECT_EQ(e.message(), QStringLiteral("Cannot open file ") + missing);
    }
    writeFile(at(QStringLiteral("ok.jpg")), "x");
    // CopyFileTo does not create missing folder levels, and the error names the target path, not
    // the source.
    const QString target = at(QStringLiteral("no/such/folder/x.jpg"));
    try {
        CopyFileTo(at(QStringLiteral("ok.jpg")), target);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file ") + target);
    }
}

TEST_F(FileUtilsTest, DeleteIfExistsIgnoresMissingFiles)
{
    writeFile(at(QStringLiteral("gone")), "x");
    DeleteIfExists(at(QStringLiteral("gone")));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("gone"))));
    // The second call on a path that is already gone must simply return without throwing.
    DeleteIfExists(at(QStringLiteral("gone")));
}

TEST_F(FileUtilsTest, TempGuidFileNameGivesFreshNamesInProgramTemp)
{
    const QString a = TempGuidFileName();
    const QString b = TempGuidFileName();
    EXPECT_NE(a, b);
    // The expected form is a path ending in /Temp/, then a braced lowercase 8-4-4-4-12 hex
    // identifier, then .tmp.
    const QRegularExpression form(QStringLiteral(
        "^.*/Temp/\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}\\.tmp$"));
    for (const QString &name : {a, b}) {
        EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
        // The returned names are normalized, so the expected prefix is normalized the same way
        // before comparing.
        EXPECT_TRUE(name.startsWith(NormalizePath(home.programFolder() + QStringLiteral("Temp/"))));
        // Only a name is produced; no file is created for it.
        EXPECT_FALSE(QFileInfo::exists(name));
    }
    // The Temp folder itself is created as a side effect of asking for a name.
    EXPECT_TRUE(QFileInfo(home.programFolder() + QStringLiteral("Temp")).isDir());
}

TEST_F(FileUtilsTest, TempFileWithExtensionGivesAFreeName)
{
    const QString a = TempFileWithExtension(QStringLiteral(".jpg"));
    // The extension is accepted without its dot; the next checks show ".png" still ends the name.
    const QString b = TempFileWithExtension(QStringLiteral("png"));
    EXPECT_TRUE(a.endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(b.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QLatin1Char('~')));
    EXPECT_NE(a, b);
    EXPECT_FALSE(QFileInfo::exists(a));
    // These names go in the system temporary folder, not in the program's Temp folder.
    EXPECT_EQ(QFileInfo(a).absolutePath(), QDir::tempPath());
    // The name is found without leaving anything behind in the shared folder.
    for (const QString &name : {a, b}) {
        const QFileInfo info(name);
        EXPECT_FALSE(QFileInfo::exists(info.absolutePath() + QLatin1Char('/') +
                                       info.completeBaseName() + QStringLiteral(".tmp")));
    }
}

TEST_F(FileUtilsTest, ProgramFolderFollowsLumenboxHome)
{
    EXPECT_EQ(ProgramFolder(), home.programFolder());
    // The value has a doubled slash and a trailing "x/.." to show the result is cleaned and ends
    // with one slash: ".../other//x/.." becomes ".../other/".
    qputenv("LUMENBOX_HOME", QFile::encodeName(home.path() + QStringLiteral("/other//x/..")));
    EXPECT_EQ(ProgramFolder(), home.path() + QStringLiteral("/other/"));
    // Restores the variable so later tests in the same process see the TestHome folder again.
    qputenv("LUMENBOX_HOME", QFile::encodeName(home.programFolder()));
}

TEST(FileVersionText, FormatsTheProgramVersion)
{
    // An empty file name selects the running program, and each %d takes the next of four version
    // numbers.
    const QString version = FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(version)
                    .hasMatch())
        << version.toStdString();
    // A format with fewer %d uses only the leading numbers: "v%d.%d" equals "v" plus the first two
    // fields.
    EXPECT_EQ(FileVersionText(QString(), QStringLiteral("v%d.%d")), version.section(QLatin1Char('.'), 0, 1).prepend(QLatin1Char('v')));
    // The format is never handed to printf: stray conversions stay text.
    EXPECT_EQ(FileVersionText(QString(), QStringLiteral("%s %n 100%%")), QStringLiteral("%s %n 100%"));
    // Asking about /bin/sh gives an empty string, not a half-filled format.
    EXPECT_EQ(FileVersionText(QStringLiteral("/bin/sh"), QStringLiteral("%d")), QString());
}
