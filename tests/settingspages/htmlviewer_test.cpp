/*
 * Tests HtmlViewer bound to a TTHtmlEventHandlers engine. It checks that directives fill forms
 * from stored values, that stored text comes back unaltered, that form data is reported and
 * submitted, and that page scripts and remote loads are blocked. It also covers web images cached
 * across viewers, file images limited to the program folder, links handed to the desktop, the
 * colour picker panel tied to its field, and an object element that gets no panel. BoundViewer
 * ties one engine, one viewer and a value map together, FileServerProcess provides a local server
 * whose log shows every fetch, and UrlRecorder captures links sent to the desktop.
 */
#include "fileserverprocess.h"
#include "fileutils.h"
#include "htmleventhandlers.h"
#include "htmlviewer.h"
#include "pagevocabulary.h"
#include "testenv.h"
#include "webtestutil.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// Encodes a solid PNG of the given size, so naturalWidth in the page shows which file was loaded.
QByteArray pngOf(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A viewer bound to its own engine with stored values from a map.
struct BoundViewer
{
    // The engine reads stored values through ValueSource, which looks them up in this struct's own
    // map. The lambda captures this, so the struct has to stay where it was built.
    explicit BoundViewer(QMap<QString, QString> stored = {})
        : values(std::move(stored))
    {
        engine.ValueSource = [this](const QString &name) { return values.value(name); };
        engine.Bind(&viewer);
        viewer.resize(600, 400);
    }
    bool load(const QString &page)
    {
        viewer.LoadFromString(page);
        return waitReady(&viewer);
    }
    QString control(const QString &name) const
    {
        for (const HtmlViewer::FormControl &c : viewer.FormControls()) {
            if (c.name == name)
                return c.value;
        }
        return QStringLiteral("<none>");
    }
    // Gives false both for an unchecked control and for a missing one.
    bool checked(const QString &name) const
    {
        for (const HtmlViewer::FormControl &c : viewer.FormControls()) {
            if (c.name == name)
                return c.checked;
        }
        return false;
    }

    QMap<QString, QString> values;
    TTHtmlEventHandlers engine;
    HtmlViewer viewer;
};

// Records the addresses the desktop was asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Routes mailto, http and https opens from QDesktopServices to open() instead of the real
    // desktop. The destructor unsets these handlers so later tests are unaffected.
    UrlRecorder()
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // The constructor body runs after this member is initialized, so the scheme list is ready when
    // it is read there.
    const QStringList kSchemes{QStringLiteral("mailto"), QStringLiteral("http"),
                               QStringLiteral("https")};
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// A form covering Value with and without a default, If on a checkbox and on a select option, and
// the version directive inside text.
const char kForm[] = R"(<form>
<input type="text" name="user" value="<!--#Value name="user" value="guest"-->">
<input type="checkbox" name="agree" value="1" <!--#If value="agree" test="1" text="checked"-->>
<input type="password" name="pass" value="<!--#Value name="pass"-->">
<select name="size"><option value="s">S</option><option value="l" <!--#If value="size" test="l" text="selected"-->>L</option></select>
<p>v<!--#version--></p>
<input type="submit" id="save" value="Save">
</form>)";

} // namespace

