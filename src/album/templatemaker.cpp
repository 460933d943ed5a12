#include "templatemaker.h"

#include "error.h"
#include "fileentry.h"
#include "fileutils.h"
#include "fndeleter.h"
#include "imagecodecs.h"
#include "imageops.h"
#include "resizepresets.h"

#include <QBuffer>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QUrl>

#include <libxml/parser.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace lumenbox {

namespace {

constexpr int kThumbMin = 50;
constexpr int kThumbMax = 250;

using Stylesheet = std::unique_ptr<xsltStylesheet, FnDeleter<xsltFreeStylesheet>>;
using Document = std::unique_ptr<xmlDoc, FnDeleter<xmlFreeDoc>>;
using TransformContext =
    std::unique_ptr<xsltTransformContext, FnDeleter<xsltFreeTransformContext>>;
using SecurityPrefs = std::unique_ptr<xsltSecurityPrefs, FnDeleter<xsltFreeSecurityPrefs>>;

void quietXslt(void *, const char *, ...) {}

// Stylesheets come with templates, which people download: a page may read files,
// but never write files, make folders or use the network.
SecurityPrefs restrictedPrefs()
{
    SecurityPrefs prefs(xsltNewSecurityPrefs());
    if (prefs) {
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    }
    return prefs;
}

// Applies the stylesheet at `source` to the album element and returns the page in
// the encoding its output declares. The stylesheet is imported into a driver whose
// root rule starts at the album element, so a rule of the template that matches
// "/" is not what starts the page.
bool transform(const QString &source, xmlDoc *album, QByteArray *page, QByteArray *encoding)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        xsltSetGenericErrorFunc(nullptr, quietXslt);
        xmlSetGenericErrorFunc(nullptr, quietXslt);
    });
    const QByteArray href = QUrl::fromLocalFile(source).toEncoded();
    const QByteArray driver =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:import href=\"" + href.toPercentEncoding("/:") + "\"/>"
        "<xsl:template match=\"/\"><xsl:apply-templates select=\"album\"/></xsl:template>"
        "</xsl:stylesheet>";
    // The driver has a name of its own: one equal to the imported file's reads as an
    // import of itself.
    const QByteArray driverUrl = href + ".album-driver.xsl";
    Document driverDoc(xmlReadMemory(driver.constData(), int(driver.size()),
                                     driverUrl.constData(), nullptr, XML_PARSE_NONET));
    if (!driverDoc)
        return false;
    Stylesheet style(xsltParseStylesheetDoc(driverDoc.get()));
    if (!style)
        return false;
    driverDoc.release(); // the stylesheet owns it now
    if (style->errors > 0)
        return false;

    TransformContext context(xsltNewTransformContext(style.get(), album));
    SecurityPrefs prefs = restrictedPrefs();
    if (!context || !prefs || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0)
        return false;
    Document result(xsltApplyStylesheetUser(style.get(), album, nullptr, nullptr, nullptr,
                                            context.get()));
    if (!result || context->state != XSLT_STATE_OK)
        return false;
    xmlChar *text = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&text, &size, result.get(), style.get()) != 0)
        return false;
    *page = QByteArray(reinterpret_cast<const char *>(text), size);
    xmlFree(text);
    const xmlChar *declared = nullptr;
    XSLT_GET_IMPORT_PTR(declared, style.get(), encoding)
    *encoding = declared ? QByteArray(reinterpret_cast<const char *>(declared)) : "UTF-8";
    return true;
}

int roundHalfEven(double value)
{
    return int(std::nearbyint(value));
}

bool parseThumbnailSize(const QString &text, int *width, int *height)
{
    bool okW = false, okH = false;
    const qsizetype x = text.indexOf(QLatin1Char('x'));
    if (x >= 0) {
        *width = text.left(x).trimmed().toInt(&okW);
        *height = text.mid(x + 1).trimmed().toInt(&okH);
    } else {
        *width = *height = text.trimmed().toInt(&okW);
        okH = okW;
    }
    *width = std::clamp(*width, kThumbMin, kThumbMax);
    *height = std::clamp(*height, kThumbMin, kThumbMax);
    return okW && okH;
}

