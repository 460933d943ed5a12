/*
 * Tests TTemplateMaker, which makes an album in the background: it writes each entry's picture and
 * thumbnail into an images folder, builds an album XML document, runs the template's pages through
 * their stylesheets and copies the files the template lists. The fixture writes a template with
 * one page, index.txt, a css folder copied by mask and one single file; run() points the maker at
 * that template, the entries and the output folder, starts it and waits for OnDone while counting
 * OnProgress. Later tests check what is left out and why: bad thumbnail sizes, unreadable
 * pictures, addresses other than web and relative ones, album folders inside the template, links,
 * hostile stylesheets and paths leaving the album. WithCrLfLines is tested at the end.
 */
#include "fileentry.h"
#include "imagecodecs.h"
#include "templatemaker.h"
#include "templatemanager.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenbox;
using lumenbox::test::readFile;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

namespace {

// Writes one line per image holding picture, thumbnail and hosting, separated by "|"; the text of
// the "/" rule must not appear in a page, which shows the transform starts at the album element
// rather than at the root.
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
    // Compares names exactly and returns a null node when no child matches.
    for (const XmlNode &c : parent.childElements()) {
        if (c.name() == QLatin1String(name))
            return c;
    }
    return {};
}

// A picture of one colour and the given size, enough for checking sizes and formats.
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
    // manager owns the template the maker reads; owned keeps each entry alive while entries hands
    // the maker plain pointers to them.
    std::unique_ptr<TTemplateManager> manager;
    std::vector<std::unique_ptr<TFileEntry>> owned;
    QList<TFileEntry *> entries;

    // The template lists index.txt as its page, the css folder with mask *.css, and logo.svg as a
    // single file, so notes.txt in css must stay behind.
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

    // A new manager is made each time, so the rewritten template.xml is the one run() uses.
    void writeTemplate(const QByteArray &body)
    {
        writeFile(templateFolder + QStringLiteral("template.xml"),
                  "<template><name>Test</name><version>3</version>" + body + "</template>");
        manager = std::make_unique<TTemplateManager>(templateFolder);
    }

    // Empty bytes write no file, for entries already uploaded or ones whose file the test makes
    // itself; ownership stays in owned and the returned pointer is for setting fields.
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
        // Records Percent() at each report, as it stands when the signal arrives.
        QObject::connect(&maker, &TTemplateMaker::OnProgress, &maker, [percents](TTemplateMaker *m) {
            if (percents)
                percents->append(m->Percent());
        });
        maker.start();
        // Gives the background run up to 20 seconds to finish.
        EXPECT_TRUE(done.wait(20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), 1);
        return int(progress.count());
    }
};

} // namespace