TEST(HtmlViewer, FillsTheFormFromStoredValuesThroughDirectives)
{
    BoundViewer v({{QStringLiteral("user"), QStringLiteral("alice")},
                   {QStringLiteral("agree"), QStringLiteral("1")},
                   {QStringLiteral("size"), QStringLiteral("l")}});
    ASSERT_TRUE(v.load(QString::fromUtf8(kForm)));
    // Each control shows the stored value its directive picked: the name, the checked box and the
    // l option.
    EXPECT_EQ(v.control(QStringLiteral("user")), QStringLiteral("alice"));
    EXPECT_TRUE(v.checked(QStringLiteral("agree")));
    EXPECT_EQ(v.control(QStringLiteral("size")), QStringLiteral("l"));
    EXPECT_EQ(
        runScript(&v.viewer, QStringLiteral("document.querySelector('p').textContent")).toString(),
        QStringLiteral("v") + FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d")));

    // With nothing stored, the defaults show: the Value default, an unchecked box and the first
    // option.
    BoundViewer empty;
    ASSERT_TRUE(empty.load(QString::fromUtf8(kForm)));
    EXPECT_EQ(empty.control(QStringLiteral("user")), QStringLiteral("guest"));
    EXPECT_FALSE(empty.checked(QStringLiteral("agree")));
    EXPECT_EQ(empty.control(QStringLiteral("size")), QStringLiteral("s"));
    // The page's margins are 0.
    EXPECT_EQ(runScript(&empty.viewer, QStringLiteral("getComputedStyle(document.body).marginTop"))
                  .toString(),
              QStringLiteral("0px"));
}

TEST(HtmlViewer, StoredValuesComeBackExactlyWhateverTheyHold)
{
    // A password with a quote, text with markup or an entity: each stored value is
    // shown and sent back as it is, in a double-quoted attribute, a single-quoted one
    // and a text area; none adds anything to the page.
    const QString values[] = {
        QStringLiteral("pa\"ss'word"),
        QStringLiteral("\"><img id=injected src=x.png>"),
        QStringLiteral("</textarea><img id=injected src=x.png>"),
        QStringLiteral("Tom &amp; Jerry < 3 > 2"),
    };
    // The same stored value goes into a double-quoted attribute, a single-quoted attribute and a
    // textarea body, which are three different escaping contexts.
    const QString page =
        QStringLiteral("<form><input name=\"a\" value=\"<!--#Value name=\"v\"-->\">"
                       "<input name='b' value='<!--#Value name=\"v\"-->'>"
                       "<textarea name=\"c\"><!--#Value name=\"v\"--></textarea></form>");
    for (const QString &value : values) {
        BoundViewer v({{QStringLiteral("v"), value}});
        ASSERT_TRUE(v.load(page));
        for (const char *field : {"a", "b", "c"})
            EXPECT_EQ(v.control(QLatin1String(field)), value)
                << field << " " << value.toStdString();
        // Any img element would mean the value broke out of its context and added markup.
        EXPECT_EQ(
            runScript(&v.viewer, QStringLiteral("document.querySelectorAll('img').length")).toInt(),
            0)
            << value.toStdString();
    }
}

TEST(HtmlViewer, SubmitReportsTheFieldsTheFormSends)
{
    BoundViewer v;
    ASSERT_TRUE(v.load(QString::fromUtf8(kForm)));
    // Control 0 is the user field. The value holds = and &, so it shows that fields are sent
    // without URL encoding or splitting.
    v.viewer.SetControlValue(0, QStringLiteral("bob = b&c"));
    // FormData gives one list per form, with entries as name=value. The submit button and the
    // unchecked box are absent.
    const QList<QStringList> data{
        {QStringLiteral("user=bob = b&c"), QStringLiteral("pass="), QStringLiteral("size=s")}};
    EXPECT_EQ(v.viewer.FormData(), data);
    QSignalSpy submitted(&v.viewer, &HtmlViewer::FormSubmit);
    runScript(&v.viewer, QStringLiteral("document.getElementById('save').click()"));
    // The signal may already have fired during runScript, so the count is checked before waiting.
    ASSERT_TRUE(submitted.count() > 0 || submitted.wait(kPageTimeoutMs));
    // The unchecked box is not sent; the viewer stays on its page.
    EXPECT_EQ(submitted.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("user=bob = b&c"), QStringLiteral("pass="),
                           QStringLiteral("size=s")}));
    // The typed value is still in the field after submit.
    EXPECT_EQ(v.control(QStringLiteral("user")), QStringLiteral("bob = b&c"));
}

