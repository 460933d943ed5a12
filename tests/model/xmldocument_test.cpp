/*
 * Exercises XmlDocument parsing and the FindChild/FindPath lookups against one small album
 * document. It also checks how whitespace is kept or dropped, how the encoding is chosen, and how
 * error messages are prefixed. A local file and a silent TCP listener detect any attempt to load
 * outside content. The remaining tests check that entity declarations are refused and that an
 * optional bound on the node count is applied while reading. Most tests parse through the parse
 * helper, so their errors carry the source name "test.xml".
 */
#include "error.h"
#include "testenv.h"
#include "xmldocument.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumenbox;

namespace {

// The source name given here becomes the prefix of any error message.
XmlDocument parse(const char *text)
{
    return XmlDocument::parse(QByteArray(text), QStringLiteral("test.xml"));
}

// The names differ only in case, and the same names sit at different depths: a root "Album" with a
// child "album", and "IMAGES" holding "Resize" (Width 800) before "resize" (Width 640). This lets
// each test tell which match was taken.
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
    // A node whose own name matches exactly, case included, is returned itself rather than
    // searched.
    EXPECT_EQ(FindChild(root, QStringLiteral("Album")), root);
    // Not an exact match of its own name: the children are searched, ignoring case.
    const XmlNode inner = FindChild(root, QStringLiteral("album"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner.text(), QStringLiteral("inner"));
    EXPECT_EQ(FindChild(root, QStringLiteral("images")).attribute(QStringLiteral("count")),
              QStringLiteral("2"));
    // The first of several matching children.
    const XmlNode images = FindChild(root, QStringLiteral("Images"));
    // "RESIZE" matches both children ignoring case; the first in document order (Width 800) wins.
    EXPECT_EQ(FindChild(images, QStringLiteral("RESIZE")).attribute(QStringLiteral("Width")),
              QStringLiteral("800"));
    EXPECT_FALSE(FindChild(root, QStringLiteral("missing")));
    // A null node yields a null result rather than an error.
    EXPECT_FALSE(FindChild(XmlNode(), QStringLiteral("Album")));
    // Only direct children count.
    EXPECT_FALSE(FindChild(root, QStringLiteral("resize")));
}

// Only ASCII letters are folded. "ß" is identical in both names, so "STRAßE" matches, while "été"
// against "ÉTÉ" differs only in non-ASCII case and fails.
TEST(FindChild, IgnoresOnlyAsciiCase)
{
    const XmlDocument doc = parse("<r><Straße/><ÉTÉ/></r>");
    EXPECT_TRUE(FindChild(doc.root(), QStringLiteral("STRAßE")));
    EXPECT_FALSE(FindChild(doc.root(), QStringLiteral("été")));
}

// A path to look up and the text expected at its end.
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
    // A null expectation means the lookup must find nothing; the found node's name is printed if
    // it does.
    if (!GetParam().expected) {
        EXPECT_FALSE(found) << found.name().toStdString();
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(found.text(), QString::fromUtf8(GetParam().expected));
    }
}
// Segments are split on "/", and "@name" selects an attribute, both ignoring case. The first
// segment may name the root itself or one of its children. Segments after an attribute are
// ignored, and an empty trailing segment finds nothing.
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
    // The four children are the comment, a, b and s. Whitespace-only text between elements is
    // dropped, while " x " inside b keeps its spaces. In s, the whitespace around the CDATA
    // section is kept, which xml() shows by reproducing the source exactly.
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
    // Every character of the title exists in Latin-1, so toLatin1 loses nothing and the declared
    // encoding alone decides how it is read.
    QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r t=\"";
    latin += title.toLatin1() + "\"/>";
    EXPECT_EQ(XmlDocument::parse(latin, QStringLiteral("l.xml")).root().attribute(QStringLiteral("t")),
              title);

    // The byte order mark is the only sign of UTF-16LE here; the document carries no declaration.
    QStringEncoder toUtf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = toUtf16(QStringLiteral("<r t=\"") + title + QStringLiteral("\"/>"));
    EXPECT_EQ(XmlDocument::parse(utf16, QStringLiteral("u.xml")).root().attribute(QStringLiteral("t")),
              title);
}

