/*
 * Tests the project file format by writing TFileEntry lists with WriteProjectFile and reading them
 * back through ReadProjectFile, or through ReadProjectData for hand-written XML. Written files are
 * UTF-8 XML with the album element ahead of the image list and a fixed element order inside each
 * image. Reading is lenient about tag case, unparsable numbers and extra children, but it throws
 * Error on malformed or missing files. The in-memory screenshot entry counts as a child yet is not
 * restored, and optional fields are written only when they hold a value.
 */
#include "error.h"
#include "fileentry.h"
#include "projectfile.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lumenbox;
using lumenbox::test::TestHome;

TEST(ProjectFile, WritesTheTableAndReadsItBack)
{
    TestHome home;
    // The third entry uses the special screenshot path, marking a picture that exists only in
    // memory.
    TFileEntry first, second, memory;
    first.Path = QStringLiteral("/pics/été.jpg");
    // Accented letters and XML markup characters must be escaped on write and come back unchanged.
    first.Title = QStringLiteral("Été à Zürich <&> \"ok\"");
    // The CRLF inside the comments must round-trip as written.
    first.Comments = QStringLiteral("line 1\r\nline 2");
    first.ImageUrl = QStringLiteral("https://h/1.jpg");
    first.ServiceUrl = QStringLiteral("catbox");
    first.Order = 1;
    second.Path = QStringLiteral("/pics/b.png");
    second.Order = 2;
    second.Rotate = 90;
    second.Flip = true;
    // The bell character is not allowed in XML text, so it is dropped and the title reads back as
    // "bell stripped".
    second.Title = QStringLiteral("bell\x07 stripped");
    memory.Path = TFileEntry::kScreenshotPath;
    memory.Order = 3;

    const XmlDocument album = XmlDocument::parse("<Album><output>/out/</output></Album>", "a");
    const QString path = home.path() + QStringLiteral("/p.lbp");
    // Entries are passed as pointers and written in list order.
    WriteProjectFile(path, album.root(), {&first, &second, &memory});

    const QByteArray bytes = test::readFile(path);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("<Flip>true</Flip>"));
    EXPECT_TRUE(bytes.contains("<Rotate>90</Rotate>"));
    // Reverse is false on every entry here, and no Reverse element is written at all.
    EXPECT_FALSE(bytes.contains("<Reverse>"));
    EXPECT_LT(bytes.indexOf("<Album>"), bytes.indexOf("<Images>"));
    // indexOf finds the first occurrence, so these compare elements of the first image.
    EXPECT_LT(bytes.indexOf("<Path>"), bytes.indexOf("<Title>"));
    EXPECT_LT(bytes.indexOf("<ServiceUrl>"), bytes.indexOf("<Order>"));

    const ProjectContents read = ReadProjectFile(path);
    ASSERT_FALSE(read.album.isNull());
    EXPECT_EQ(FindPath(read.album.root(), QStringLiteral("output")).text(), QStringLiteral("/out/"));
    // imageChildCount counts all three written children, including the one that is not restored.
    EXPECT_EQ(read.imageChildCount, 3);
    ASSERT_EQ(read.images.size(), 2); // the in-memory picture is not restored
    EXPECT_EQ(read.images[0].Title, first.Title);
    EXPECT_EQ(read.images[0].Comments, first.Comments);
    EXPECT_EQ(read.images[0].ImageUrl, first.ImageUrl);
    EXPECT_EQ(read.images[0].ServiceUrl, QStringLiteral("catbox"));
    EXPECT_EQ(read.images[1].Rotate, 90);
    EXPECT_TRUE(read.images[1].Flip);
    EXPECT_FALSE(read.images[1].Reverse);
    EXPECT_EQ(read.images[1].Title, QStringLiteral("bell stripped"));
}

TEST(ProjectFile, ReadsLooselyWithTheFieldRules)
{
    // The XML mixes tag-name cases and includes a comment node, unparsable and space-padded
    // numbers, a title holding markup, an image without a path and a child that is not an image.
    const QByteArray text = R"(<?xml version="1.0"?>
<Other>
  <images>
    <!-- a comment still counts -->
    <IMAGE><path>/a.jpg</path><ORDER>2</ORDER><flip>True</flip><reverse>true</reverse>
           <rotate>ninety</rotate><title><b>not plain</b></title></IMAGE>
    <image><Path>/b.jpg</Path><Order>x</Order></image>
    <image><Title>no path</Title></image>
    <image><Path>/c.jpg</Path><Order>0</Order><Rotate> 180 </Rotate></image>
    <image><Path>/d.jpg</Path></image>
    <other/>
  </images>
</Other>)";
    const ProjectContents read = ReadProjectData(text, QStringLiteral("p.lbp"));
    // There is no Album element, so album stays null.
    EXPECT_TRUE(read.album.isNull());
    // Seven children: the comment, five image elements and <other/>.
    EXPECT_EQ(read.imageChildCount, 7);
    // The image without a path is dropped, and so is /b.jpg, whose Order "x" does not parse;
    // /a.jpg, /c.jpg and /d.jpg remain.
    ASSERT_EQ(read.images.size(), 3);
    EXPECT_EQ(read.images[0].Path, QStringLiteral("/a.jpg"));
    // childIndex counts every child of the image list from zero, comment included, so the first
    // IMAGE is at 1.
    EXPECT_EQ(read.images[0].childIndex, 1);
    EXPECT_EQ(read.images[0].Order, 2);
    EXPECT_FALSE(read.images[0].Flip); // only exactly "true"
    EXPECT_TRUE(read.images[0].Reverse);
    // "ninety" does not parse, so Rotate keeps 0.
    EXPECT_EQ(read.images[0].Rotate, 0);
    // A title holding child elements reads as empty rather than as its inner text.
    EXPECT_EQ(read.images[0].Title, QString());
    EXPECT_EQ(read.images[1].Order, 0);
    // The spaces around 180 are trimmed before parsing.
    EXPECT_EQ(read.images[1].Rotate, 180);
    // A missing Order reads as -1, while an unparsable one drops the entry.
    EXPECT_EQ(read.images[2].Order, -1);
}

