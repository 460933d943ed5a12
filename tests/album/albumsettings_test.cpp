/*
 * Checks how album settings are stored as XML and read back. WriteAlbumSettings fills an Album
 * element from an AlbumSettings value, and ReadAlbumSettings turns it back into values plus
 * has-flags that tell a missing element from an empty one. StoredAlbumParam looks up one saved
 * template parameter, and the remaining tests cover the album form's helpers: resize rows, output
 * folder checks, the preview file and folders holding other files.
 */
#include "albumsettings.h"
#include "projectfile.h"
#include "templatemanager.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenbox;
using lumenbox::test::writeFile;

namespace {

XmlDocument parse(const char *xml)
{
    return XmlDocument::parse(QByteArray(xml), QStringLiteral("album"));
}

} // namespace

TEST(AlbumSettingsTest, WrittenSettingsReadBackThroughAProjectFile)
{
    AlbumSettings s;
    // Holds markup characters and quotes, so the round trip through the project file fails if any
    // of them is written unescaped.
    s.templateName = QStringLiteral("Grid <&> \"x\"");
    s.templateVersion = QStringLiteral("2.1");
    s.output = QStringLiteral("/tmp/My Album/");
    s.imagesFolder = QStringLiteral("pics");
    s.resize = QStringLiteral("Website (320x240)");
    s.thumbnail = QStringLiteral("200x150");
    s.format = QStringLiteral("PNG");
    // The first pair's value has a second "=" and markup characters, and it must come back
    // unchanged.
    s.params = QStringList{QStringLiteral("intro=a=b & <c>"), QStringLiteral("empty="),
                           QStringLiteral("no equals sign")};
    XmlDocument album;
    WriteAlbumSettings(album, s);
    ASSERT_FALSE(album.isNull());
    EXPECT_EQ(album.root().name(), QStringLiteral("Album"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.lbp"));
    // The settings travel inside a project file and come back through its album member, so that
    // file's writing and reading is covered as well.
    WriteProjectFile(path, album.root(), {});
    const AlbumSettings r = ReadAlbumSettings(ReadProjectFile(path).album);
    EXPECT_EQ(r.templateName, s.templateName);
    EXPECT_EQ(r.templateVersion, s.templateVersion);
    EXPECT_EQ(r.output, s.output);
    EXPECT_EQ(r.imagesFolder, s.imagesFolder);
    EXPECT_EQ(r.resize, s.resize);
    EXPECT_EQ(r.thumbnail, s.thumbnail);
    EXPECT_EQ(r.format, s.format);
    ASSERT_TRUE(r.params.has_value());
    // A pair without "=" names no field and is not kept; an empty value is.
    EXPECT_EQ(*r.params,
              (QStringList{QStringLiteral("intro=a=b & <c>"), QStringLiteral("empty=")}));
    EXPECT_TRUE(r.hasName && r.hasOutput && r.hasImagesFolder && r.hasResize && r.hasThumbnail &&
                r.hasFormat);
}

TEST(AlbumSettingsTest, RewritingReplacesEveryChildAndKeepsTheElement)
{
    // The old element carries an attribute, a stored param and an unknown child, and only the
    // attribute may survive.
    XmlDocument album = parse("<Album id=\"7\"><name>Old</name><params><param name=\"a\">1"
                              "</param></params><extra/></Album>");
    AlbumSettings s;
    s.templateName = QStringLiteral("New"); // and no params: the page had no form
    WriteAlbumSettings(album, s);
    // The element itself is reused, so its attributes stay while its children are replaced.
    EXPECT_EQ(album.root().attribute(QStringLiteral("id")), QStringLiteral("7"));
    QStringList names;
    for (const XmlNode &child : album.root().childElements())
        names << child.name();
    // The unknown child and the old params are gone, and with params unset no params element is
    // written at all.
    EXPECT_EQ(names, (QStringList{"name", "version", "output", "output-images", "images"}));
    const AlbumSettings r = ReadAlbumSettings(album);
    EXPECT_EQ(r.templateName, QStringLiteral("New"));
    EXPECT_FALSE(r.params.has_value());
    // The old param "a" went away with the old params element, so the lookup finds nothing.
    EXPECT_EQ(StoredAlbumParam(album, QStringLiteral("a")), QString());
}

TEST(AlbumSettingsTest, MissingElementsAreToldApartFromEmptyOnes)
{
    // output is present but empty, and images holds only format, so the flags for the other
    // children of images stay false.
    const AlbumSettings r = ReadAlbumSettings(parse("<Album><output/><images><format>GIF"
                                                    "</format></images></Album>"));
    EXPECT_TRUE(r.hasOutput);
    EXPECT_TRUE(r.output.isEmpty());
    EXPECT_TRUE(r.hasFormat);
    EXPECT_FALSE(r.hasName || r.hasImagesFolder || r.hasResize || r.hasThumbnail);
    // A null document reads as one with every element missing.
    EXPECT_FALSE(ReadAlbumSettings(XmlDocument()).hasName);
}

// One lookup: the XML put inside params, the name asked for and the text expected, which is empty
// when nothing matches.
struct StoredParamCase
{
    const char *params;
    const char *field;
    const char *expected;
};
class StoredParamTest : public ::testing::TestWithParam<StoredParamCase>
{
};
TEST_P(StoredParamTest, LastPlainTextParamOfTheExactNameWins)
{
    const StoredParamCase &c = GetParam();
    const XmlDocument album =
        parse((QByteArray("<Album><params>") + c.params + "</params></Album>").constData());
    EXPECT_EQ(StoredAlbumParam(album, QString::fromUtf8(c.field)), QString::fromUtf8(c.expected));
}
// Traced: two params named "a" give "2", the later one; "A" is another name, so "a" still gives
// "1"; a param with no name attribute is not found by an empty name; an absent name gives an empty
// string.
INSTANTIATE_TEST_SUITE_P(
    Params, StoredParamTest,
    ::testing::Values(
        StoredParamCase{"<param name='a'>1</param><param name='a'>2</param>", "a", "2"},
        StoredParamCase{"<param name='a'>1</param><param name='A'>2</param>", "a", "1"},
        // Only a single text node counts: CDATA, child elements and empty do not.
        StoredParamCase{"<param name='a'>1</param><param name='a'><![CDATA[2]]></param>", "a", "1"},
        StoredParamCase{"<param name='a'>1</param><param name='a'><b>2</b></param>", "a", "1"},
        StoredParamCase{"<param name='a'>1</param><param name='a'/>", "a", "1"},
        StoredParamCase{"<param>1</param>", "", ""},
        StoredParamCase{"<param name='b'>1</param>", "a", ""}));

TEST(AlbumSettingsTest, ResizeLabelsMapToPresetRows)
{
    EXPECT_EQ(ResizePresetRow(QStringLiteral("Don't resize my photoes")), 0);
    // Row 6 is found only for this exact spelling, with no space after the inch mark.
    EXPECT_EQ(ResizePresetRow(QStringLiteral("17\"Screen (1024x768)")), 6);
    EXPECT_EQ(ResizePresetRow(QStringLiteral("17\" Screen (1024x768)")), -1); // an old label
    EXPECT_EQ(ResizePresetRow(QString()), -1);
}

TEST(AlbumSettingsTest, OutputFolderProblems)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("tmpl/template.xml")), "<t><name>T</name></t>");
    TTemplateManager manager(dir.filePath(QStringLiteral("tmpl")));
    ASSERT_EQ(manager.Templates.size(), 1u);
    const TTemplate &t = *manager.Templates.front();
    const QString tmpl = dir.filePath(QStringLiteral("tmpl/"));
    // AlbumOutputProblem gives a message for each of these: empty, blank, a relative path, the
    // template folder itself and a folder inside it.
    EXPECT_NE(AlbumOutputProblem(QString(), t), QString());
    EXPECT_NE(AlbumOutputProblem(QStringLiteral("  "), t), QString());
    EXPECT_NE(AlbumOutputProblem(QStringLiteral("album/"), t), QString());
    EXPECT_NE(AlbumOutputProblem(tmpl, t), QString());
    EXPECT_NE(AlbumOutputProblem(tmpl + QStringLiteral("out/"), t), QString());
    // A link to the template folder is the template folder.
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("tmpl")), dir.filePath(QStringLiteral("link"))));
    EXPECT_NE(AlbumOutputProblem(dir.filePath(QStringLiteral("link/x/")), t), QString());
    // tmpl2 starts with the same characters as tmpl but is a sibling, so the check compares
    // folders, not string prefixes.
    EXPECT_EQ(AlbumOutputProblem(dir.filePath(QStringLiteral("tmpl2/")), t), QString());
}