TEST(XmlDocument, ErrorsNameTheSourceAndLine)
{
    // Each case pairs broken input with the exact start of its message: the source name, then
    // "line N: " when a line is known. Empty input has no line, so only the name appears.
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
            // The message must carry a description after the prefix.
            EXPECT_GT(e.message().size(), qsizetype(strlen(c.start)));
        }
    }
}

namespace {

// A TCP port on 127.0.0.1 that listens and never answers; connected() tells whether
// anything reached it.
class Listener
{
public:
    // address starts zeroed, so port 0 lets the system pick any free port, which getsockname then
    // reads back. With the socket non-blocking, accept in connected() returns at once. The backlog
    // of 8 lets a connection complete even though the test never answers it.
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) != 0
            || listen(m_fd, 8) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_fd); }
    QByteArray url(const char *path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
    }
    // Returns whether one pending connection was queued, accepting and closing it. With nothing
    // queued, the non-blocking accept returns −1.
    bool connected() const
    {
        const int fd = accept(m_fd, nullptr, nullptr);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A test name and a document whose placeholders are replaced before parsing.
struct OutsideCase
{
    const char *name;
    const char *document; // @FILE@: a local file URL, @HTTP@: the listener
};

class ReachesOutside : public ::testing::TestWithParam<OutsideCase>
{};

// Whatever a document asks for, parsing reads no other file and fetches nothing:
// it is refused, or parsed without the outside content.
TEST_P(ReachesOutside, ReadsNothingAndFetchesNothing)
{
    // TestHome gives a private home folder. The secret file declares an entity whose text must
    // never reach the parsed result.
    lumenbox::test::TestHome home;
    const QString secret = home.path() + QStringLiteral("/secret.dtd");
    lumenbox::test::writeFile(secret, "<!ENTITY x \"TOP SECRET\">");
    Listener listener;
    QByteArray doc = GetParam().document;
    // The file URL and the listener URL are substituted, so each case points at real outside
    // content.
    doc.replace("@FILE@", "file://" + secret.toUtf8());
    doc.replace("@HTTP@", listener.url("/x"));
    // Either outcome passes: a parse that leaves "SECRET" out of both text and serialized bytes,
    // or an Error whose message starts with the source name.
    try {
        const XmlDocument parsed = XmlDocument::parse(doc, QStringLiteral("x.xml"));
        EXPECT_FALSE(parsed.root().text().contains(QStringLiteral("SECRET")));
        EXPECT_FALSE(QString::fromUtf8(parsed.toBytes()).contains(QStringLiteral("SECRET")));
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("x.xml: "))) << e.message().toStdString();
    }
    // Checked after parsing, whatever happened, so an HTTP fetch that was tried but not used still
    // fails the test.
    EXPECT_FALSE(listener.connected());
}

// Covers a general external entity, an external DTD subset, a parameter entity and an entity used
// in an attribute, each reaching both a file and HTTP. The lambda uses each case's name as the
// test name.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReachesOutside,
    ::testing::Values(
        OutsideCase{"ExternalEntityFile", "<!DOCTYPE r [<!ENTITY x SYSTEM \"@FILE@\">]><r>&x;</r>"},
        OutsideCase{"ExternalEntityHttp", "<!DOCTYPE r [<!ENTITY x SYSTEM \"@HTTP@\">]><r>&x;</r>"},
        OutsideCase{"ExternalDtdFile", "<!DOCTYPE r SYSTEM \"@FILE@\"><r>&x;</r>"},
        OutsideCase{"ExternalDtdHttp", "<!DOCTYPE r SYSTEM \"@HTTP@\"><r>&x;</r>"},
        OutsideCase{"ParameterEntityFile",
                    "<!DOCTYPE r [<!ENTITY % p SYSTEM \"@FILE@\"> %p;]><r>&x;</r>"},
        OutsideCase{"ParameterEntityHttp",
                    "<!DOCTYPE r [<!ENTITY % p SYSTEM \"@HTTP@\"> %p;]><r>&x;</r>"},
        OutsideCase{"AttributeEntityFile",
                    "<!DOCTYPE r [<!ENTITY x SYSTEM \"@FILE@\">]><r a=\"&x;\"/>"}),
    [](const ::testing::TestParamInfo<OutsideCase> &info) { return info.param.name; });

