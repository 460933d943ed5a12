/*
 * Tests ApplyTemplateStylesheet, which runs a template's XSLT stylesheet over an album document
 * and returns a PageTransform holding a kind, a message and the page bytes. Hostile stylesheets
 * run against a template folder with secrets outside it, links and a FIFO inside it, and a local
 * server that counts connections; each must be refused with a message naming what it asked for,
 * with no secret in the page, no connection made and no file written. Other tests check that a
 * template's own files and internal entities still work, how IsSameOrInside compares folders, and
 * that the shipped templates filter picture addresses themselves.
 */
#include "pagetransform.h"
#include "testenv.h"
#include "xmldocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace lumenbox;
using lumenbox::test::readFile;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

namespace {

// A listening socket on 127.0.0.1 that accepts and closes every connection and counts
// them: a stylesheet that reaches the network shows up here (and does not hang).
class ConnectionCounter
{
public:
    // sockaddr_in{} leaves the port at zero, so bind lets the system choose a free port, and
    // getsockname then reads the chosen one back into address.
    ConnectionCounter()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            // On any failure the test is marked failed, no thread starts and m_port stays 0.
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                // The 50 ms poll timeout bounds how long the loop takes to notice m_stop, and with
                // it how long the destructor's join waits.
                pollfd p{m_socket, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_count;
                        ::close(client);
                    }
                }
            }
        });
    }
    // Stop is set before the join so the loop ends, and the socket is closed only after the thread
    // polling it has finished.
    ~ConnectionCounter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int count() const { return m_count; }

private:
    int m_socket = -1;
    int m_port = 0;
    // Atomic because the listener thread writes them while the test thread reads them.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

// The opening tag stops before its closing ">", so each use appends ">" and then the body.
const char kHead[] = R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform")x";
const char kTextOutput[] = R"x(<xsl:output method="text" encoding="UTF-8"/>)x";

// A hostile stylesheet: $HOME, $BASE and $TMPL are replaced by the test's folder, the
// counting server's address and the template folder.
struct HostileCase
{
    const char *label;
    const char *stylesheet; // index.xsl of the template
    const char *refusedName; // the refusal message names this
};

// Lets googletest print a case by its label instead of its raw bytes in failure output.
void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.label;
}

class HostileStylesheetTest : public ::testing::TestWithParam<HostileCase>
{
protected:
    TestHome home;
    ConnectionCounter server;
    QString tmpl;

    // Secrets lie in home, outside the template folder, and evil.xsl would print TOPSECRET if it
    // were used; inside the template, link.xml and sub/home are links leading back out and
    // fifo.xml is not a regular file.
    void SetUp() override
    {
        tmpl = home.path() + QStringLiteral("/tmpl/");
        writeFile(home.path() + QStringLiteral("/secret.txt"), "TOPSECRET");
        writeFile(home.path() + QStringLiteral("/secret.xml"), "<s>TOPSECRET</s>");
        writeFile(home.path() + QStringLiteral("/evil.xsl"),
                  QByteArray(kHead) + "><xsl:template match=\"album\">TOPSECRET</xsl:template>"
                                      "</xsl:stylesheet>");
        QDir().mkpath(tmpl + QStringLiteral("sub"));
        QFile::link(home.path() + QStringLiteral("/secret.xml"), tmpl + QStringLiteral("link.xml"));
        QFile::link(home.path(), tmpl + QStringLiteral("sub/home"));
        ::mkfifo(QFile::encodeName(tmpl + QStringLiteral("fifo.xml")).constData(), 0600);
    }

    // Fills the placeholders for both a case's stylesheet and its expected name, so the two agree.
    QByteArray expand(const char *text) const
    {
        QByteArray s(text);
        s.replace("$HOME", home.path().toUtf8());
        s.replace("$BASE", server.base().toUtf8());
        s.replace("$TMPL", tmpl.toUtf8());
        return s;
    }
};