TEST(AlbumSettingsTest, PreviewOpensTheFirstFileThatExists)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/");
    EXPECT_EQ(AlbumPreviewFile(out), QString()); // a folder is not a file
    writeFile(out + QStringLiteral("index.htm"), "x");
    EXPECT_EQ(AlbumPreviewFile(out), out + QStringLiteral("index.htm"));
    writeFile(out + QStringLiteral("index.html"), "x");
    // With both files present index.html is returned, so it is looked for before index.htm.
    EXPECT_EQ(AlbumPreviewFile(out), out + QStringLiteral("index.html"));
    // Typed without its separator the folder is not found: only a file of that name.
    EXPECT_EQ(AlbumPreviewFile(dir.path()), QString());
    EXPECT_EQ(AlbumPreviewFile(out + QStringLiteral("index.htm")),
              out + QStringLiteral("index.htm"));
    EXPECT_EQ(AlbumPreviewFile(QString()), QString());
}

// AlbumOutputHoldsOtherFiles answers whether the user must confirm writing into a folder, given
// the folder typed and the one stored for this album.
TEST(AlbumSettingsTest, OnlyAForeignFolderWithFilesNeedsTheUsersWord)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty/");
    const QString full = dir.filePath("full/");
    const QString hidden = dir.filePath("hidden/");
    QDir().mkpath(empty);
    writeFile(full + "notes.txt", "mine");
    writeFile(hidden + ".keep", "");
    struct Case
    {
        const char *label;
        QString output;
        QString stored;
        bool asks;
    };
    // Only an existing folder holding at least one entry, even a hidden one, asks, and only when
    // it is not the stored folder; the stored folder still matches when written without its
    // trailing separator.
    const Case cases[] = {
        {"missing", dir.filePath("new/"), QString(), false},
        {"empty", empty, QString(), false},
        {"files, nothing stored", full, QString(), true},
        {"files, another folder stored", full, empty, true},
        {"files, the album's own folder", full, full, false},
        {"the own folder written without its separator", full, full.chopped(1), false},
        {"only a hidden file", hidden, QString(), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AlbumOutputHoldsOtherFiles(c.output, c.stored), c.asks) << c.label;
}