TEST(HtmlViewer, PageScriptsDoNotRunAndNothingRemoteLoads)
{
    FileServerProcess server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("x.png"), pngOf(4, 4));
    server.put(QStringLiteral("x.css"), "body{background:red}");
    const QString base = server.baseUrl();
    QString secure = base;
    secure.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    // Remote references of every kind point at the local server: stylesheet, preconnect, prefetch,
    // refresh, script, frame, object, video, CSS background, form post and link, plus an image and
    // a link over https. Passing requires that none of them reaches the server.
    const QString page =
        QStringLiteral(
            "<head><link rel=stylesheet href='%1/x.css'><link rel=preconnect href='%1/'>"
            "<link rel=prefetch href='%1/prefetch'><meta http-equiv=refresh "
            "content='0;url=%1/refresh'>"
            "</head><body onload=\"document.title='onload'\">"
            "<script>document.title='ran';new Image().src='%1/script.png';</script>"
            "<img src='%2/x.png'><iframe src='%1/frame'></iframe><object data='%1/object'></object>"
            "<video src='%1/video'></video><div style=\"background:url('%2/css.png')\">x</div>"
            "<form id=f action='%1/post' method=post><input name=a value=1></form>"
            "<a id=l href='%1/link'>link</a><a id=s href='%2/secure'>secure</a>")
            .arg(base, secure);
    BoundViewer v;
    ASSERT_TRUE(v.load(page));
    // Neither the inline script nor the onload handler may have set the title.
    EXPECT_NE(v.viewer.title(), QStringLiteral("ran"));
    EXPECT_NE(v.viewer.title(), QStringLiteral("onload"));
    // A transparent background shows the remote stylesheet was not applied.
    EXPECT_EQ(
        runScript(&v.viewer, QStringLiteral("getComputedStyle(document.body).backgroundColor"))
            .toString(),
        QStringLiteral("rgba(0, 0, 0, 0)"));
    // An https link is left to the viewer, which moves nowhere; a form posted with
    // the page's own scripts off goes nowhere either.
    v.viewer.show();
    const QUrl shown = v.viewer.url();
    ASSERT_TRUE(clickElement(&v.viewer, QStringLiteral("s")));
    runScript(
        &v.viewer,
        QStringLiteral("HTMLFormElement.prototype.submit.call(document.getElementById('f'))"));
    // Runs the event loop for 1.5 seconds so that any navigation or request has time to happen
    // before the checks.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(v.viewer.url(), shown);
    EXPECT_EQ(server.log(), QStringList());
}

TEST(HtmlViewer, WebImagesAreFetchedOnceAndCached)
{
    FileServerProcess server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("a/pic.png"), pngOf(7, 5));
    server.put(QStringLiteral("b/pic.png"), pngOf(3, 2));
    // Two img elements share one URL, and a third has the same file name in another folder. Widths
    // 7,7,3 show that each got its own picture.
    const QString page =
        QStringLiteral("<img id=a src='%1/a/pic.png'><img id=a2 src='%1/a/pic.png'>"
                       "<img id=b src='%1/b/pic.png'>")
            .arg(server.baseUrl());
    const auto widths = [](HtmlViewer *viewer) {
        return runScript(viewer, QStringLiteral("[a.naturalWidth, a2.naturalWidth, b.naturalWidth]"
                                                ".join(',')"))
            .toString();
    };
    BoundViewer first;
    ASSERT_TRUE(first.load(page));
    ASSERT_TRUE(waitFor([&] { return widths(&first.viewer) == QLatin1String("7,7,3"); }))
        << widths(&first.viewer).toStdString();
    // One request per URL, even though two elements use the first one.
    EXPECT_EQ(server.requestsFor(QStringLiteral("/a/pic.png")), 1);
    EXPECT_EQ(server.requestsFor(QStringLiteral("/b/pic.png")), 1);
    // Two pictures of one name in two folders are cached apart.
    const QString cacheA = TTHtmlEventHandlers::CacheFolder() +
                           ImageCacheName(server.baseUrl() + QStringLiteral("/a/pic.png"));
    const QString cacheB = TTHtmlEventHandlers::CacheFolder() +
                           ImageCacheName(server.baseUrl() + QStringLiteral("/b/pic.png"));
    EXPECT_NE(cacheA, cacheB);
    // The cache file holds the downloaded bytes unchanged.
    EXPECT_EQ(readFile(cacheA), pngOf(7, 5));

    // Another viewer, another engine: the cache answers, the server is not asked.
    BoundViewer second;
    ASSERT_TRUE(second.load(page));
    ASSERT_TRUE(waitFor([&] { return widths(&second.viewer) == QLatin1String("7,7,3"); }));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/a/pic.png")), 1);
    EXPECT_EQ(server.requestsFor(QStringLiteral("/b/pic.png")), 1);
}