// The smallest album these stylesheets match: an album root holding a title of "T".
XmlDocument albumDocument()
{
    XmlDocument album = XmlDocument::create(QStringLiteral("album"));
    album.appendElement(album.root(), QStringLiteral("title"), QStringLiteral("T"));
    return album;
}

} // namespace

TEST_P(HostileStylesheetTest, IsRefusedWithoutReadingOrSending)
{
    const HostileCase &c = GetParam();
    writeFile(tmpl + QStringLiteral("index.xsl"), expand(c.stylesheet));
    const XmlDocument album = albumDocument();
    // The stylesheet path and the template folder are given apart, and the folder is the bound
    // every read must stay within.
    const PageTransform result =
        ApplyTemplateStylesheet(tmpl + QStringLiteral("index.xsl"), tmpl, album.raw());
    EXPECT_EQ(result.kind, PageTransform::Refused) << c.label << ": " << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QString::fromUtf8(expand(c.refusedName))))
        << c.label << ": " << result.message.toStdString();
    // The page is checked as well, so a secret read before the refusal would still show.
    EXPECT_FALSE(result.page.contains("TOPSECRET")) << c.label;
    // The refusal must come before any fetch, not merely after a connection was made.
    EXPECT_EQ(server.count(), 0) << c.label << ": the stylesheet reached the network";
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/written.txt"))) << c.label;
}

// The cases are a DTD and a parameter entity from the server, an external entity of a local file,
// document() by absolute path, by "..", over http, through a linked file, through a linked folder
// and of a FIFO, include and import of outside sheets, and xsl:document writing a file. For ".."
// only the bare file name is expected, whatever form of the path the message shows.
INSTANTIATE_TEST_SUITE_P(
    Templates, HostileStylesheetTest,
    ::testing::Values(
        HostileCase{"external DTD on a web server",
                    R"x(<!DOCTYPE xsl:stylesheet SYSTEM "$BASE/evil.dtd">
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="album">page</xsl:template></xsl:stylesheet>)x",
                    "$BASE/evil.dtd"},
        HostileCase{"external parameter entity",
                    R"x(<!DOCTYPE xsl:stylesheet [<!ENTITY % p SYSTEM "$BASE/p.dtd"> %p;]>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="album">page</xsl:template></xsl:stylesheet>)x",
                    "$BASE/p.dtd"},
        HostileCase{"external entity of a local file",
                    R"x(<!DOCTYPE xsl:stylesheet [<!ENTITY secret SYSTEM "file://$HOME/secret.txt">]>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album">&secret;</xsl:template></xsl:stylesheet>)x",
                    "$HOME/secret.txt"},
        HostileCase{"document() with an absolute path",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album"><xsl:value-of select="document('$HOME/secret.xml')"/></xsl:template>
</xsl:stylesheet>)x",
                    "$HOME/secret.xml"},
        HostileCase{"document() climbing out with ..",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album"><xsl:value-of select="document('../secret.xml')"/></xsl:template>
</xsl:stylesheet>)x",
                    "secret.xml"},
        HostileCase{"document() over http",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album"><xsl:value-of select="document('$BASE/x.xml')"/></xsl:template>
</xsl:stylesheet>)x",
                    "$BASE/x.xml"},
        HostileCase{"document() through a link in the template",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album"><xsl:value-of select="document('link.xml')"/></xsl:template>
</xsl:stylesheet>)x",
                    "link.xml"},
        HostileCase{"document() through a linked folder",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album"><xsl:value-of select="document('sub/home/secret.xml')"/></xsl:template>
</xsl:stylesheet>)x",
                    "sub/home/secret.xml"},
        HostileCase{"document() of a FIFO",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="album"><xsl:value-of select="document('fifo.xml')"/></xsl:template>
</xsl:stylesheet>)x",
                    "fifo.xml"},
        HostileCase{"xsl:include of an absolute path",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="$HOME/evil.xsl"/></xsl:stylesheet>)x",
                    "$HOME/evil.xsl"},
        HostileCase{"xsl:import over http",
                    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="$BASE/evil.xsl"/>
<xsl:template match="album">page</xsl:template></xsl:stylesheet>)x",
                    "$BASE/evil.xsl"},
        HostileCase{"xsl:document writing a file",
                    R"x(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="album"><xsl:document href="$HOME/written.txt" method="text">x</xsl:document>page</xsl:template>
</xsl:stylesheet>)x",
                    "$HOME/written.txt"}));

