/*
 * Tests FileMask, the pattern CopyFolder matches against whole file names, and CopyFolder itself,
 * which copies the matching files of one folder into another and, when asked, its subfolders. The
 * fixture fills a source folder with plain, extensionless, nested, hidden and Recycled entries,
 * and each test checks what reaches the destination. An invalid mask goes to the fifth argument's
 * callback, notes on skipped links to the sixth, and a destination that cannot be made raises
 * Error.
 */
#include "copyfolder.h"
#include "error.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenbox;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

struct MaskCase
{
    const char *mask;
    const char *name;
    bool matches;
};
class FileMaskTest : public ::testing::TestWithParam<MaskCase>
{};
TEST_P(FileMaskTest, MatchesWholeNames)
{
    const auto &c = GetParam();
    const auto mask = FileMask::parse(QString::fromUtf8(c.mask));
    ASSERT_TRUE(mask.has_value()) << c.mask;
    EXPECT_EQ(mask->matches(QString::fromUtf8(c.name)), c.matches) << c.mask << " / " << c.name;
}
// Traced: "*.*" needs a dot, so "readme" fails; letters match ignoring case, also inside ranges,
// so "[!a-c]*" rejects "Bee"; "?" is exactly one character; a trailing "-" in brackets is literal;
// a name without wildcards must equal the whole name.
INSTANTIATE_TEST_SUITE_P(
    Masks, FileMaskTest,
    ::testing::Values(MaskCase{"*.*", "photo.jpg", true}, MaskCase{"*.*", "readme", false},
                      MaskCase{"*", "readme", true}, MaskCase{"*.JPG", "a.jpg", true},
                      MaskCase{"*.jpg", "A.JpG", true}, MaskCase{"*.jpg", "a.jpeg", false},
                      MaskCase{"[a-c]*.png", "Apple.png", true},
                      MaskCase{"[a-c]*.png", "cat.PNG", true},
                      MaskCase{"[a-c]*.png", "dog.png", false},
                      MaskCase{"[!a-c]*", "dog", true}, MaskCase{"[!a-c]*", "Bee", false},
                      MaskCase{"?.txt", "a.txt", true}, MaskCase{"?.txt", "ab.txt", false},
                      MaskCase{"a*?", "a", true}, // "?" right after "*" adds nothing
                      MaskCase{"a**b", "ab", true}, MaskCase{"*b*", "abc", true},
                      MaskCase{"[xyz]", "Y", true}, MaskCase{"é*", "éte", true},
                      MaskCase{"é*", "Éte", false}, // only A to Z ignore case
                      MaskCase{"[a-]", "-", true}, MaskCase{"style.css", "style.css", true},
                      MaskCase{"style.css", "xstyle.css", false}));

TEST(FileMask, InvalidMasks)
{
    // Rejected: unclosed brackets, empty classes with or without "!", and a range with no start.
    for (const char *mask : {"[", "[abc", "[]", "[!]", "[-a]", "x[!-a]"})
        EXPECT_FALSE(FileMask::parse(QString::fromLatin1(mask)).has_value()) << mask;
    // Thirty stars in a row parse, thirty "*a" groups parse, and one more star does not, so the
    // limit counts separate star runs, not stars, and thirty is the most allowed.
    EXPECT_TRUE(FileMask::parse(QString(30, QLatin1Char('*'))).has_value());
    QString groups;
    for (int i = 0; i < 30; ++i)
        groups += QStringLiteral("*a");
    EXPECT_TRUE(FileMask::parse(groups).has_value());
    EXPECT_FALSE(FileMask::parse(groups + QStringLiteral("*")).has_value());
}

class CopyFolderTest : public ::testing::Test
{
protected:
    TestHome home;
    QString src() const { return home.path() + QStringLiteral("/src/"); }
    QString dst() const { return home.path() + QStringLiteral("/dst/"); }
    void SetUp() override
    {
        writeFile(src() + QStringLiteral("a.css"), "a");
        writeFile(src() + QStringLiteral("readme"), "r");
        writeFile(src() + QStringLiteral("sub/b.css"), "b");
        writeFile(src() + QStringLiteral("sub/deep/c.png"), "c");
        writeFile(src() + QStringLiteral(".git/config"), "g");
        writeFile(src() + QStringLiteral("Recycled/x.css"), "x");
        writeFile(src() + QStringLiteral(".hidden.css"), "h");
    }
    bool exists(const char *relative) const
    {
        return QFileInfo::exists(dst() + QString::fromLatin1(relative));
    }
};