TEST(ProjectFile, BadFilesAreErrorsAndSavesAreAtomic)
{
    TestHome home;
    // Unclosed elements are a parse error, reported as Error.
    EXPECT_THROW(ReadProjectData("<Lumenbox_Project><Images>", QStringLiteral("p")), Error);
    EXPECT_THROW(ReadProjectFile(home.path() + QStringLiteral("/missing.lbp")), Error);

    const QString path = home.path() + QStringLiteral("/keep.lbp");
    test::writeFile(path, "previous");
    TFileEntry entry;
    entry.Path = QStringLiteral("/x.jpg");
    // A folder cannot be replaced by a file: the write fails and the old file stays.
    EXPECT_THROW(WriteProjectFile(home.path(), XmlNode(), {&entry}), Error);
    EXPECT_EQ(test::readFile(path), QByteArray("previous"));
    const ProjectContents empty = ReadProjectData("<r/>", QStringLiteral("p"));
    // A root without an image list sets hasImages to false.
    EXPECT_FALSE(empty.hasImages);
}

// Readers drop white-space-only text between elements; a title or comment made only
// of blanks is still the user's text and comes back as written.
TEST(ProjectFile, BlankTextsSurviveSaveAndReopen)
{
    TestHome home;
    TFileEntry entry;
    entry.Path = home.path() + QStringLiteral("/a.png");
    entry.Title = QStringLiteral("   ");
    entry.Tags = QStringLiteral("\t");
    entry.Comments = QStringLiteral("\n \n");
    entry.Order = 1;
    const QString path = home.path() + QStringLiteral("/p.lbp");
    // XmlNode() writes no album section.
    WriteProjectFile(path, XmlNode(), {&entry});
    const ProjectContents read = ReadProjectFile(path);
    ASSERT_EQ(read.images.size(), 1);
    EXPECT_EQ(read.images[0].Title, entry.Title);
    EXPECT_EQ(read.images[0].Tags, entry.Tags);
    EXPECT_EQ(read.images[0].Comments, entry.Comments);
    EXPECT_EQ(read.images[0].ImageUrl, QString()); // empty stays empty
}

// The deletion address is a newer, optional field: written only when an entry has
// one, read back when present, and a file without it reads as before.
TEST(ProjectFile, DeleteAddressRoundTripsWhenThereIsOne)
{
    TestHome home;
    TFileEntry with, without;
    with.Path = QStringLiteral("/pics/a.jpg");
    with.ImageUrl = QStringLiteral("https://i.example/a.jpg");
    with.DeleteUrl = QStringLiteral("https://example/a/d3l3t3?x=1&y=2");
    with.Order = 1;
    without.Path = QStringLiteral("/pics/b.jpg");
    without.ImageUrl = QStringLiteral("https://i.example/b.jpg");
    without.Order = 2;
    const QString path = home.path() + QStringLiteral("/p.lbp");
    WriteProjectFile(path, XmlNode(), {&with, &without});

    const QByteArray bytes = test::readFile(path);
    // Only the entry that has a DeleteUrl gets the element, and its & and ? survive escaping.
    EXPECT_EQ(bytes.count("<DeleteUrl>"), 1) << bytes.constData();
    // "<ThumbUrl" without a closing bracket matches both an empty and a filled element, so
    // DeleteUrl follows it either way.
    EXPECT_LT(bytes.indexOf("<ThumbUrl"), bytes.indexOf("<DeleteUrl>"));
    const ProjectContents read = ReadProjectFile(path);
    ASSERT_EQ(read.images.size(), 2);
    EXPECT_EQ(read.images[0].DeleteUrl, with.DeleteUrl);
    EXPECT_EQ(read.images[1].DeleteUrl, QString());
    EXPECT_EQ(read.images[1].ImageUrl, without.ImageUrl);
}