TEST_F(HostileStylesheetTest, StylesheetThatIsALinkOutIsRefused)
{
    // page.xsl sits in the template folder but is a link to evil.xsl outside it.
    QFile::link(home.path() + QStringLiteral("/evil.xsl"), tmpl + QStringLiteral("page.xsl"));
    const XmlDocument album = albumDocument();
    const PageTransform result =
        ApplyTemplateStylesheet(tmpl + QStringLiteral("page.xsl"), tmpl, album.raw());
    EXPECT_EQ(result.kind, PageTransform::Refused);
    // The refusal names the stylesheet by the name it was given.
    EXPECT_TRUE(result.message.contains(QStringLiteral("page.xsl"))) << result.message.toStdString();
    EXPECT_FALSE(result.page.contains("TOPSECRET"));
}

// What a template may do stays possible: its own files through include, import and
// document(), internal entities, and libxslt's loader for everyone else afterwards.
TEST_F(HostileStylesheetTest, OwnFilesAndInternalEntitiesStillWork)
{
    writeFile(tmpl + QStringLiteral("sub/data.xml"), "<d>from data</d>");
    writeFile(tmpl + QStringLiteral("sub/helpers.xsl"),
              QByteArray(kHead) + "><xsl:template name=\"greet\">included</xsl:template>"
                                  "</xsl:stylesheet>");
    // Uses an internal entity, an include from a subfolder, document() of a file in the template
    // and document() of a missing one.
    writeFile(tmpl + QStringLiteral("index.xsl"),
              "<!DOCTYPE xsl:stylesheet [<!ENTITY dash \"&#8212;\">]>\n" + QByteArray(kHead)
                  + ">" + kTextOutput
                  + "<xsl:include href=\"sub/helpers.xsl\"/>"
                    "<xsl:template match=\"album\"><xsl:value-of select=\"title\"/>&dash;"
                    "<xsl:call-template name=\"greet\"/>|"
                    "<xsl:value-of select=\"document('sub/data.xml')\"/>|"
                    "<xsl:value-of select=\"count(document('sub/mis.xml'))\"/>"
                    "</xsl:template></xsl:stylesheet>");
    const XmlDocument album = albumDocument();
    const PageTransform result =
        ApplyTemplateStylesheet(tmpl + QStringLiteral("index.xsl"), tmpl, album.raw());
    ASSERT_EQ(result.kind, PageTransform::Done) << result.message.toStdString();
    // Traced: "T" from the title, the dash from the internal entity, "included" from the helper,
    // "from data" from sub/data.xml, and 0 because the missing sub/mis.xml yields an empty
    // node-set instead of a refusal.
    EXPECT_EQ(QString::fromUtf8(result.page), QStringLiteral("T—included|from data|0"));
}

struct ResolvedCase
{
    const char *path;
    const char *folder;
    bool inside;
};