TEST(HtmlViewer, FileImagesComeFromTheProgramFolderOnly)
{
    writeFile(ProgramFolder() + QStringLiteral("data/images/in.png"), pngOf(6, 6));
    QTemporaryDir outside;
    writeFile(outside.path() + QStringLiteral("/out.png"), pngOf(9, 9));
    QFile::link(outside.path() + QStringLiteral("/out.png"),
                ProgramFolder() + QStringLiteral("data/images/link.png"));
    BoundViewer v;
    // Of the four images, only the relative path inside the program folder may load. A path
    // climbing out with .., an absolute path outside, and a symbolic link in the folder that
    // points outside must all end with width 0.
    ASSERT_TRUE(v.load(QStringLiteral("<img id=i src='data/images/in.png'>"
                                      "<img id=u src='../../%1/out.png'><img id=a src='%1/out.png'>"
                                      "<img id=l src='data/images/link.png'>")
                           .arg(outside.path())));
    const QString expected = QStringLiteral("6,0,0,0");
    // Reports -1 for an image that is still loading, so the wait below ends only once every image
    // has finished, whether it loaded or not.
    const auto widths = [&] {
        return runScript(&v.viewer, QStringLiteral("[i,u,a,l].map(function(e){return e.complete ? "
                                                   "e.naturalWidth : -1}).join(',')"))
            .toString();
    };
    ASSERT_TRUE(waitFor([&] { return !widths().contains(QLatin1String("-1")); }));
    EXPECT_EQ(widths(), expected);
}

TEST(HtmlViewer, MailAndWebLinksGoToTheDesktop)
{
    UrlRecorder recorder;
    BoundViewer v;
    ASSERT_TRUE(v.load(
        QStringLiteral("<a id=m href='mailto:me@example.org'>m</a>"
                       "<a id=h href='http://example.org/x'>h</a>"
                       "<a id=n target=_blank href='http://example.org/new'>n</a>"
                       "<a id=f href='#end'>f</a><p style='height:2000px'></p><a name=end>e</a>")));
    v.viewer.show();
    const QUrl shown = v.viewer.url();
    // mailto, http and target=_blank links each reach the desktop handler, in click order. The
    // wait after each click keeps the recorded order matching.
    for (const QString &id : {QStringLiteral("m"), QStringLiteral("h"), QStringLiteral("n")}) {
        const qsizetype before = recorder.opened.size();
        ASSERT_TRUE(clickElement(&v.viewer, id));
        ASSERT_TRUE(waitFor([&] { return recorder.opened.size() > before; })) << id.toStdString();
    }
    EXPECT_EQ(recorder.opened.at(0), QUrl(QStringLiteral("mailto:me@example.org")));
    EXPECT_EQ(recorder.opened.at(1), QUrl(QStringLiteral("http://example.org/x")));
    EXPECT_EQ(recorder.opened.at(2), QUrl(QStringLiteral("http://example.org/new")));
    // The viewer itself did not navigate to any of those links.
    EXPECT_EQ(v.viewer.url(), shown);
    // A link within the page is followed by the viewer.
    runScript(&v.viewer, QStringLiteral("f.click()"));
    EXPECT_TRUE(waitFor([&] { return v.viewer.url().fragment() == QLatin1String("end"); }));
}