TEST_F(TemplateMakerTest, WritesPicturesDocumentPagesAndCopies)
{
    // No local file: the picture is at ImageUrl and ServiceUrl names its host.
    TFileEntry *uploaded = add(QStringLiteral("a.jpg"), {}, 1);
    uploaded->ImageUrl = QStringLiteral("https://host/a.jpg");
    uploaded->ServiceUrl = QStringLiteral("catbox");
    add(QStringLiteral("b.png"), imaging::encodePng(picture(400, 300, Qt::red)), 2);
    add(QStringLiteral("c.bmp"), QByteArray(), 3);
    // c.bmp is written by saveImageFile as a 300x600 picture.
    imaging::saveImageFile(picture(300, 600, Qt::blue), entries.last()->Path);
    std::swap(entries[0], entries[2]); // processing follows Order, not list position

    TTemplateMaker maker;
    maker.Title = QStringLiteral("Été");
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("300x20");
    maker.ResizePreset = 3; // 320x240
    // Pairs split at the first "=", so "a=b=c" gives name "a" and value "b=c"; "novalue" has no
    // "=" and is dropped, and with the inner lists merged two params result.
    maker.Params = QList<QStringList>{{QStringLiteral("a=b=c"), QStringLiteral("novalue")},
                                      {QStringLiteral("cols=3")}};
    QList<int> percents;
    EXPECT_EQ(run(maker, &percents), 3);
    // One report per entry, at its position out of three: 0/3, 1/3 and 2/3 round to 0, 33 and 67.
    EXPECT_EQ(percents, (QList<int>{0, 33, 67}));

    const QString images = out + QStringLiteral("images/");
    // Numbers follow Order, so a is 0, b is 1 and c is 2, and the uploaded a gets no local file.
    EXPECT_FALSE(QFileInfo::exists(images + QStringLiteral("im_0.jpg")));
    const auto b = imaging::decodeImageFile(images + QStringLiteral("im_1.png"));
    // b stays PNG although ImageFormat is JPG, while the BMP is converted to JPEG below.
    EXPECT_EQ(b.fileType, imaging::ftPNG);
    // 400x300 scaled into the 320x240 of preset 3 keeps its 4:3 shape exactly.
    EXPECT_EQ(b.image.size(), QSize(320, 240));
    const auto bThumb = imaging::decodeImageFile(images + QStringLiteral("th_1.png"));
    EXPECT_EQ(bThumb.image.size(), QSize(250, 188)); // 300x20 clamps to 250x50; wider: width
    const auto c = imaging::decodeImageFile(images + QStringLiteral("im_2.jpg"));
    EXPECT_EQ(c.fileType, imaging::ftJPEG);
    // Traced: 300x600 into 320x240 scales by min(320/300, 240/600) = 0.4, giving 120x240.
    EXPECT_EQ(c.image.size(), QSize(120, 240));
    // The same picture in the clamped 250x50 box scales by 50/600, giving 25x50.
    EXPECT_EQ(imaging::decodeImageFile(images + QStringLiteral("th_2.jpg")).image.size(),
              QSize(25, 50));
    EXPECT_EQ(entries[1]->AlbumImageName, QStringLiteral("im_1.png"));

    const XmlDocument doc = XmlDocument::parse(maker.AlbumDocument(), QStringLiteral("album"));
    const XmlNode album = doc.root();
    QStringList order;
    for (const XmlNode &child : album.childElements())
        order << child.name();
    // The order of the album document's children as the template sees them.
    EXPECT_EQ(order, (QStringList{QStringLiteral("title"), QStringLiteral("local-path"),
                                  QStringLiteral("version"), QStringLiteral("template"),
                                  QStringLiteral("images")}));
    // local-path holds the output folder here; it is absent when every entry is uploaded, as the
    // next test shows.
    EXPECT_EQ(FindPath(album, QStringLiteral("local-path")).text(), out);
    EXPECT_EQ(FindPath(album, QStringLiteral("template/version")).text(), QStringLiteral("3"));
    const QList<XmlNode> params = FindPath(album, QStringLiteral("template/params")).childElements();
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(params[0].attribute(QStringLiteral("name")), QStringLiteral("a"));
    EXPECT_EQ(params[0].text(), QStringLiteral("b=c"));
    const QList<XmlNode> imageNodes = FindPath(album, QStringLiteral("images")).childElements();
    ASSERT_EQ(imageNodes.size(), 3);
    // The uploaded entry carries its hosting name, while the local one at index 1 carries none.
    EXPECT_EQ(child(imageNodes[0], "hosting").text(), QStringLiteral("catbox"));
    EXPECT_EQ(child(imageNodes[1], "image").text(), QStringLiteral("images/im_1.png"));
    EXPECT_EQ(child(imageNodes[1], "thumb").text(), QStringLiteral("images/th_1.png"));
    EXPECT_FALSE(child(imageNodes[1], "hosting"));

    // Traced from kPage: the title line, then "address||host" for the uploaded entry with no
    // thumbnail, then local paths with empty hosting.
    const QByteArray page = readFile(out + QStringLiteral("index.txt"));
    EXPECT_TRUE(page.startsWith("\xC9t\xE9\r\n")) << page.constData(); // ISO-8859-1 as declared
    EXPECT_TRUE(page.contains("https://host/a.jpg||catbox\r\n"));
    EXPECT_TRUE(page.contains("images/im_2.jpg|images/th_2.jpg|\r\n"));
    EXPECT_TRUE(page.endsWith("\r\n"));
    EXPECT_FALSE(page.contains("ROOT RULE"));
    // Every line, the last included, ends in CRLF, and no bare LF is left.
    EXPECT_FALSE(QByteArray(page).replace("\r\n", "").contains('\n'));

    // The copy phase took only the .css files of css, plus logo.svg by name.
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
    // No picture needs making, so no progress is reported.
    EXPECT_EQ(run(maker), 0);
    // Neither the images folder nor local-path appears when every entry is uploaded.
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("images")));
    EXPECT_FALSE(maker.AlbumDocument().contains("local-path"));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("index.txt")));
}

TEST_F(TemplateMakerTest, InvalidThumbnailSizeEndsTheRunBeforeAnyPicture)
{
    add(QStringLiteral("b.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90X90"); // capital X: not a size
    // The size is rejected before any work: no progress, no page, no picture and no album
    // document.
    EXPECT_EQ(run(maker), 0);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("index.txt")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("images/im_0.png")));
    EXPECT_TRUE(maker.AlbumDocument().isEmpty());
    EXPECT_FALSE(maker.pagesWritten());
    // The failure text quotes the rejected size.
    EXPECT_TRUE(maker.failure().contains(QStringLiteral("90X90")));
}

