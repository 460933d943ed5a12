#include "pagetransform.h"

#include "fndeleter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxslt/documents.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <mutex>

namespace lumenbox {

namespace {

// Bounds on what one page's stylesheet may make us read. Every document it loads
// (itself, its includes and imports, each document()) is read whole before it is
// parsed: one file may hold at most 32 MiB and all of them together at most 128 MiB,
// far above any real template and low enough that a hostile one cannot exhaust memory
// by opening its own files over and over.
constexpr qint64 kMaxDocumentBytes = qint64(32) << 20;
constexpr qint64 kMaxPageReadBytes = qint64(128) << 20;

// How the documents of a template are parsed: no network and no DTD loaded, no
// complaints on stderr, CDATA merged into text as libxslt expects of a stylesheet.
// Entities declared in the document itself are replaced by their text (stylesheets
// declare "&nbsp;" and the like); an external one never is: our entity loader refuses
// it before anything is read, and a document declaring one is refused.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOCDATA
                              | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

using Stylesheet = std::unique_ptr<xsltStylesheet, FnDeleter<xsltFreeStylesheet>>;
using Document = std::unique_ptr<xmlDoc, FnDeleter<xmlFreeDoc>>;
using ParserContext = std::unique_ptr<xmlParserCtxt, FnDeleter<xmlFreeParserCtxt>>;
using TransformContext =
    std::unique_ptr<xsltTransformContext, FnDeleter<xsltFreeTransformContext>>;
using SecurityPrefs = std::unique_ptr<xsltSecurityPrefs, FnDeleter<xsltFreeSecurityPrefs>>;

QString fromXml(const void *text)
{
    return text ? QString::fromUtf8(static_cast<const char *>(text)) : QString();
}

// The fence of one transformation: the template folder and the first refusal.
class Sandbox
{
public:
    explicit Sandbox(const QString &templateFolder)
        : m_folder(ResolvedPath(templateFolder))
    {}

    const QString &refusal() const { return m_refusal; }

    bool refuse(const QString &what)
    {
        if (m_refusal.isEmpty())
            m_refusal = what;
        return false;
    }

    // The local path a URI names; false (refused) for any other scheme.
    bool localPath(const QString &uri, QString *path)
    {
        const QUrl url(uri);
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0
            && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
            *path = url.toLocalFile();
            return true;
        }
        if (url.scheme().isEmpty() && uri.startsWith(QLatin1Char('/'))) {
            *path = uri;
            return true;
        }
        return refuse(QStringLiteral("refused to load %1: a template reads only its own files, "
                                     "never the network")
                          .arg(uri));
    }

    // Whether `path` is a regular file inside the template folder; `resolved` gets its
    // path with links resolved. A missing file inside the folder is not a refusal.
    bool mayRead(const QString &path, QString *resolved = nullptr)
    {
        const QString real = ResolvedPath(path);
        if (!IsSameOrInside(real, m_folder)) {
            return refuse(QStringLiteral("refused to read %1: it lies outside the template folder %2")
                              .arg(path, m_folder));
        }
        const QFileInfo info(real);
        if (!info.exists())
            return false;
        if (!info.isFile())
            return refuse(QStringLiteral("refused to read %1: not a regular file").arg(path));
        if (resolved)
            *resolved = real;
        return true;
    }