QByteArray encodeAs(const QImage &picture, const QString &extension)
{
    const QString ext = extension.toUpper();
    if (ext == QLatin1String(".GIF"))
        return imaging::encodeGif(picture);
    if (ext == QLatin1String(".PNG"))
        return imaging::encodePng(picture);
    return imaging::encodeJpeg(picture);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot create file %1").arg(path));
}

} // namespace

QByteArray WithCrLfLines(const QByteArray &text, const QByteArray &encoding)
{
    const QByteArray upper = encoding.toUpper();
    if (upper.startsWith("UTF-16") || upper.startsWith("UTF-32") || upper.startsWith("UCS")) {
        QStringDecoder decode(encoding.constData());
        QStringEncoder encode(encoding.constData());
        if (decode.isValid() && encode.isValid()) {
            QString s = decode(text);
            s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            if (!s.isEmpty() && !s.endsWith(QLatin1Char('\n')))
                s += QLatin1Char('\n');
            s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            return encode(s);
        }
    }
    QByteArray s = text;
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    if (!s.isEmpty() && !s.endsWith('\n'))
        s += '\n';
    s.replace("\n", "\r\n");
    return s;
}

TTemplateMaker::TTemplateMaker(QObject *parent)
    : QObject(parent)
{}

TTemplateMaker::~TTemplateMaker()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray TTemplateMaker::AlbumDocument() const
{
    return m_album.isNull() ? QByteArray() : m_album.toBytes("ISO-8859-1");
}

void TTemplateMaker::start()
{
    Q_ASSERT(!m_thread.joinable());
    m_finished = QList<int>(Entries ? Entries->size() : 0, 0);
    m_nextReport = 0;
    m_thread = std::thread([this] {
        run();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_thread.joinable())
                    m_thread.join();
                Q_EMIT OnDone(this);
            },
            Qt::QueuedConnection);
    });
}

void TTemplateMaker::run()
{
    try {
        if (Entries) {
            std::stable_sort(Entries->begin(), Entries->end(),
                             [](const TFileEntry *a, const TFileEntry *b) {
                                 return TFileEntry::CompareByOrder(a, b) < 0;
                             });
        }
        if (!imagePhase() || m_stop)
            return;
        buildDocument();
        if (m_stop)
            return;
        ForceFolders(OutputFolder);
        const QString outputBase = NormalizePath(OutputFolder);
        if (!pagePhase(outputBase) || m_stop)
            return;
        copyPhase(outputBase);
    } catch (const std::exception &) {
        // A failed run ends where it failed; what was written stays.
    }
}

bool TTemplateMaker::imagePhase()
{
    if (m_stop || !Entries)
        return !m_stop;
    m_imagesFolder = ImagesFolder.isEmpty() ? QStringLiteral("images") : ImagesFolder;
    m_format = ImageFormat.startsWith(QLatin1Char('.')) ? ImageFormat
                                                        : QLatin1Char('.') + ImageFormat;
    const QList<TFileEntry *> &entries = *Entries;
    m_localCount = int(std::count_if(entries.begin(), entries.end(),
                                     [](const TFileEntry *e) { return e->ImageUrl.isEmpty(); }));
    if (m_localCount == 0)
        return true;
    if (SafeRelativePath(m_imagesFolder).isEmpty())
        return false; // the images folder must stay inside the album
    ForceFolders(OutputFolder + m_imagesFolder);

    // Names first, so numbering never depends on which thread finishes first.
    for (qsizetype n = 0; n < entries.size(); ++n) {
        TFileEntry *entry = entries[n];
        if (!entry->ImageUrl.isEmpty())
            continue;
        const QString name = QFileInfo(entry->Path).fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString own = dot < 0 || entry->isInMemory() ? QString() : name.mid(dot).toUpper();
        const QString written = (own == QLatin1String(".JPG") || own == QLatin1String(".GIF")
                                 || own == QLatin1String(".PNG"))
                                    ? own
                                    : m_format;
        entry->AlbumImageName = QStringLiteral("im_%1%2").arg(n).arg(written.toLower());
        entry->AlbumThumbName = QStringLiteral("th_%1%2").arg(n).arg(written.toLower());
    }

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const int workers = std::clamp(QThread::idealThreadCount(), 1, int(entries.size()));
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([this, &next, &failed, &entries] {
            for (int k; !m_stop && !failed && (k = next.fetch_add(1)) < entries.size();) {
                const bool ok = processEntry(k);
                if (!ok)
                    failed = true;
                QMetaObject::invokeMethod(
                    this, [this, k, ok] { entryFinished(k, ok); }, Qt::QueuedConnection);
            }
        });
    }
    for (auto &t : pool)
        t.join();
    return !failed;
}

