/*
 * Shows HTML settings pages in a web view limited to content the program supplies. Each viewer
 * gets a host "vN" in a registry, and a scheme handler serves its text as page "/~pageN", where N
 * is a generation counter raised on every load. Image paths go to the owner's image callback,
 * which may answer at once or later through InsertImage. A per-page request guard passes only the
 * viewer's own host and turns plain-http images into "/~web" requests, and the page refuses
 * navigation anywhere else. Scripts injected into the application world report form controls,
 * panels and objects through a web-channel bridge, which drops reports from an older generation.
 */
#include "htmlviewer.h"

#include "fileutils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMimeDatabase>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <unistd.h>

namespace lumenbox {

namespace {

// Pages are served under this scheme, one host per viewer ("v1", "v2", ...):
// "/~pageN" is the N-th page loaded, "/~web?src=" a web image, any other path a
// page image relative to the program folder.
const QByteArray kScheme = QByteArrayLiteral("lumenbox-page");
// The generation number follows this prefix, so "/~page3" is the third page that viewer loaded.
const QString kPagePath = QStringLiteral("/~page");
const QString kWebPath = QStringLiteral("/~web");

// A page file larger than this is not loaded (pages are a few KiB).
constexpr qint64 kMaxPageFile = 4ll << 20;

// Maps host to viewer, with QPointer so a destroyed viewer reads as null; the scheme handler finds
// each request's viewer here by its host.
QHash<QString, QPointer<HtmlViewer>> &viewers()
{
    static QHash<QString, QPointer<HtmlViewer>> map;
    return map;
}

QString hostOf(int id)
{
    return QStringLiteral("v%1").arg(id);
}

// For example, a"b becomes ["a\"b"] in compact JSON; dropping the first and last characters leaves
// "a\"b", quotes included, ready to paste into a script call.
QString quoted(const QString &text)
{
    // A JSON string is a JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

namespace detail {

class PageSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        HtmlViewer *viewer = viewers().value(job->requestUrl().host());
        // A request for a host no viewer holds, or any method but GET, is refused rather than
        // answered.
        if (!viewer || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        viewer->answerRequest(job);
    }
};

// Lets a page load only its own viewer's addresses. Web images ("http://" images,
// the only requests the page vocabulary sends out) are turned into requests for the
// viewer's image handler, which fetches and caches them; everything else is refused.
class RequestGuard : public QWebEngineUrlRequestInterceptor
{
public:
    RequestGuard(const QString &host, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_host(host)
    {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        // The viewer's own addresses pass untouched.
        if (url.scheme() == QLatin1String(kScheme) && url.host() == m_host)
            return;
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage &&
            url.scheme() == QLatin1String("http") && info.requestMethod() == "GET") {
            QUrl local;
            local.setScheme(QString::fromLatin1(kScheme));
            local.setHost(m_host);
            local.setPath(kWebPath);
            local.setQuery(QStringLiteral("src=") +
                           QString::fromLatin1(url.toEncoded().toBase64(
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
            info.redirect(local);
            return;
        }
        info.block(true);
    }

private:
    QString m_host;
};

class ViewerPage : public QWebEnginePage
{
public:
    ViewerPage(QWebEngineProfile *profile, HtmlViewer *viewer)
        : QWebEnginePage(profile, viewer)
        , m_viewer(viewer)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // A link click counts only in the main frame and only when linkClicked allows it. Any
        // other navigation passes only as a main-frame typed load of the current page address, for
        // example ~page5 while the generation is 5.
        if (type == NavigationTypeLinkClicked)
            return isMainFrame && m_viewer->linkClicked(url);
        // Only the viewer's own loads; no form posts, redirects, refreshes or drops.
        return type == NavigationTypeTyped && isMainFrame &&
               url.scheme() == QLatin1String(kScheme) && url.host() == hostOf(m_viewer->m_id) &&
               url.path() == kPagePath + QString::number(m_viewer->m_generation);
    }

    // A link into a new window is offered as a link click; no window opens.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        // The catcher never shows content: its first navigation is passed on as a link and
        // refused, and then it deletes itself.
        auto *catcher = new LinkCatcher(profile(), m_viewer);
        return catcher;
    }

    // The page's messages are not the program's business (and may carry values).
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {}

private:
    class LinkCatcher : public QWebEnginePage
    {
    public:
        LinkCatcher(QWebEngineProfile *profile, HtmlViewer *viewer)
            : QWebEnginePage(profile, viewer)
            , m_viewer(viewer)
        {}

    protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
        {
            if (m_viewer)
                m_viewer->linkClicked(url);
            deleteLater();
            return false;
        }

    private:
        QPointer<HtmlViewer> m_viewer;
    };

    HtmlViewer *m_viewer;
};

// What the viewer's script world reports. Reports of a page other than the one
// loaded last are stale and dropped.
class ViewerBridge : public QObject
{
    Q_OBJECT
public:
    explicit ViewerBridge(HtmlViewer *viewer)
        : QObject(viewer)
        , m_viewer(viewer)
    {}

    // Each report carries the page path it came from, and current() compares that path with the
    // viewer's present generation.
    Q_INVOKABLE void pageReady(const QString &page, const QVariantList &controls,
                               const QVariantList &panels, const QVariantList &objects)
    {
        if (current(page))
            m_viewer->reported(controls, panels, objects);
    }
    Q_INVOKABLE void controlsChanged(const QString &page, const QVariantList &controls)
    {
        if (current(page)) {
            m_viewer->updateControls(controls);
            Q_EMIT m_viewer->controlsChanged();
        }
    }
    Q_INVOKABLE void submitted(const QString &page, const QStringList &fields)
    {
        if (current(page))
            Q_EMIT m_viewer->FormSubmit(fields);
    }
    Q_INVOKABLE void panelClicked(const QString &page, int index)
    {
        if (current(page))
            Q_EMIT m_viewer->PanelClicked(index);
    }

private:
    bool current(const QString &page) const
    {
        // For example, while m_generation is 4 only "/~page4" counts, so a report from "/~page3"
        // that is still in flight is dropped.
        return page == kPagePath + QString::number(m_viewer->m_generation);
    }

    HtmlViewer *m_viewer;
};

} // namespace detail

namespace {

// One profile serves all viewers and is built on first use. A profile made without a storage name
// keeps nothing on disk, which the memory cache and non-persistent cookies match.
QWebEngineProfile *sharedProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    profile = new QWebEngineProfile(QCoreApplication::instance()); // off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->installUrlSchemeHandler(kScheme, new detail::PageSchemeHandler(profile));
    QWebEngineSettings *s = profile->settings();
    using S = QWebEngineSettings;
    // JavascriptEnabled governs the page's own scripts in the main world; the viewer's injected
    // scripts run in the application world and so still work.
    for (S::WebAttribute off : {S::JavascriptEnabled,
                                S::JavascriptCanOpenWindows,
                                S::JavascriptCanAccessClipboard,
                                S::JavascriptCanPaste,
                                S::LocalStorageEnabled,
                                S::LocalContentCanAccessRemoteUrls,
                                S::LocalContentCanAccessFileUrls,
                                S::HyperlinkAuditingEnabled,
                                S::PluginsEnabled,
                                S::FullScreenSupportEnabled,
                                S::ScreenCaptureEnabled,
                                S::WebGLEnabled,
                                S::AutoLoadIconsForPage,
                                S::TouchIconsEnabled,
                                S::AllowRunningInsecureContent,
                                S::AllowGeolocationOnInsecureOrigins,
                                S::AllowWindowActivationFromJavaScript,
                                S::DnsPrefetchEnabled,
                                S::PdfViewerEnabled,
                                S::NavigateOnDropEnabled,
                                S::ErrorPageEnabled,
                                S::FocusOnNavigationEnabled})
        s->setAttribute(off, false);
    s->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    // Other schemes (mailto:) reach the link handler only from a user's click.
    s->setUnknownUrlSchemePolicy(S::AllowUnknownUrlSchemesFromUserInteraction);
    return profile;
}

// Returns empty when the resource cannot be opened, which leaves the injected script empty.
QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QWebEngineScript appWorldScript(const QString &name, const QString &source,
                                QWebEngineScript::InjectionPoint at)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    // The application world keeps these scripts and the channel apart from page scripts, and they
    // run in the top frame only.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(at);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

// This must run before the web engine starts, because a scheme can only be registered until then;
// PrepareProcess calls it.
void HtmlViewer::RegisterSchemes()
{
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Call this before the application object is made: the sandbox variable is read when the engine
// starts, and AA_ShareOpenGLContexts must be set before QCoreApplication exists.
void HtmlViewer::PrepareProcess()
{
    // The pages run no scripts and reach nothing outside the program folder, so for
    // root, where no sandbox can start, the engine runs without one instead of not at
    // all. Anyone else keeps the sandbox unless they turned it off themselves.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RegisterSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

HtmlViewer::HtmlViewer(QWidget *parent)
    : QWebEngineView(parent)
{
    // Ids start at 1 and only grow, so a new viewer never gets the host of a destroyed one.
    static int lastId = 0;
    m_id = ++lastId;
    viewers().insert(hostOf(m_id), this);
    m_location = ProgramFolder();

    QWebEngineProfile *profile = sharedProfile();
    m_page = new detail::ViewerPage(profile, this);
    // The guard is tied to this viewer's host and owned by the page, so each page can load only
    // its own viewer's addresses.
    m_page->setUrlRequestInterceptor(new detail::RequestGuard(hostOf(m_id), m_page));
    m_bridge = new detail::ViewerBridge(this);
    auto *channel = new QWebChannel(m_page);
    channel->registerObject(QStringLiteral("lumenbox"), m_bridge);
    // The bridge is exposed to the application world only. qwebchannel.js is injected at document
    // creation so that it exists before the viewer script runs at document ready.
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    m_page->scripts().insert(
        appWorldScript(QStringLiteral("qwebchannel"),
                       resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")),
                       QWebEngineScript::DocumentCreation));
    m_page->scripts().insert(appWorldScript(
        QStringLiteral("lumenbox"), resourceText(QStringLiteral(":/lumenbox/viewerscript.js")),
        QWebEngineScript::DocumentReady));
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

HtmlViewer::~HtmlViewer()
{
    // Removing the host keeps the registry from growing; lookups would already read null through
    // the QPointer.
    viewers().remove(hostOf(m_id));
}

void HtmlViewer::SetMargins(int height, int width)
{
    m_marginHeight = height;
    m_marginWidth = width;
}

void HtmlViewer::LoadFromString(const QString &html)
{
    // Relative names in a page given as a string resolve against the program folder.
    m_location = ProgramFolder();
    loadText(html);
}

void HtmlViewer::LoadFromFile(const QString &path)
{
    QFile file(path);
    QString text;
    // An unreadable file, or one over kMaxPageFile, loads as an empty page, yet m_location still
    // becomes the file's folder.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPageFile)
        text = QString::fromUtf8(file.readAll());
    m_location = WithTrailingSlash(QFileInfo(path).absolutePath());
    loadText(text);
}

// For example, with m_location "/opt/app/pages/", "img/a.png" gives "/opt/app/pages/img/a.png"; a
// name that starts with "/" after normalising is returned as it is.
QString HtmlViewer::HTMLExpandFilename(const QString &name) const
{
    const QString normal = NormalizePath(name);
    if (normal.startsWith(QLatin1Char('/')))
        return normal;
    return m_location + normal;
}

void HtmlViewer::loadText(const QString &html)
{
    // Include directives are expanded before the margins are added, and only when an include
    // handler is set.
    QString text = m_include ? ExpandIncludeDirectives(html, m_include) : html;
    // The margins go first, after a document type if there is one, so that the page
    // keeps its rendering mode.
    const QString margins = QStringLiteral("<style>body{margin:%1px %2px}</style>")
                                .arg(m_marginHeight)
                                .arg(m_marginWidth);
    qsizetype at = 0;
    const QString start = QStringView(text).trimmed().left(9).toString();
    // For example, "<!DOCTYPE html><p>" gives at = 15, one past the first ">", so the style
    // follows the doctype; without a doctype it goes in at 0.
    if (start.compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0)
        at = text.indexOf(QLatin1Char('>')) + 1;
    text.insert(at, margins);
    m_text = text;
    // The new generation makes answerRequest refuse old page paths and the bridge drop old
    // reports; the old page's controls, panels and waiting image jobs are cleared with it.
    ++m_generation;
    m_ready = false;
    m_controls.clear();
    m_panels.clear();
    m_waiting.clear();
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(hostOf(m_id));
    url.setPath(kPagePath + QString::number(m_generation));
    m_page->load(url);
}

void HtmlViewer::answerRequest(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QString path = url.path(QUrl::FullyDecoded);
    // The buffer is parented to the job, so it lives as long as the job reads from it.
    auto reply = [job](const QByteArray &mime, const QByteArray &data) {
        auto *buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    };
    if (path.startsWith(kPagePath)) {
        // Only the current generation's page is served; a request for an earlier one fails as not
        // found.
        if (path != kPagePath + QString::number(m_generation))
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        // The byte-order mark tells the page's encoding.
        return reply(QByteArrayLiteral("text/html"), "\xEF\xBB\xBF" + m_text.toUtf8());
    }
    QString source;
    // "/~web" carries the original URL, decoded back from base64url; any other path is taken as an
    // image name without its leading "/".
    if (path == kWebPath)
        source = QString::fromUtf8(
            QByteArray::fromBase64(QUrlQuery(url).queryItemValue(QStringLiteral("src")).toLatin1(),
                                   QByteArray::Base64UrlEncoding));
    else
        source = path.mid(1);
    // With no image callback, every image is answered as not found.
    const ImageAnswer answer = m_image ? m_image(source) : ImageAnswer{};
    switch (answer.kind) {
    case ImageAnswer::Data:
        // The MIME type is sniffed from the bytes, not taken from the name.
        return reply(QMimeDatabase().mimeTypeForData(answer.data).name().toLatin1(), answer.data);
    case ImageAnswer::Wait:
        m_waiting.insert(source, job);
        return;
    case ImageAnswer::Nothing:
        return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }
}

void HtmlViewer::InsertImage(const QString &source, const QByteArray &data)
{
    // Every job waiting for this source is answered, and jobs already destroyed are skipped
    // through their guarded pointers.
    const auto jobs = m_waiting.values(source);
    m_waiting.remove(source);
    for (const QPointer<QWebEngineUrlRequestJob> &job : jobs) {
        if (!job)
            continue;
        auto *buffer = new QBuffer(job.data());
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QMimeDatabase().mimeTypeForData(data).name().toLatin1(), buffer);
    }
}

// A link the handler took is not followed by the view. Otherwise only a fragment link within the
// current page is followed, for example ~page5#top while the generation is 5.
bool HtmlViewer::linkClicked(const QUrl &url)
{
    if (m_link && m_link(url.toString()))
        return false;
    // Left to the viewer: it moves within its page, and nowhere else.
    return url.scheme() == QLatin1String(kScheme) && url.host() == hostOf(m_id) &&
           url.path() == kPagePath + QString::number(m_generation) && url.hasFragment();
}

void HtmlViewer::updateControls(const QVariantList &controls)
{
    m_controls.clear();
    for (const QVariant &item : controls) {
        // Missing keys read as empty text, false or 0, so a control without "form" counts as form
        // 0.
        const QVariantMap c = item.toMap();
        m_controls.append(FormControl{
            c.value(QStringLiteral("name")).toString(), c.value(QStringLiteral("type")).toString(),
            c.value(QStringLiteral("value")).toString(),
            c.value(QStringLiteral("checked")).toBool(),
            c.value(QStringLiteral("disabled")).toBool(), c.value(QStringLiteral("form")).toInt()});
    }
}

void HtmlViewer::reported(const QVariantList &controls, const QVariantList &panels,
                          const QVariantList &objects)
{
    updateControls(controls);
    m_panels.clear();
    for (const QVariant &item : panels) {
        const QVariantMap p = item.toMap();
        m_panels.append(PanelElement{p.value(QStringLiteral("name")).toString(),
                                     p.value(QStringLiteral("type")).toString(),
                                     p.value(QStringLiteral("src")).toString()});
    }
    // m_ready is set before the callbacks run, so they already see the new controls and panels.
    m_ready = true;
    if (m_object) {
        for (const QVariant &item : objects) {
            const QVariantMap o = item.toMap();
            ObjectElement element;
            const QVariantMap attributes = o.value(QStringLiteral("attributes")).toMap();
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                element.attributes.insert(it.key(), it.value().toString());
            element.params = o.value(QStringLiteral("params")).toStringList();
            m_object(element);
        }
    }
    if (m_panel) {
        // The panel callback gets each panel's position in this list, the same index that
        // ShowPanelColor and PanelClicked use later.
        for (int i = 0; i < m_panels.size(); ++i)
            m_panel(i, m_panels.at(i));
    }
    // pageReady is emitted only after all object and panel callbacks have run.
    Q_EMIT pageReady();
}

void HtmlViewer::runScript(const QString &script)
{
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void HtmlViewer::SetControlValue(int index, const QString &value)
{
    // An index outside the reported controls is ignored.
    if (index < 0 || index >= m_controls.size())
        return;
    FormControl &control = m_controls[index];
    if (control.type == QLatin1String("checkbox") || control.type == QLatin1String("radio")) {
        // For a checkbox or radio, any non-empty text checks it and empty text clears it; its
        // value is left as it was.
        control.checked = !value.isEmpty();
        runScript(QStringLiteral("window.__lumenbox.setChecked(%1, %2)")
                      .arg(index)
                      .arg(control.checked ? QStringLiteral("true") : QStringLiteral("false")));
        return;
    }
    control.value = value;
    // The value goes into the script call as a JSON string literal built by quoted().
    runScript(QStringLiteral("window.__lumenbox.setValue(%1, %2)").arg(index).arg(quoted(value)));
}

QList<QStringList> HtmlViewer::FormData() const
{
    // The number of lists is one more than the highest form number, so controls in forms 0 and 2
    // give three lists, the middle one empty.
    int forms = 0;
    for (const FormControl &c : m_controls)
        forms = std::max(forms, c.form + 1);
    QList<QStringList> data(forms);
    for (const FormControl &c : m_controls) {
        // Entries are "name=value" with no encoding. Controls with no name, disabled controls,
        // unchecked boxes, and button-like or file controls are left out.
        if (c.form < 0 || c.name.isEmpty() || c.disabled)
            continue;
        const bool box = c.type == QLatin1String("checkbox") || c.type == QLatin1String("radio");
        if ((box && !c.checked) || c.type == QLatin1String("submit") ||
            c.type == QLatin1String("button") || c.type == QLatin1String("reset") ||
            c.type == QLatin1String("image") || c.type == QLatin1String("file"))
            continue;
        data[c.form].append(c.name + QLatin1Char('=') + c.value);
    }
    return data;
}

void HtmlViewer::ShowPanelColor(int index, const QColor &color)
{
    // An invalid colour is sent as an empty string; red is sent as "#ff0000".
    const QString css = color.isValid() ? color.name(QColor::HexRgb) : QString();
    runScript(QStringLiteral("window.__lumenbox.showPanel(%1, %2)").arg(index).arg(quoted(css)));
}

} // namespace lumenbox

#include "htmlviewer.moc"
