#include "error.h"
#include "testenv.h"
#include "xmldocument.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

XmlDocument parse(const char *text)
{
    return XmlDocument::parse(QByteArray(text), QStringLiteral("test.xml"));
}

const char kAlbum[] = R"(<?xml version="1.0"?>
<Album Title="t" resize="640">
  <IMAGES count="2">
    <Resize Width="800"/>
    <resize Width="640"/>
  </IMAGES>
  <album>inner</album>
</Album>)";

} // namespace

TEST(FindChild, ElementMatchingExactlyIsItsOwnChild)
{
    const XmlDocument doc = parse(kAlbum);
    const XmlNode root = doc.root();
    EXPECT_EQ(FindChild(root, QStringLiteral("Album")), root);
    // Not an exact match of its own name: the children are searched, ignoring case.
    const XmlNode inner = FindChild(root, QStringLiteral("album"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner.text(), QStringLiteral("inner"));
    EXPECT_EQ(FindChild(root, QStringLiteral("images")).attribute(QStringLiteral("count")),
              QStringLiteral("2"));
    // The first of several matching children.
    const XmlNode images = FindChild(root, QStringLiteral("Images"));
    EXPECT_EQ(FindChild(images, QStringLiteral("RESIZE")).attribute(QStringLiteral("Width")),
              QStringLiteral("800"));
    EXPECT_FALSE(FindChild(root, QStringLiteral("missing")));
    EXPECT_FALSE(FindChild(XmlNode(), QStringLiteral("Album")));
    // Only direct children count.
    EXPECT_FALSE(FindChild(root, QStringLiteral("resize")));
}

TEST(FindChild, IgnoresOnlyAsciiCase)
{
    const XmlDocument doc = parse("<r><Straße/><ÉTÉ/></r>");
    EXPECT_TRUE(FindChild(doc.root(), QStringLiteral("STRAßE")));
    EXPECT_FALSE(FindChild(doc.root(), QStringLiteral("été")));
}

struct FindPathCase
{
    const char *path;
    const char *expected; // text of the node found; nullptr for none
};
class FindPathTest : public ::testing::TestWithParam<FindPathCase>
{};
TEST_P(FindPathTest, WalksChildrenAndAttributes)
{
    const XmlDocument doc = parse(kAlbum);
    const XmlNode found = FindPath(doc.root(), QString::fromUtf8(GetParam().path));
    if (!GetParam().expected) {
        EXPECT_FALSE(found) << found.name().toStdString();
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(found.text(), QString::fromUtf8(GetParam().expected));
    }
}
INSTANTIATE_TEST_SUITE_P(
    Paths, FindPathTest,
    ::testing::Values(FindPathCase{"@title", "t"},                // attributes ignore case too
                      FindPathCase{"Album/images/resize/@width", "800"},
                      FindPathCase{"images/resize/@WIDTH", "800"}, // "images" searched from the root
                      FindPathCase{"@Title/ignored/rest", "t"},
                      FindPathCase{"album", "inner"},
                      FindPathCase{"images/missing/@width", nullptr},
                      FindPathCase{"@nothing", nullptr},
                      FindPathCase{"images/", nullptr}));

TEST(XmlDocument, DropsIndentationButKeepsTextBesideCData)
{
    const XmlDocument doc = parse("<r>\n  <!-- c -->\n  <a/>\n  <b> x </b>\n"
                                  "  <s>\n  <![CDATA[<p>]]>\n</s>\n</r>");
    const QList<XmlNode> children = doc.root().children();
    ASSERT_EQ(children.size(), 4);
    EXPECT_TRUE(children[0].isComment());
    EXPECT_EQ(children[2].text(), QStringLiteral(" x "));
    EXPECT_EQ(children[3].xml(), QStringLiteral("<s>\n  <![CDATA[<p>]]>\n</s>"));
}

TEST(XmlDocument, TakesEncodingFromDeclarationOrByteOrderMark)
{
    const QString title = QStringLiteral("Été à Zürich");
    QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r t=\"";
    latin += title.toLatin1() + "\"/>";
    EXPECT_EQ(XmlDocument::parse(latin, QStringLiteral("l.xml")).root().attribute(QStringLiteral("t")),
              title);

    QStringEncoder toUtf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = toUtf16(QStringLiteral("<r t=\"") + title + QStringLiteral("\"/>"));
    EXPECT_EQ(XmlDocument::parse(utf16, QStringLiteral("u.xml")).root().attribute(QStringLiteral("t")),
              title);
}

TEST(XmlDocument, ErrorsNameTheSourceAndLine)
{
    const struct
    {
        const char *text;
        const char *start;
    } cases[] = {
        {"<r>\n<a>\n</r>", "bad.xml: line 3: "},
        {"", "bad.xml: "},
        {"just text", "bad.xml: line 1: "},
        {"<r/><r/>", "bad.xml: line 1: "},
    };
    for (const auto &c : cases) {
        try {
            XmlDocument::parse(QByteArray(c.text), QStringLiteral("bad.xml"));
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.start)))
                << e.message().toStdString();
            EXPECT_GT(e.message().size(), qsizetype(strlen(c.start)));
        }
    }
}

TEST(XmlDocument, NeverExpandsExternalEntities)
{
    lumenbox::test::TestHome home;
    const QString secret = home.path() + QStringLiteral("/secret.txt");
    lumenbox::test::writeFile(secret, "TOP SECRET");
    const QByteArray doc = "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.toUtf8()
                           + "\">]><r>&x;</r>";
    try {
        const XmlDocument parsed = XmlDocument::parse(doc, QStringLiteral("x.xml"));
        EXPECT_FALSE(parsed.root().text().contains(QStringLiteral("SECRET")));
    } catch (const Error &) {
        // refusing the document is fine too
    }
}