// IsSameOrInside tells whether a path is the folder or lies below it once links and ".." are
// resolved, and the path need not exist yet.
TEST(ResolvedPath, ComparesFoldersWithLinksResolved)
{
    TestHome home;
    const QString h = home.path();
    QDir().mkpath(h + QStringLiteral("/tmpl/sub"));
    QDir().mkpath(h + QStringLiteral("/other"));
    QFile::link(h + QStringLiteral("/tmpl"), h + QStringLiteral("/alias"));
    // Traced: a trailing separator on the folder makes no difference; a path not made yet still
    // counts as inside; an alias path is resolved through its link; ".." climbing back out is
    // outside; a sibling sharing the prefix is outside; other is not inside the link to tmpl; the
    // root is outside tmpl.
    const ResolvedCase cases[] = {
        {"/tmpl", "/tmpl/", true},
        {"/tmpl/sub/new/deeper", "/tmpl", true},  // not made yet
        {"/alias/out", "/tmpl", true},            // through a link
        {"/tmpl/../other", "/tmpl", false},
        {"/tmplx", "/tmpl", false},               // a sibling sharing the prefix
        {"/other", "/alias", false},
        {"/", "/tmpl", false},
    };
    for (const ResolvedCase &c : cases) {
        const QString path = c.path == QLatin1String("/") ? QStringLiteral("/")
                                                          : h + QString::fromUtf8(c.path);
        EXPECT_EQ(IsSameOrInside(path, h + QString::fromUtf8(c.folder)), c.inside) << c.path;
    }
}

// The shipped templates refuse any other scheme themselves, whatever album document
// they are given: an album document saved and edited, or made by another program.
TEST(ShippedTemplates, WriteOnlyWebAndRelativeAddresses)
{
    // The macro supplies the source tree's path as a string literal, and each subfolder found
    // there is taken as one template.
    const QString templates = QStringLiteral(LUMENBOX_SOURCE_DIR "/data/templates/");
    const char *hostile[] = {"javascript:alert(1)", " JaVaScRiPt:alert(1)", "java\tscript:alert(1)",
                             "vbscript:msgbox(1)", "data:text/html,x", "//evil.example/a.jpg",
                             "\\\\evil\\share\\a.jpg", "file:///etc/passwd"};
    for (const QString &name : QDir(templates).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Each template runs twice, with grid_pictures empty and with "thumbs", so the output
        // under both values is checked.
        for (const QString &params : {QString(), QStringLiteral("thumbs")}) {
            XmlDocument album = XmlDocument::create(QStringLiteral("album"));
            album.appendElement(album.root(), QStringLiteral("title"), QStringLiteral("T"));
            const XmlNode tmpl = album.appendElement(album.root(), QStringLiteral("template"));
            const XmlNode list = album.appendElement(tmpl, QStringLiteral("params"));
            album.setAttribute(album.appendElement(list, QStringLiteral("param"), params),
                               QStringLiteral("name"), QStringLiteral("grid_pictures"));
            const XmlNode images = album.appendElement(album.root(), QStringLiteral("images"));
            // Each hostile address is set as both the picture and the thumbnail of an image of its
            // own.
            for (const char *address : hostile) {
                const XmlNode image = album.appendElement(images, QStringLiteral("image"));
                album.appendElement(image, QStringLiteral("image"), QString::fromUtf8(address));
                album.appendElement(image, QStringLiteral("thumb"), QString::fromUtf8(address));
            }
            // Its relative picture must come through, and its upper-case HTTPS thumbnail is a web
            // address too.
            const XmlNode good = album.appendElement(images, QStringLiteral("image"));
            album.appendElement(good, QStringLiteral("image"), QStringLiteral("images/im_9.jpg"));
            album.appendElement(good, QStringLiteral("thumb"), QStringLiteral("HTTPS://h/t.jpg"));
            const QString folder = templates + name + QLatin1Char('/');
            // The page is index.html in the template's own folder, which is also the bound for
            // what it may read.
            const PageTransform page =
                ApplyTemplateStylesheet(folder + QStringLiteral("index.html"), folder, album.raw());
            ASSERT_EQ(page.kind, PageTransform::Done) << name.toStdString();
            // Lower-casing first lets the checks catch mixed-case schemes.
            const QByteArray lower = page.page.toLower();
            for (const char *bad : {"script:", "data:", "//evil", "\\\\evil", "file:"})
                EXPECT_FALSE(lower.contains(bad)) << name.toStdString() << ": " << bad;
            // The relative address survives, so the filter drops only the hostile addresses rather
            // than every picture.
            EXPECT_TRUE(page.page.contains("images/im_9.jpg")) << name.toStdString();
        }
    }
}