// Returns the parse error message, or "<parsed>" when parsing succeeds. A maxNodes of 0 means no
// bound.
QString parseError(const QByteArray &doc, qsizetype maxNodes = 0)
{
    try {
        XmlDocument::parse(doc, QStringLiteral("e.xml"), maxNodes);
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<parsed>");
}

} // namespace

TEST(XmlDocument, RefusesEntityDeclarations)
{
    // Nine levels of ten references each: "lol" a billion times once expanded.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&a" + QByteArray::number(i - 1) + ";";
        laughs += "\">";
    }
    const struct
    {
        QByteArray document;
        const char *message;
    } cases[] = {
        {laughs + "]><r a=\"&a9;\">&a9;</r>", "e.xml: line 3: entity declarations are not allowed"},
        // Too small for libxml2's own amplification check, expanded by every reader.
        {"<!DOCTYPE r [<!ENTITY e \"some text\">]>\n<r a=\"&e;\">&e;</r>",
         "e.xml: line 1: entity declarations are not allowed"},
        {"<!DOCTYPE r [<!ENTITY i SYSTEM \"i.gif\" NDATA gif>]><r/>",
         "e.xml: line 1: entity declarations are not allowed"},
    };
    // Even a small internal entity and an unparsed NDATA entity are refused, at the line of their
    // declaration.
    for (const auto &c : cases)
        EXPECT_EQ(parseError(c.document), QString::fromUtf8(c.message));
    // Character references and the predefined entities are not declarations.
    const XmlDocument plain =
        parse("<!DOCTYPE r><r a=\"&lt;&#233;\">&amp;&#x41;&quot;</r>");
    // "&lt;" gives "<" and "&#233;" gives "é"; in the text, "&#x41;" gives "A".
    EXPECT_EQ(plain.root().attribute(QStringLiteral("a")), QStringLiteral("<é"));
    EXPECT_EQ(plain.root().text(), QStringLiteral("&A\""));
}

TEST(XmlDocument, NodeBoundCountsEveryKindOfNodeWhileReading)
{
    // Root and its attribute, a comment, text, a CDATA section, an element with two
    // attributes and a processing instruction: nine nodes.
    const QByteArray doc = "<r a=\"1\"><!-- c -->text<![CDATA[x]]><e b=\"2\" c=\"3\"/><?pi d?></r>";
    // The count is r, its attribute a, the comment, the text, the CDATA section, e, its attributes
    // b and c, and the processing instruction. That makes 9, so a bound of 9 passes and 8 fails.
    EXPECT_EQ(parseError(doc, 9), QStringLiteral("<parsed>"));
    EXPECT_EQ(parseError(doc, 8), QStringLiteral("e.xml: the document has more than 8 nodes"));
    // Text arriving in many pieces is one node.
    const QByteArray longText = "<r>" + QByteArray(100000, 't') + "</r>";
    // Root plus one text node makes 2, however many pieces the 100000 characters arrive in.
    EXPECT_EQ(parseError(longText, 2), QStringLiteral("<parsed>"));
    // Without a bound nothing is counted.
    QByteArray many = "<r>";
    for (int i = 0; i < 5000; ++i)
        many += "<a/>";
    EXPECT_EQ(parseError(many + "</r>"), QStringLiteral("<parsed>"));
    // 5000 empty elements plus the root make 5001 nodes, over the bound of 4000.
    EXPECT_EQ(parseError(many + "</r>", 4000),
              QStringLiteral("e.xml: the document has more than 4000 nodes"));
}