// Pictures that cannot be read are left out with a note naming them; the album is
// made from the rest, and nothing of a left-out picture stays behind.
TEST_F(TemplateMakerTest, UnreadablePicturesAreLeftOutAndTheAlbumMadeFromTheRest)
{
    add(QStringLiteral("good.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    QByteArray damaged = imaging::encodeJpeg(picture(64, 48, Qt::green));
    // Keeps the first 20 bytes of a real JPEG and overwrites the rest, so the header starts right
    // but the data is no picture.
    damaged = damaged.left(20) + QByteArray(damaged.size() - 20, 'U');
    TFileEntry *broken = add(QStringLiteral("broken.jpg"), damaged, 2);
    TFileEntry *fifo = add(QStringLiteral("fifo.jpg"), {}, 3);
    // A FIFO stands where a picture file should be.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo->Path).constData(), 0600), 0);
    add(QStringLiteral("good2.png"), imaging::encodePng(picture(30, 40, Qt::blue)), 4);
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90");
    QList<int> percents;
    EXPECT_EQ(run(maker, &percents), 4); // progress after every entry, left out or not
    // Leaving pictures out is no failure; it only adds notes.
    EXPECT_TRUE(maker.failure().isEmpty()) << maker.failure().toStdString();
    EXPECT_TRUE(maker.notes().contains(broken->Path + QStringLiteral(": left out, not a readable picture")))
        << maker.notes().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(maker.notes().contains(fifo->Path + QStringLiteral(": left out, not a readable picture")));
    const QStringList written = QDir(out + QStringLiteral("images")).entryList(QDir::Files, QDir::Name);
    // Numbers keep the entries' positions, so the left-out 1 and 2 leave gaps instead of the rest
    // being renumbered.
    EXPECT_EQ(written, (QStringList{QStringLiteral("im_0.png"), QStringLiteral("im_3.png"),
                                    QStringLiteral("th_0.png"), QStringLiteral("th_3.png")}));
    const QByteArray page = readFile(out + QStringLiteral("index.txt"));
    EXPECT_TRUE(page.contains("images/im_0.png|images/th_0.png|\r\n"));
    EXPECT_TRUE(page.contains("images/im_3.png|images/th_3.png|\r\n"));
    EXPECT_FALSE(page.contains("im_1")) << page.constData();
    EXPECT_FALSE(page.contains("im_2"));
}

// Addresses come from hosts' answers and from project files someone sent: the album
// document carries only http, https and relative ones; an entry whose picture address
// is anything else is made from its local file like one never uploaded.
TEST_F(TemplateMakerTest, OnlyWebAndRelativeAddressesReachTheAlbum)
{
    TFileEntry *script = add(QStringLiteral("a.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    // Leading space and mixed case do not save this address; once it is refused the entry is made
    // from its local file, and the https ThumbUrl is not used either.
    script->ImageUrl = QStringLiteral(" JaVaScRiPt:alert(1)");
    script->ThumbUrl = QStringLiteral("https://h/a_t.jpg");
    TFileEntry *hosted = add(QStringLiteral("b.jpg"), {}, 2);
    hosted->ImageUrl = QStringLiteral("https://h/b.jpg");
    // Here only the thumbnail is refused: the picture address is kept and the thumb field comes
    // out empty.
    hosted->ThumbUrl = QStringLiteral("data:text/html,<script>alert(1)</script>");
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90");
    run(maker);
    const QByteArray page = readFile(out + QStringLiteral("index.txt"));
    EXPECT_TRUE(page.contains("images/im_0.png|images/th_0.png|\r\n")) << page.constData();
    EXPECT_TRUE(page.contains("https://h/b.jpg||\r\n")) << page.constData();
    EXPECT_FALSE(maker.AlbumDocument().contains("script"));
    EXPECT_FALSE(maker.AlbumDocument().contains("data:"));
}

struct AddressCase
{
    const char *address;
    const char *kept; // what the album may carry; empty: refused
};
class AlbumAddressTest : public ::testing::TestWithParam<AddressCase>
{};
// AlbumAddress returns the kept address trimmed, or an empty string when it is refused.
TEST_P(AlbumAddressTest, KeepsOnlyWebAndRelativeAddresses)
{
    const AddressCase &c = GetParam();
    EXPECT_EQ(AlbumAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.kept)) << c.address;
}
// Traced: http and https in any case are kept; surrounding whitespace is trimmed; relative and
// rooted paths stay, and a colon after a slash is no scheme; control characters, tabs or newlines
// inside a scheme do not hide it; protocol-relative, backslash and "/\" starts are refused; empty
// stays empty.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AlbumAddressTest,
    ::testing::Values(AddressCase{"https://h/a.jpg", "https://h/a.jpg"},
                      AddressCase{"HTTP://h/a.jpg", "HTTP://h/a.jpg"},
                      AddressCase{"  https://h/a.jpg\n", "https://h/a.jpg"},
                      AddressCase{"images/im_0.jpg", "images/im_0.jpg"},
                      AddressCase{"my pics/a:b.jpg", "my pics/a:b.jpg"},
                      AddressCase{"/pictures/a.jpg", "/pictures/a.jpg"},
                      AddressCase{"javascript:alert(1)", ""},
                      AddressCase{"JaVaScRiPt:alert(1)", ""},
                      AddressCase{" \x01javascript:alert(1)", ""},
                      AddressCase{"java\tscript:alert(1)", ""},
                      AddressCase{"java\nscript:alert(1)", ""},
                      AddressCase{"vbscript:msgbox(1)", ""},
                      AddressCase{"data:image/png;base64,AAAA", ""},
                      AddressCase{"file:///etc/passwd", ""},
                      AddressCase{"//evil.example/a.jpg", ""},
                      AddressCase{"\\\\evil\\share\\a.jpg", ""},
                      AddressCase{"/\\evil.example/a.jpg", ""},
                      AddressCase{"", ""}));

// Pages and copies would overwrite the template's own files.
TEST_F(TemplateMakerTest, AlbumFolderInsideTheTemplateIsRefused)
{
    add(QStringLiteral("a.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    const QByteArray before = readFile(templateFolder + QStringLiteral("index.txt"));
    // The template folder itself, the same folder reached through "css/..", and a subfolder not
    // made yet.
    for (const QString &folder : {templateFolder, templateFolder + QStringLiteral("css/../"),
                                  templateFolder + QStringLiteral("sub/album/")}) {
        TTemplateMaker maker;
        maker.ImageFormat = QStringLiteral("JPG");
        maker.ThumbnailSize = QStringLiteral("90");
        out = folder;
        run(maker);
        // Each is refused before any write: the page and the css stay as they were, and no images
        // or sub folder appears in the template.
        EXPECT_TRUE(maker.failure().contains(QStringLiteral("template"))) << folder.toStdString();
        EXPECT_EQ(readFile(templateFolder + QStringLiteral("index.txt")), before);
        EXPECT_TRUE(QFileInfo::exists(templateFolder + QStringLiteral("css/site.css")));
        EXPECT_FALSE(QFileInfo::exists(templateFolder + QStringLiteral("images")));
        EXPECT_FALSE(QFileInfo::exists(templateFolder + QStringLiteral("sub")));
    }
    // A template folder inside the album folder is fine.
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90");
    // home contains the template folder, so this album folder is its parent.
    out = home.path() + QLatin1Char('/');
    run(maker);
    EXPECT_TRUE(maker.failure().isEmpty()) << maker.failure().toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("index.txt")));
}

// An unpacked template must not publish the user's files through links.
TEST_F(TemplateMakerTest, SymbolicLinksInTheTemplateAreNotFollowed)
{
    // A file and a folder outside the template, reached through links both at the top of the
    // template and inside css.
    writeFile(home.path() + QStringLiteral("/private/secret.css"), "SECRET");
    QFile::link(home.path() + QStringLiteral("/private/secret.css"),
                templateFolder + QStringLiteral("linked.css"));
    QFile::link(home.path() + QStringLiteral("/private"), templateFolder + QStringLiteral("linkdir"));
    QFile::link(home.path() + QStringLiteral("/private/secret.css"),
                templateFolder + QStringLiteral("css/inner.css"));
    QFile::link(home.path() + QStringLiteral("/private"), templateFolder + QStringLiteral("css/sub"));
    // The copy list names the css folder with subfolders, each link directly and logo.svg last.
    writeTemplate("<copy><d mask=\"*.css\" subfolders=\"true\">css</d><f>linked.css</f>"
                  "<f>linkdir</f><f>linkdir/secret.css</f><f>logo.svg</f></copy>");
    add(QStringLiteral("a.jpg"), {}, 1)->ImageUrl = QStringLiteral("https://h/a.jpg");
    TTemplateMaker maker;
    run(maker);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("css/site.css")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("logo.svg"))); // the list goes on
    for (const char *name : {"linked.css", "linkdir", "css/inner.css", "css/sub"})
        EXPECT_FALSE(QFileInfo::exists(out + QString::fromLatin1(name))) << name;
    // A note naming each link with the reason is required.
    const QString notes = maker.notes().join(QLatin1Char('\n'));
    for (const char *name : {"linked.css", "linkdir", "css/inner.css", "css/sub"})
        EXPECT_TRUE(notes.contains(QString::fromLatin1(name) + QStringLiteral(": left out, a symbolic link")))
            << name << " in " << notes.toStdString();
}