// A stored colour field, the colour the picker should show for it, and the field text after blue
// is chosen. The stored prefix form is kept and the hex digits come out in upper case.
struct ColorCase
{
    const char *name;
    QString field;
    QColor shown; // invalid: the picker is empty
    QString afterBlue;
};

class ColorPanelTest : public ::testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorPanelTest, PickerIsBoundToItsField)
{
    const ColorCase &c = GetParam();
    // The field is named Color but reads the stored value color; the panel's src names that stored
    // value.
    BoundViewer v({{QStringLiteral("color"), c.field}});
    ASSERT_TRUE(v.load(
        QStringLiteral("<form><input name=Color value='<!--#Value name=\"color\"-->'>"
                       "<panel type=SelectColor src=color width=40 height=20></panel></form>")));
    // The engine created exactly one panel for the panel element, named by its src attribute.
    const QList<THTMLSelectColorPanel *> panels = v.engine.Panels(&v.viewer);
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.at(0)->Name, QStringLiteral("color"));
    EXPECT_EQ(panels.at(0)->SelectedColor(), c.shown);
    const QString drawn = c.shown.isValid() ? QStringLiteral("1") : QStringLiteral("0");
    // The button's title is the colour name, or empty when the picker shows no colour. The value
    // none means the button is not drawn yet, so the wait continues.
    ASSERT_TRUE(waitFor([&] {
        return runScript(&v.viewer,
                         QStringLiteral("document.querySelector('panel button') ? "
                                        "document.querySelector('panel button').title : 'none'"))
                   .toString() == (c.shown.isValid() ? c.shown.name() : QString());
    }));
    // Choosing a colour must update both the stored form control and the input in the page.
    panels.at(0)->ChooseColor(QColor(0, 0, 255));
    EXPECT_EQ(v.control(QStringLiteral("Color")), c.afterBlue);
    EXPECT_TRUE(waitFor([&] {
        return runScript(&v.viewer, QStringLiteral("document.querySelector('input').value"))
                   .toString() == c.afterBlue;
    }));
}

// Hash, 0x and bare hex forms are each kept after choosing. Text that is not a colour leaves the
// picker empty and gets the new value in bare form.
INSTANTIATE_TEST_SUITE_P(
    Fields, ColorPanelTest,
    ::testing::Values(ColorCase{"Hash", QStringLiteral("#ff8000"), QColor(255, 128, 0),
                                QStringLiteral("#0000FF")},
                      ColorCase{"ZeroX", QStringLiteral("0x00ff00"), QColor(0, 255, 0),
                                QStringLiteral("0x0000FF")},
                      ColorCase{"Plain", QStringLiteral("123456"), QColor(0x12, 0x34, 0x56),
                                QStringLiteral("0000FF")},
                      ColorCase{"NotAColour", QStringLiteral("orange"), QColor(),
                                QStringLiteral("0000FF")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HtmlViewer, FlashObjectGetsNoPanelAndThePageShows)
{
    QStringList commands;
    BoundViewer v;
    // Records every command the engine sends, so the test can show that none was issued.
    v.engine.CommandSink = [&](const QString &c, const QString &) { commands.append(c); };
    ASSERT_TRUE(v.load(QStringLiteral(
        "<object id=o classid='CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000' width=50 height=50>"
        "<param name=movie value='m.swf'><param name=loop value=true></object><p id=p>after</p>")));
    // The content after the object still renders.
    EXPECT_EQ(runScript(&v.viewer, QStringLiteral("p.textContent")).toString(),
              QStringLiteral("after"));
    // The object keeps its two param children.
    EXPECT_EQ(runScript(&v.viewer, QStringLiteral("o.children.length")).toInt(), 2);
    EXPECT_TRUE(commands.isEmpty());
}

#include "htmlviewer_test.moc"
