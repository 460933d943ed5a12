#include "fileentry.h"
#include "imagecodecs.h"
#include "templatemaker.h"
#include "templatemanager.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lumenbox;
using lumenbox::test::readFile;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

namespace {

const char kPage[] = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text" encoding="ISO-8859-1"/>
<xsl:template match="/">ROOT RULE MUST NOT START THE PAGE</xsl:template>
<xsl:template match="album"><xsl:value-of select="title"/><xsl:text>&#10;</xsl:text>
<xsl:for-each select="images/image">
<xsl:value-of select="image"/>|<xsl:value-of select="thumb"/>|<xsl:value-of select="hosting"/>
<xsl:text>&#10;</xsl:text></xsl:for-each>
</xsl:template>
</xsl:stylesheet>)";

// The first child element named exactly `name` (FindChild would return an element
// named like the one asked for itself).
XmlNode child(const XmlNode &parent, const char *name)
{
    for (const XmlNode &c : parent.childElements()) {
        if (c.name() == QLatin1String(name))
            return c;
    }
    return {};
}

QImage picture(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

class TemplateMakerTest : public ::testing::Test
{
protected:
    TestHome home;
    QString templateFolder;
    QString out;
    std::unique_ptr<TTemplateManager> manager;
    std::vector<std::unique_ptr<TFileEntry>> owned;
    QList<TFileEntry *> entries;

    void SetUp() override
    {
        templateFolder = home.path() + QStringLiteral("/tmpl/");
        out = home.path() + QStringLiteral("/album/");
        writeFile(templateFolder + QStringLiteral("index.txt"), kPage);
        writeFile(templateFolder + QStringLiteral("css/site.css"), "body{}");
        writeFile(templateFolder + QStringLiteral("css/notes.txt"), "not copied");
        writeFile(templateFolder + QStringLiteral("logo.svg"), "<svg/>");
        writeTemplate("<files><page>index.txt</page><!-- c --><skip><![CDATA[x]]></skip></files>"
                      "<copy><d mask=\"*.css\">css</d><f>logo.svg</f></copy>");
    }

    void writeTemplate(const QByteArray &body)
    {
        writeFile(templateFolder + QStringLiteral("template.xml"),
                  "<template><name>Test</name><version>3</version>" + body + "</template>");
        manager = std::make_unique<TTemplateManager>(templateFolder);
    }

    TFileEntry *add(const QString &name, const QByteArray &bytes, int order)
    {
        auto entry = std::make_unique<TFileEntry>();
        entry->Path = home.path() + QLatin1Char('/') + name;
        entry->Title = name;
        entry->Order = order;
        if (!bytes.isEmpty())
            writeFile(entry->Path, bytes);
        entries.append(entry.get());
        owned.push_back(std::move(entry));
        return entries.last();
    }

    // Runs the maker to its end; returns the number of progress reports.
    int run(TTemplateMaker &maker, QList<int> *percents = nullptr)
    {
        maker.Template = manager->Templates.at(0).get();
        maker.Entries = &entries;
        maker.OutputFolder = out;
        QSignalSpy progress(&maker, &TTemplateMaker::OnProgress);
        QSignalSpy done(&maker, &TTemplateMaker::OnDone);
        QObject::connect(&maker, &TTemplateMaker::OnProgress, &maker, [percents](TTemplateMaker *m) {
            if (percents)
                percents->append(m->Percent());
        });
        maker.start();
        EXPECT_TRUE(done.wait(20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), 1);
        return int(progress.count());
    }
};

} // namespace