// A hostile stylesheet ends the run with a note naming what it asked for.
TEST_F(TemplateMakerTest, RefusedStylesheetEndsTheRunNamingTheFile)
{
    writeFile(home.path() + QStringLiteral("/secret.xml"), "<s>TOPSECRET</s>");
    // The page reads a file one level above the template.
    writeFile(templateFolder + QStringLiteral("index.txt"),
              "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
              "<xsl:template match=\"album\"><xsl:value-of select=\"document('../secret.xml')\"/>"
              "</xsl:template></xsl:stylesheet>");
    add(QStringLiteral("a.jpg"), {}, 1)->ImageUrl = QStringLiteral("https://h/a.jpg");
    TTemplateMaker maker;
    run(maker);
    EXPECT_TRUE(maker.failure().contains(QStringLiteral("secret.xml"))) << maker.failure().toStdString();
    EXPECT_TRUE(maker.notes().contains(maker.failure()));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("index.txt")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("logo.svg"))); // no copy phase
    EXPECT_FALSE(maker.pagesWritten());
}

TEST_F(TemplateMakerTest, ImagesFolderIsTrimmedOnce)
{
    add(QStringLiteral("a.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90");
    maker.ImagesFolder = QStringLiteral(" pics ");
    run(maker);
    // The trimmed name is used both on disk and in the page's addresses.
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("pics/im_0.png")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(" pics ")));
    EXPECT_TRUE(readFile(out + QStringLiteral("index.txt")).contains("\r\npics/im_0.png|pics/th_0.png|"));
}