TEST_F(CopyFolderTest, CopiesMatchingFilesAndOptionallyTheTree)
{
    // Not recursive: only a.css qualifies, since "readme" has no dot and subfolders are skipped.
    EXPECT_TRUE(CopyFolder(src(), dst(), QStringLiteral("*.*"), false, nullptr));
    EXPECT_TRUE(exists("a.css"));
    EXPECT_FALSE(exists("readme"));
    EXPECT_FALSE(exists("sub"));

    EXPECT_TRUE(CopyFolder(src(), dst(), QStringLiteral("*.css"), true, nullptr));
    EXPECT_TRUE(exists("sub/b.css"));
    EXPECT_TRUE(QFileInfo(dst() + QStringLiteral("sub/deep")).isDir()); // the tree, even empty
    EXPECT_FALSE(exists("sub/deep/c.png"));
    // .git, Recycled and .hidden.css stay behind even though Recycled/x.css and .hidden.css match
    // the mask.
    EXPECT_FALSE(exists(".git"));
    EXPECT_FALSE(exists("Recycled"));
    EXPECT_FALSE(exists(".hidden.css"));
}

TEST_F(CopyFolderTest, ReplacesFilesAndLeavesNoReadOnlyCopies)
{
    // The old copy is longer than the new content, so any leftover bytes would show in the read
    // below.
    writeFile(dst() + QStringLiteral("a.css"), "old and longer");
    // The source is made read-only, and the copy must still end up writable.
    QFile::setPermissions(src() + QStringLiteral("a.css"), QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_TRUE(CopyFolder(src(), dst(), QStringLiteral("a.css"), false, nullptr));
    EXPECT_EQ(test::readFile(dst() + QStringLiteral("a.css")), QByteArray("a"));
    EXPECT_TRUE(QFile::permissions(dst() + QStringLiteral("a.css")) & QFile::WriteOwner);
}

TEST_F(CopyFolderTest, InvalidMaskShowsItsMessageAndStops)
{
    QStringList messages;
    EXPECT_FALSE(CopyFolder(src(), dst(), QStringLiteral("["), true,
                            [&](const QString &m) { messages << m; }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Invalid mask \"[\" entered, see documentation")});
    // The destination exists afterwards, so it is made before the mask is checked.
    EXPECT_TRUE(QFileInfo(dst()).isDir());
}

TEST_F(CopyFolderTest, DestinationIsMadeOneLevelOnly)
{
    try {
        // Neither x nor y exists and only one missing level is created, so this call throws.
        CopyFolder(src(), dst() + QStringLiteral("x/y"), QStringLiteral("*"), false, nullptr);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create ") + dst() + QStringLiteral("x/y/"));
    }
}

// Copying a folder onto itself, directly or through a link, must leave every file whole.
TEST_F(CopyFolderTest, NeverRemovesAFileThatIsItsOwnSource)
{
    QFile::link(home.path() + QStringLiteral("/src"), home.path() + QStringLiteral("/alias"));
    for (const QString &target : {src(), home.path() + QStringLiteral("/alias/")}) {
        EXPECT_TRUE(CopyFolder(src(), target, QStringLiteral("*"), true, nullptr));
        // Each file still holds its single byte after serving as its own copy source.
        EXPECT_EQ(test::readFile(src() + QStringLiteral("a.css")), QByteArray("a"));
        EXPECT_EQ(test::readFile(src() + QStringLiteral("sub/b.css")), QByteArray("b"));
        EXPECT_EQ(test::readFile(src() + QStringLiteral("sub/deep/c.png")), QByteArray("c"));
    }
}

TEST_F(CopyFolderTest, LinksAndSpecialFilesAreSkippedWithANote)
{
    // The secret file lies outside src and is reachable only through the links made next.
    writeFile(home.path() + QStringLiteral("/private/secret.css"), "SECRET");
    QFile::link(home.path() + QStringLiteral("/private/secret.css"), src() + QStringLiteral("s.css"));
    QFile::link(home.path() + QStringLiteral("/private"), src() + QStringLiteral("sub/private"));
    // A named pipe whose name matches the mask, so only its file type can keep it out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src() + QStringLiteral("pipe.css")).constData(), 0600), 0);
    QStringList notes;
    EXPECT_TRUE(CopyFolder(src(), dst(), QStringLiteral("*.css"), true, nullptr,
                           [&](const QString &n) { notes << n; }));
    EXPECT_TRUE(exists("a.css"));
    EXPECT_FALSE(exists("s.css"));
    EXPECT_FALSE(exists("sub/private"));
    EXPECT_FALSE(exists("pipe.css"));
    // Each note names the source path and the reason; the pipe is only checked to be absent.
    EXPECT_TRUE(notes.contains(src() + QStringLiteral("s.css: left out, a symbolic link")));
    EXPECT_TRUE(notes.contains(src() + QStringLiteral("sub/private: left out, a symbolic link")));
}
