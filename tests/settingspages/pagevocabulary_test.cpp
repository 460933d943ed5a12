/*
 * Tests the free functions that classify page content: which links go to the desktop shell, how a
 * web image's address becomes a cache file name, how a picked colour is written back into a colour
 * field, which object and panel names are recognised, and how an image path in a page is resolved
 * inside the program folder. Most checks are parameterised tables whose rows are fed one at a time
 * through a single function. The last test builds a throwaway program folder, with a file outside
 * it and a symlink leading out, to show which paths come back empty.
 */
#include "pagevocabulary.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenbox;

// One row of the link table: an address and whether IsShellLink must answer true for it.
struct LinkCase
{
    const char *address;
    bool shell;
};

class ShellLinkTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(ShellLinkTest, MailAndPlainWebGoToTheDesktop)
{
    EXPECT_EQ(IsShellLink(QString::fromUtf8(GetParam().address)), GetParam().shell);
}

// Expected true: mailto and plain http in any letter case. Expected false: https, fragments,
// relative pages and other schemes.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ShellLinkTest,
    ::testing::Values(LinkCase{"mailto:me@example.org", true}, LinkCase{"MailTo:x", true},
                      LinkCase{"http://example.org/", true}, LinkCase{"HTTP://EXAMPLE.ORG", true},
                      // anywhere in the address
                      LinkCase{"page.html?next=http://example.org", true},
                      LinkCase{"https://example.org/", false}, LinkCase{"#top", false},
                      LinkCase{"help.html", false}, LinkCase{"ftp://example.org/", false}));

// One row of the cache-name table: an image source and the exact file name expected for it.
struct CacheNameCase
{
    const char *source;
    const char *name;
};

class ImageCacheNameTest : public ::testing::TestWithParam<CacheNameCase>
{
};

TEST_P(ImageCacheNameTest, KeepsHostAndFoldersInTheName)
{
    EXPECT_EQ(ImageCacheName(QString::fromUtf8(GetParam().source)),
              QString::fromUtf8(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ImageCacheNameTest,
    ::testing::Values(CacheNameCase{"http://Example.com/a/Logo.PNG", "example.comalogo.png"},
                      CacheNameCase{"http://example.com/b/logo.png", "example.comblogo.png"},
                      // the part after the last ":" (a port) or "\" counts
                      CacheNameCase{"http://127.0.0.1:8080/img/x.gif?v=2", "8080imgx.gifv=2"},
                      CacheNameCase{"http://host/dir\\sub\\pic.jpg", "pic.jpg"},
                      CacheNameCase{"http://host/<a>|\"b\".png", "hostab.png"},
                      // nothing that names the cache folder itself or its parent
                      CacheNameCase{"http://..", ""}, CacheNameCase{"http:.", ""}));

// Because folder names stay in the name, two files called pic.png in different folders get
// separate cache entries.
TEST(ImageCacheName, SameNameInTwoFoldersGivesTwoNames)
{
    EXPECT_NE(ImageCacheName(QStringLiteral("http://h/a/pic.png")),
              ImageCacheName(QStringLiteral("http://h/b/pic.png")));
    // IsWebImage accepts plain http only, whatever the case; https is expected false.
    EXPECT_FALSE(IsWebImage(QStringLiteral("https://h/a.png")));
    EXPECT_TRUE(IsWebImage(QStringLiteral("HTTP://h/a.png")));
}

// One row: the field's current text, the colour picked, and the text the field must then show.
struct PrefixCase
{
    const char *current;
    QColor color;
    const char *expected;
};

class ColorFieldTextTest : public ::testing::TestWithParam<PrefixCase>
{
};

TEST_P(ColorFieldTextTest, KeepsTheFieldsPrefix)
{
    EXPECT_EQ(ColorFieldText(QString::fromUtf8(GetParam().current), GetParam().color),
              QString::fromUtf8(GetParam().expected));
}

// The new text takes the current text's "#" or "0x" prefix and appends uppercase RRGGBB hex. For
// example, "0x00ff00" with blue gives "0x0000FF", while a bare or empty field gets the digits
// alone.
INSTANTIATE_TEST_SUITE_P(Fields, ColorFieldTextTest,
                         ::testing::Values(PrefixCase{"#ff8000", QColor(0, 0, 255), "#0000FF"},
                                           PrefixCase{"0x00ff00", QColor(0, 0, 255), "0x0000FF"},
                                           PrefixCase{"123456", QColor(0, 0, 255), "0000FF"},
                                           PrefixCase{"", QColor(255, 128, 0), "FF8000"},
                                           // "0X" is no prefix the fields know
                                           PrefixCase{"0X123456", QColor(1, 2, 3), "010203"}));

// Both names are matched whole and case is ignored. The refused object differs from the accepted
// one only in its first group, and "select" alone is not the panel name.
TEST(PageVocabulary, FlashAndColourPanelsAreRecognisedIgnoringCase)
{
    EXPECT_TRUE(IsFlashObject(QStringLiteral("CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000")));
    EXPECT_FALSE(IsFlashObject(QStringLiteral("clsid:00000000-ae6d-11cf-96b8-444553540000")));
    EXPECT_TRUE(IsSelectColorPanel(QStringLiteral("SELECTCOLOR")));
    EXPECT_FALSE(IsSelectColorPanel(QStringLiteral("select")));
}

// Only an existing regular file whose resolved path lies under the program folder is returned, as
// its canonical path; everything else gives an empty string.
TEST(PageImageFile, StaysInsideTheProgramFolder)
{
    // The temporary folder and everything written below are removed when the test ends.
    QTemporaryDir dir;
    const QString program = dir.path() + QStringLiteral("/program/");
    test::writeFile(program + QStringLiteral("data/images/a.png"), "png");
    test::writeFile(dir.path() + QStringLiteral("/secret.txt"), "secret");
    // The link sits inside the program folder but points at a file outside it, so only checking
    // the link's own path would not be enough to refuse it.
    QFile::link(dir.path() + QStringLiteral("/secret.txt"),
                program + QStringLiteral("data/link.png"));
    // The expected value is canonical, so the comparison holds even when the temporary path itself
    // passes through symlinks.
    const QString inside =
        QFileInfo(program + QStringLiteral("data/images/a.png")).canonicalFilePath();
    EXPECT_EQ(PageImageFile(QStringLiteral("data/images/a.png"), program), inside);
    // Backslashes count as separators, and a ".." that stays inside the folder is still accepted.
    EXPECT_EQ(PageImageFile(QStringLiteral("data\\images\\a.png"), program), inside);
    EXPECT_EQ(PageImageFile(QStringLiteral("data/images/../images/a.png"), program), inside);
    // Refused: climbing out with "..", absolute, drive and UNC paths, the outward link, a
    // directory, a missing file and an empty string. The streamed text names the input that
    // failed.
    for (const QString &refused :
         {QStringLiteral("../secret.txt"), QStringLiteral("data/../../secret.txt"),
          dir.path() + QStringLiteral("/secret.txt"), QStringLiteral("C:/secret.txt"),
          QStringLiteral("\\\\server\\share\\a.png"), QStringLiteral("data/link.png"),
          QStringLiteral("data/images"), QStringLiteral("data/images/missing.png"), QString()})
        EXPECT_EQ(PageImageFile(refused, program), QString()) << refused.toStdString();
}