TEST_F(TemplateMakerTest, StopBeforeStartWritesNothing)
{
    add(QStringLiteral("b.png"), imaging::encodePng(picture(40, 30, Qt::red)), 1);
    TTemplateMaker maker;
    maker.ImageFormat = QStringLiteral("JPG");
    maker.ThumbnailSize = QStringLiteral("90");
    // Terminate before start ends the run at once: OnDone still arrives once, with no progress and
    // no output folder made.
    maker.Terminate();
    EXPECT_EQ(run(maker), 0);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(TemplateMakerTest, PathsLeavingTheAlbumAreRefused)
{
    // Both a copied file and a page name a path outside the album folder through "..".
    writeTemplate("<copy><f>../escape.txt</f></copy><files><p>../outside.txt</p></files>");
    writeFile(home.path() + QStringLiteral("/escape.txt"), "x");
    writeFile(home.path() + QStringLiteral("/outside.txt"), kPage);
    add(QStringLiteral("a.jpg"), {}, 1)->ImageUrl = QStringLiteral("https://h/a.jpg");
    TTemplateMaker maker;
    maker.ImagesFolder = QStringLiteral("pics");
    run(maker);
    // The page is named in a note and left out, and the outside file it names stays unchanged.
    EXPECT_TRUE(maker.notes().contains(
        QStringLiteral("../outside.txt: page left out, its path leaves the album folder")));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/album/../outside.txt.page")));
    EXPECT_EQ(readFile(home.path() + QStringLiteral("/outside.txt")), QByteArray(kPage));
    EXPECT_FALSE(maker.pagesWritten());
    // The album folder stays empty: nothing of the escaping copy or page is written, and no images
    // folder is made for an uploaded entry.
    EXPECT_TRUE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Traced: LF becomes CRLF, CRLF stays, a lone CR becomes CRLF, a last line without an ending gets
// one, blank lines stay, and empty input stays empty.
TEST(CrLfLines, EveryLineEndsWithCrLf)
{
    EXPECT_EQ(WithCrLfLines("a\nb", "UTF-8"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(WithCrLfLines("a\r\nb\r\n", "UTF-8"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(WithCrLfLines("a\rb\n\n", "UTF-8"), QByteArray("a\r\nb\r\n\r\n"));
    EXPECT_EQ(WithCrLfLines("", "UTF-8"), QByteArray());
    // In UTF-16LE the ending is inserted as two-byte units, so the encoding argument decides how
    // wide each character is.
    const QByteArray utf16 = WithCrLfLines(QByteArray("a\0\n\0", 4), "UTF-16LE");
    EXPECT_EQ(utf16, QByteArray("a\0\r\0\n\0", 6));
}