TEST_F(TemplateMakerTest, WritesPicturesDocumentPagesAndCopies)
{
    TFileEntry *uploaded = add(QStringLiteral("a.jpg"), {}, 1);
    uploaded->ImageUrl = QStringLiteral("https://host/a.jpg");
    uploaded->ServiceUrl = QStringLiteral("catbox");
    add(QStringLiteral("b.png"), imaging::encodePng(picture(400, 300, Qt::red)), 2);
    add(QStringLiteral("c.bmp"), QByteArray(), 3);
    imaging::saveImageFile(picture(300, 600, Qt::blue), entries.last()->Path);
    std::swap(entries[0], entries[2]); // processing follows Order, not list position

    TTemplateMaker maker;
    maker.Title = QStringLiteral("Été");
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("300x20");
    maker.ResizePreset = 3; // 320x240
    maker.Params = QList<QStringList>{{QStringLiteral("a=b=c"), QStringLiteral("novalue")},
                                      {QStringLiteral("cols=3")}};
    QList<int> percents;
    EXPECT_EQ(run(maker, &percents), 3);
    EXPECT_EQ(percents, (QList<int>{0, 33, 67}));

    const QString images = out + QStringLiteral("images/");
    EXPECT_FALSE(QFileInfo::exists(images + QStringLiteral("im_0.jpg")));
    const auto b = imaging::decodeImageFile(images + QStringLiteral("im_1.png"));
    EXPECT_EQ(b.fileType, imaging::ftPNG);
    EXPECT_EQ(b.image.size(), QSize(320, 240));
    const auto bThumb = imaging::decodeImageFile(images + QStringLiteral("th_1.png"));
    EXPECT_EQ(bThumb.image.size(), QSize(250, 188)); // 300x20 clamps to 250x50; wider: width
    const auto c = imaging::decodeImageFile(images + QStringLiteral("im_2.jpg"));
    EXPECT_EQ(c.fileType, imaging::ftJPEG);
    EXPECT_EQ(c.image.size(), QSize(120, 240));
    EXPECT_EQ(imaging::decodeImageFile(images + QStringLiteral("th_2.jpg")).image.size(),
              QSize(25, 50));
    EXPECT_EQ(entries[1]->AlbumImageName, QStringLiteral("im_1.png"));

    const XmlDocument doc = XmlDocument::parse(maker.AlbumDocument(), QStringLiteral("album"));
    const XmlNode album = doc.root();
    QStringList order;
    for (const XmlNode &child : album.childElements())
        order << child.name();
    EXPECT_EQ(order, (QStringList{QStringLiteral("title"), QStringLiteral("local-path"),
                                  QStringLiteral("version"), QStringLiteral("template"),
                                  QStringLiteral("images")}));
    EXPECT_EQ(FindPath(album, QStringLiteral("local-path")).text(), out);
    EXPECT_EQ(FindPath(album, QStringLiteral("template/version")).text(), QStringLiteral("3"));
    const QList<XmlNode> params = FindPath(album, QStringLiteral("template/params")).childElements();
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(params[0].attribute(QStringLiteral("name")), QStringLiteral("a"));
    EXPECT_EQ(params[0].text(), QStringLiteral("b=c"));
    const QList<XmlNode> imageNodes = FindPath(album, QStringLiteral("images")).childElements();
    ASSERT_EQ(imageNodes.size(), 3);
    EXPECT_EQ(child(imageNodes[0], "hosting").text(), QStringLiteral("catbox"));
    EXPECT_EQ(child(imageNodes[1], "image").text(), QStringLiteral("images/im_1.png"));
    EXPECT_EQ(child(imageNodes[1], "thumb").text(), QStringLiteral("images/th_1.png"));
    EXPECT_FALSE(child(imageNodes[1], "hosting"));

    const QByteArray page = readFile(out + QStringLiteral("index.txt"));
    EXPECT_TRUE(page.startsWith("\xC9t\xE9\r\n")) << page.constData(); // ISO-8859-1 as declared
    EXPECT_TRUE(page.contains("https://host/a.jpg||catbox\r\n"));
    EXPECT_TRUE(page.contains("images/im_2.jpg|images/th_2.jpg|\r\n"));
    EXPECT_TRUE(page.endsWith("\r\n"));
    EXPECT_FALSE(page.contains("ROOT RULE"));
    EXPECT_FALSE(QByteArray(page).replace("\r\n", "").contains('\n'));

    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("css/site.css")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("css/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("logo.svg")));
    EXPECT_TRUE(maker.pagesWritten());
}

TEST_F(TemplateMakerTest, AllUploadedMakesNoPicturesAndNoProgress)
{
    add(QStringLiteral("a.jpg"), {}, 1)->ImageUrl = QStringLiteral("https://h/a.jpg");
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral(".PNG");
    maker.ThumbnailSize = QStringLiteral("120");
    EXPECT_EQ(run(maker), 0);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("images")));
    EXPECT_FALSE(maker.AlbumDocument().contains("local-path"));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("index.txt")));
}

TEST_F(TemplateMakerTest, ImagePhaseFailureEndsTheRunQuietly)
{
    add(QStringLiteral("b.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90X90"); // capital X: not a size
    EXPECT_EQ(run(maker), 0);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("index.txt")));
    EXPECT_TRUE(maker.AlbumDocument().isEmpty());
    EXPECT_FALSE(maker.pagesWritten());
}

TEST_F(TemplateMakerTest, StopBeforeStartWritesNothing)
{
    add(QStringLiteral("b.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90");
    maker.Terminate();
    EXPECT_EQ(run(maker), 0);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(TemplateMakerTest, PathsLeavingTheAlbumAreRefused)
{
    writeTemplate("<copy><f>../escape.txt</f></copy><files><p>../outside.txt</p></files>");
    writeFile(home.path() + QStringLiteral("/escape.txt"), "x");
    writeFile(home.path() + QStringLiteral("/outside.txt"), kPage);
    add(QStringLiteral("a.jpg"), {}, 1)->ImageUrl = QStringLiteral("https://h/a.jpg");
    TTemplateMaker maker;
    maker.ImagesFolder = QStringLiteral("pics");
    run(maker);
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/album/../outside.txt.page")));
    EXPECT_EQ(readFile(home.path() + QStringLiteral("/outside.txt")), QByteArray(kPage));
    EXPECT_FALSE(maker.pagesWritten());
    EXPECT_TRUE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(CrLfLines, EveryLineEndsWithCrLf)
{
    EXPECT_EQ(WithCrLfLines("a\nb", "UTF-8"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(WithCrLfLines("a\r\nb\r\n", "UTF-8"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(WithCrLfLines("a\rb\n\n", "UTF-8"), QByteArray("a\r\nb\r\n\r\n"));
    EXPECT_EQ(WithCrLfLines("", "UTF-8"), QByteArray());
    const QByteArray utf16 = WithCrLfLines(QByteArray("a\0\n\0", 4), "UTF-16LE");
    EXPECT_EQ(utf16, QByteArray("a\0\r\0\n\0", 6));
}