    xmlDoc *load(const QString &uri, xmlDict *dict)
    {
        QString path, real;
        if (!localPath(uri, &path) || !mayRead(path, &real))
            return nullptr;
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.read(kMaxDocumentBytes + 1);
        m_bytesRead += bytes.size();
        if (bytes.size() > kMaxDocumentBytes || m_bytesRead > kMaxPageReadBytes)
            return refuse(QStringLiteral("refused to read %1: too large").arg(path)), nullptr;

        ParserContext parser(xmlNewParserCtxt());
        if (!parser)
            return nullptr;
        if (dict) { // libxslt wants every document of a stylesheet in its dictionary
            xmlDictFree(parser->dict);
            parser->dict = dict;
            xmlDictReference(dict);
        }
        const QByteArray url = uri.toUtf8();
        Document doc(xmlCtxtReadMemory(parser.get(), bytes.constData(), int(bytes.size()),
                                       url.constData(), nullptr, kParseOptions));
        if (!doc || !declarationsAllowed(doc.get(), path))
            return nullptr;
        return doc.release();
    }

private:
    // A document may declare internal entities, but name no DTD and no external
    // entity: those are how a file's contents are sent away or pasted into a page.
    bool declarationsAllowed(xmlDoc *doc, const QString &path)
    {
        const xmlDtd *dtd = doc->intSubset;
        if (doc->extSubset || (dtd && (dtd->SystemID || dtd->ExternalID))) {
            const xmlDtd *named = dtd ? dtd : doc->extSubset;
            return refuse(QStringLiteral("refused to load the DTD %1 named in %2")
                              .arg(fromXml(named->SystemID ? named->SystemID : named->ExternalID),
                                   path));
        }
        for (const xmlNode *node = dtd ? dtd->children : nullptr; node; node = node->next) {
            if (node->type != XML_ENTITY_DECL)
                continue;
            const auto *entity = reinterpret_cast<const xmlEntity *>(node);
            if (entity->etype == XML_INTERNAL_GENERAL_ENTITY
                || entity->etype == XML_INTERNAL_PARAMETER_ENTITY
                || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY)
                continue;
            return refuse(QStringLiteral("refused to load the external entity %1 (%2) declared "
                                         "in %3")
                              .arg(fromXml(entity->name),
                                   fromXml(entity->SystemID ? entity->SystemID
                                                            : entity->ExternalID),
                                   path));
        }
        return true;
    }

    QString m_folder;
    QString m_refusal;
    qint64 m_bytesRead = 0;
};

// The sandbox of the transformation running on this thread. libxslt's loader and
// libxml2's entity loader are process-wide; each call finds its own run here, so two
// generators on two threads never see each other's template folder.
thread_local Sandbox *t_sandbox = nullptr;

class SandboxScope
{
public:
    explicit SandboxScope(Sandbox *sandbox)
        : m_previous(t_sandbox)
    {
        t_sandbox = sandbox;
    }
    ~SandboxScope() { t_sandbox = m_previous; }
    SandboxScope(const SandboxScope &) = delete;
    SandboxScope &operator=(const SandboxScope &) = delete;

private:
    Sandbox *m_previous;
};

xsltDocLoaderFunc g_previousLoader = nullptr;
xmlExternalEntityLoader g_previousEntityLoader = nullptr;

xmlDocPtr sandboxLoader(const xmlChar *uri, xmlDictPtr dict, int options, void *context,
                        xsltLoadType type)
{
    if (Sandbox *sandbox = t_sandbox)
        return sandbox->load(fromXml(uri), dict);
    return g_previousLoader ? g_previousLoader(uri, dict, options, context, type) : nullptr;
}

xmlParserInputPtr sandboxEntityLoader(const char *url, const char *id, xmlParserCtxtPtr context)
{
    if (Sandbox *sandbox = t_sandbox) {
        sandbox->refuse(QStringLiteral("refused to load %1: a template may not use external "
                                       "entities or DTDs")
                            .arg(fromXml(url ? url : id)));
        return nullptr;
    }
    return g_previousEntityLoader ? g_previousEntityLoader(url, id, context) : nullptr;
}

int checkReadFile(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char *value)
{
    Sandbox *sandbox = t_sandbox;
    if (!sandbox)
        return 0;
    QString path;
    if (sandbox->localPath(fromXml(value), &path))
        sandbox->mayRead(path);
    // A missing file of the template is no refusal: document() then gives nothing.
    return sandbox->refusal().isEmpty() ? 1 : 0;
}

int refuseWrite(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char *value)
{
    if (Sandbox *sandbox = t_sandbox)
        sandbox->refuse(QStringLiteral("refused to write %1: a template's stylesheet writes "
                                       "only its own page")
                            .arg(fromXml(value)));
    return 0;
}

int refuseFolder(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char *value)
{
    if (Sandbox *sandbox = t_sandbox)
        sandbox->refuse(QStringLiteral("refused to create the folder %1").arg(fromXml(value)));
    return 0;
}

int refuseNetwork(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char *value)
{
    if (Sandbox *sandbox = t_sandbox)
        sandbox->refuse(QStringLiteral("refused to load %1: a template reads only its own "
                                       "files, never the network")
                            .arg(fromXml(value)));
    return 0;
}

SecurityPrefs sandboxPrefs()
{
    SecurityPrefs prefs(xsltNewSecurityPrefs());
    if (prefs) {
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_FILE, checkReadFile);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, refuseWrite);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, refuseFolder);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, refuseNetwork);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, refuseNetwork);
    }
    return prefs;
}