bool TTemplateMaker::processEntry(int index)
{
    TFileEntry *entry = Entries->at(index);
    if (!entry->ImageUrl.isEmpty())
        return true;
    try {
        QImage picture;
        entry->Load(picture, false, ResizePresetSpec(ResizePreset));
        if (picture.isNull())
            return false;
        const QString written = entry->AlbumImageName.mid(entry->AlbumImageName.lastIndexOf(
                                                              QLatin1Char('.')))
                                    .toUpper();
        const QString folder = OutputFolder + m_imagesFolder + QLatin1Char('/');
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString outputExtension;
        entry->EncodeToStream(picture, written, outputExtension, buffer);
        writeFile(folder + entry->AlbumImageName, buffer.data());

        int tw = 0, th = 0;
        if (!parseThumbnailSize(ThumbnailSize, &tw, &th))
            return false;
        const int w = picture.width(), h = picture.height();
        const QImage thumb =
            w > h ? imaging::resample(picture, tw, std::max(1, int(std::lround(double(h) * tw / w))),
                                      imaging::ResampleFilter::Triangle)
                  : imaging::resample(picture, std::max(1, int(std::lround(double(w) * th / h))), th,
                                      imaging::ResampleFilter::Triangle);
        writeFile(folder + entry->AlbumThumbName, encodeAs(thumb, written));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TTemplateMaker::entryFinished(int index, bool ok)
{
    if (index < 0 || index >= m_finished.size())
        return;
    m_finished[index] = ok ? 1 : -1;
    const int count = int(m_finished.size());
    while (m_nextReport < count && m_finished[m_nextReport] == 1) {
        m_percent = roundHalfEven(double(m_nextReport) * 100.0 / count);
        ++m_nextReport;
        Q_EMIT OnProgress(this);
    }
}

void TTemplateMaker::buildDocument()
{
    m_album = XmlDocument::create(QStringLiteral("album"));
    const XmlNode album = m_album.root();
    m_album.appendElement(album, QStringLiteral("title"), Title);
    if (m_localCount > 0)
        m_album.appendElement(album, QStringLiteral("local-path"), OutputFolder);
    m_album.appendElement(album, QStringLiteral("version"),
                          FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d")));
    const XmlNode tmpl = m_album.appendElement(album, QStringLiteral("template"));
    m_album.appendElement(tmpl, QStringLiteral("name"), Template ? Template->Name : QString());
    m_album.appendElement(tmpl, QStringLiteral("desc"),
                          Template ? Template->Description : QString());
    m_album.appendElement(tmpl, QStringLiteral("version"),
                          Template ? Template->Version : QString());
    if (Params) {
        const XmlNode params = m_album.appendElement(tmpl, QStringLiteral("params"));
        for (const QStringList &form : *Params) {
            for (const QString &pair : form) {
                const qsizetype eq = pair.indexOf(QLatin1Char('='));
                if (eq < 0)
                    continue;
                const XmlNode param =
                    m_album.appendElement(params, QStringLiteral("param"), pair.mid(eq + 1));
                m_album.setAttribute(param, QStringLiteral("name"), pair.left(eq));
            }
        }
    }
    const XmlNode images = m_album.appendElement(album, QStringLiteral("images"));
    if (!Entries)
        return;
    const QString folder = m_imagesFolder.isEmpty() ? QStringLiteral("images") : m_imagesFolder;
    for (const TFileEntry *entry : *Entries) {
        if (m_stop)
            return;
        const XmlNode image = m_album.appendElement(images, QStringLiteral("image"));
        if (!entry->Title.isEmpty())
            m_album.appendElement(image, QStringLiteral("title"), entry->Title);
        if (!entry->Tags.isEmpty())
            m_album.appendElement(image, QStringLiteral("tags"), entry->Tags);
        if (!entry->Comments.isEmpty())
            m_album.appendElement(image, QStringLiteral("comments"), entry->Comments);
        const bool uploaded = !entry->ImageUrl.isEmpty();
        m_album.appendElement(image, QStringLiteral("image"),
                              uploaded ? entry->ImageUrl
                                       : folder + QLatin1Char('/') + entry->AlbumImageName);
        m_album.appendElement(image, QStringLiteral("thumb"),
                              uploaded ? entry->ThumbUrl
                                       : folder + QLatin1Char('/') + entry->AlbumThumbName);
        if (uploaded)
            m_album.appendElement(image, QStringLiteral("hosting"), entry->ServiceUrl);
    }
}

bool TTemplateMaker::pagePhase(const QString &outputBase)
{
    if (!Template || !Template->Root)
        return true;
    XmlNode list = FindChild(Template->Root, QStringLiteral("files"));
    if (!list)
        list = FindChild(Template->Root, QStringLiteral("parse"));
    if (!list || !list.firstChild() || !QFileInfo(OutputFolder).isDir())
        return true;
    for (const XmlNode &child : list.childElements()) {
        QString relative;
        if (!PlainText(child, &relative))
            continue;
        const QString safe = SafeRelativePath(relative);
        if (safe.isEmpty())
            return false; // a page outside the album folder is refused
        const QString destination = outputBase + safe;
        const QString source = Template->folder() + safe;
        ForceFolders(QFileInfo(NormalizePath(destination)).absolutePath());
        if (!m_stop && QFileInfo(source).isFile()) {
            QByteArray page, encoding;
            if (!transform(source, m_album.raw(), &page, &encoding))
                return false;
            writeFile(destination, WithCrLfLines(page, encoding));
            m_pagesWritten = true;
        }
        if (m_stop)
            return false;
    }
    return true;
}

void TTemplateMaker::copyPhase(const QString &outputBase)
{
    if (!Template || !Template->Root)
        return;
    const XmlNode list = FindChild(Template->Root, QStringLiteral("copy"));
    if (!list || !list.firstChild() || !QFileInfo(OutputFolder).isDir())
        return;
    const MessageCallback show = [this](const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                if (ShowMessage)
                    ShowMessage(message);
            },
            Qt::QueuedConnection);
    };
    for (XmlNode child = list.firstChild(); child; child = child.nextSibling()) {
        if (child.isComment())
            continue;
        QString relative;
        if (child.isElement() ? !ElementText(child, &relative) : (relative = child.text(), false))
            return;
        const QString safe = SafeRelativePath(relative);
        if (safe.isEmpty())
            return; // empty, or a path outside the template or the album
        const QString source = Template->folder() + safe;
        const QString destination = outputBase + safe;
        if (HasAttributes(source, faDirectory)) {
            const QString mask = child.hasAttribute(QStringLiteral("mask"))
                                     ? child.attribute(QStringLiteral("mask"))
                                     : QStringLiteral("*.*");
            const bool subfolders = child.attribute(QStringLiteral("subfolders"))
                                        .compare(QLatin1String("true"), Qt::CaseInsensitive)
                                    == 0;
            if (!CopyFolder(source, destination, mask, subfolders, show))
                return;
        } else {
            ForceFolders(QFileInfo(NormalizePath(destination)).absolutePath());
            CopyFileTo(source, destination);
        }
        if (m_stop)
            return;
    }
}

} // namespace lumenbox