void quietXslt(void *, const char *, ...) {}

void installHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_previousLoader = xsltDocDefaultLoader;
        xsltSetLoaderFunc(sandboxLoader);
        g_previousEntityLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(sandboxEntityLoader);
    });
    // libxml2 keeps its error handlers per thread.
    xsltSetGenericErrorFunc(nullptr, quietXslt);
    xmlSetGenericErrorFunc(nullptr, quietXslt);
}

PageTransform refused(const Sandbox &sandbox)
{
    PageTransform result;
    result.kind = PageTransform::Refused;
    result.message = sandbox.refusal();
    return result;
}

PageTransform failed(const QString &message)
{
    PageTransform result;
    result.kind = PageTransform::Failed;
    result.message = message;
    return result;
}

} // namespace

QString ResolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!existing.isEmpty()) {
        const QFileInfo info(existing);
        if (info.exists()) {
            const QString real = info.canonicalFilePath();
            if (!real.isEmpty())
                return QDir::cleanPath(real + rest);
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool IsSameOrInside(const QString &path, const QString &folder)
{
    const QString p = ResolvedPath(path);
    const QString f = ResolvedPath(folder);
    return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

PageTransform ApplyTemplateStylesheet(const QString &stylesheet, const QString &templateFolder,
                                      xmlDoc *album)
{
    installHooks();
    Sandbox sandbox(templateFolder);
    const SandboxScope scope(&sandbox);

    // The stylesheet is imported into a driver whose root rule starts at the album
    // element, so a rule of the template that matches "/" is not what starts the page.
    const QByteArray href = QUrl::fromLocalFile(stylesheet).toEncoded();
    const QByteArray driver =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:import href=\"" + href.toPercentEncoding("/:") + "\"/>"
        "<xsl:template match=\"/\"><xsl:apply-templates select=\"album\"/></xsl:template>"
        "</xsl:stylesheet>";
    // The driver has a name of its own: one equal to the imported file's reads as an
    // import of itself.
    const QByteArray driverUrl = href + ".album-driver.xsl";
    Document driverDoc(xmlReadMemory(driver.constData(), int(driver.size()),
                                     driverUrl.constData(), nullptr, kParseOptions));
    if (!driverDoc)
        return failed(QStringLiteral("%1: cannot be read").arg(stylesheet));
    Stylesheet style(xsltParseStylesheetDoc(driverDoc.get()));
    if (style)
        driverDoc.release(); // the stylesheet owns it now
    if (!sandbox.refusal().isEmpty())
        return refused(sandbox);
    if (!style || style->errors > 0)
        return failed(QStringLiteral("%1: not a valid XSLT stylesheet").arg(stylesheet));

    TransformContext context(xsltNewTransformContext(style.get(), album));
    SecurityPrefs prefs = sandboxPrefs();
    if (!context || !prefs || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0)
        return failed(QStringLiteral("%1: out of memory").arg(stylesheet));
    context->xinclude = 0;
    Document result(xsltApplyStylesheetUser(style.get(), album, nullptr, nullptr, nullptr,
                                            context.get()));
    if (!sandbox.refusal().isEmpty())
        return refused(sandbox);
    if (!result || context->state != XSLT_STATE_OK)
        return failed(QStringLiteral("%1: the stylesheet failed").arg(stylesheet));

    xmlChar *text = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&text, &size, result.get(), style.get()) != 0)
        return failed(QStringLiteral("%1: the page cannot be written out").arg(stylesheet));
    PageTransform page;
    page.kind = PageTransform::Done;
    page.page = QByteArray(reinterpret_cast<const char *>(text), size);
    xmlFree(text);
    const xmlChar *declared = nullptr;
    XSLT_GET_IMPORT_PTR(declared, style.get(), encoding)
    page.encoding = declared ? QByteArray(reinterpret_cast<const char *>(declared)) : "UTF-8";
    return page;
}

} // namespace lumenbox
