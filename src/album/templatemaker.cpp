/*
 * Builds a photo album on a worker thread in a fixed order: sort the entries, write resized images
 * and thumbnails with a pool of threads, build the XML album document, apply each listed template
 * stylesheet to make pages, then copy the template's listed files. Notes, progress and completion
 * are posted as queued calls to the object's own thread, so its signals and m_notes are only
 * touched there. m_stop is checked between phases and between entries, and ends the run early.
 * Only the first failure is kept in m_failure, and files already written stay in the album folder.
 */
#include "templatemaker.h"

#include "error.h"
#include "fileentry.h"
#include "fileutils.h"
#include "imagecodecs.h"
#include "imageops.h"
#include "pagetransform.h"
#include "resizepresets.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumenbox {

namespace {

// Bounds applied to both thumbnail sides, whether or not the size text parsed.
constexpr int kThumbMin = 50;
constexpr int kThumbMax = 250;

// std::nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 gives 2, 3.5 gives 4.
int roundHalfEven(double value)
{
    return int(std::nearbyint(value));
}

// Reads "WxH" or a single number used for both sides. Both values are clamped even when parsing
// fails, so "300x40" gives 250x50 and a non-number gives 50. Returns false if either side is not
// an integer.
bool parseThumbnailSize(const QString &text, int *width, int *height)
{
    bool okW = false, okH = false;
    // Only a lowercase 'x' splits the text, so "90X90" is read as one number, fails, and is
    // reported as a bad size.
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

// The extension is compared without regard to case; anything other than GIF or PNG, empty
// included, is encoded as JPEG.
QByteArray encodeAs(const QImage &picture, const QString &extension)
{
    const QString ext = extension.toUpper();
    if (ext == QLatin1String(".GIF"))
        return imaging::encodeGif(picture);
    if (ext == QLatin1String(".PNG"))
        return imaging::encodePng(picture);
    return imaging::encodeJpeg(picture);
}

// QSaveFile writes to a temporary file and only replaces the target on commit, so a failed write
// leaves any earlier file whole; every failure throws Error.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot create file %1").arg(path));
}

} // namespace

// Turns every line end into CRLF and ends non-empty text with one; "a\rb" becomes "a\r\nb\r\n" and
// empty text stays empty. UTF-16, UTF-32 and UCS output is decoded first, because replacing bytes
// would split their code units; if Qt does not know the encoding, the byte-wise path below is
// used.
QByteArray WithCrLfLines(const QByteArray &text, const QByteArray &encoding)
{
    const QByteArray upper = encoding.toUpper();
    if (upper.startsWith("UTF-16") || upper.startsWith("UTF-32") || upper.startsWith("UCS")) {
        QStringDecoder decode(encoding.constData());
        QStringEncoder encode(encoding.constData());
        if (decode.isValid() && encode.isValid()) {
            QString s = decode(text);
            // CRLF is folded to LF before lone CRs are, so one "\r\n" never becomes two line
            // breaks.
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
    // Asks a running worker to stop at its next check, then waits for it before the members it
    // uses go away.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray TTemplateMaker::AlbumDocument() const
{
    // Empty until buildDocument has made the document.
    return m_album.isNull() ? QByteArray() : m_album.toBytes("ISO-8859-1");
}

void TTemplateMaker::start()
{
    // start may not be called while an earlier run's thread is still joinable.
    Q_ASSERT(!m_thread.joinable());
    // One slot per entry, 0 while pending; sized before the worker starts, so entryFinished never
    // sees a shorter list.
    m_finished = QList<int>(Entries ? Entries->size() : 0, 0);
    m_nextReport = 0;
    // The queued lambda runs on the object's thread after run returns, joins the finished thread
    // there, and only then emits OnDone.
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

// Callable from any thread.
void TTemplateMaker::note(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            m_notes.append(text);
            Q_EMIT OnNote(this, text);
        },
        Qt::QueuedConnection);
}

void TTemplateMaker::fail(const QString &text)
{
    // Later failures are only noted; the first one stays the reported failure.
    if (m_failure.isEmpty())
        m_failure = text;
    note(text);
}

void TTemplateMaker::run()
{
    try {
        if (Entries) {
            // A stable sort keeps entries that compare equal in their current order.
            std::stable_sort(Entries->begin(), Entries->end(),
                             [](const TFileEntry *a, const TFileEntry *b) {
                                 return TFileEntry::CompareByOrder(a, b) < 0;
                             });
        }
        // A phase that fails, or a stop request, ends the run before the next phase.
        if (!outputFolderAllowed() || !imagePhase() || m_stop)
            return;
        buildDocument();
        if (m_stop)
            return;
        ForceFolders(OutputFolder);
        const QString outputBase = NormalizePath(OutputFolder);
        if (!pagePhase(outputBase) || m_stop)
            return;
        copyPhase(outputBase);
    } catch (const Error &e) {
        fail(e.message()); // what was written stays
    } catch (const std::exception &e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

// Pages and copies overwrite files of the same names as the template's own, so an
// album folder that is the template's folder or lies inside it would destroy it.
bool TTemplateMaker::outputFolderAllowed()
{
    // With no template, or an album folder outside the template's folder, the album may be
    // written.
    if (!Template || !IsSameOrInside(OutputFolder, Template->folder()))
        return true;
    fail(QStringLiteral("The album folder %1 is the template's folder or inside it; choose "
                        "another folder")
             .arg(OutputFolder));
    return false;
}

bool TTemplateMaker::imagePhase()
{
    // With no entries there is nothing to do; false is returned only when stopped.
    if (m_stop || !Entries)
        return !m_stop;
    // Trimmed once, here: a folder made as " pics " would never match the links.
    const QString folder = ImagesFolder.trimmed();
    m_imagesFolder = folder.isEmpty() ? QStringLiteral("images") : folder;
    // The format always gets a leading dot: "png" becomes ".png".
    m_format = ImageFormat.startsWith(QLatin1Char('.')) ? ImageFormat
                                                        : QLatin1Char('.') + ImageFormat;
    const QList<TFileEntry *> &entries = *Entries;
    m_imageUrls.clear();
    m_thumbUrls.clear();
    for (const TFileEntry *entry : entries) {
        // AlbumAddress returns empty for a local picture or a refused address, and an http(s) or
        // relative address otherwise.
        m_imageUrls.append(AlbumAddress(entry->ImageUrl));
        m_thumbUrls.append(AlbumAddress(entry->ThumbUrl));
    }
    m_leftOut.assign(size_t(entries.size()), 0);
    // Entries whose image address came out empty are the ones written here; with none, no folder,
    // size or worker is needed.
    m_localCount = int(std::count(m_imageUrls.cbegin(), m_imageUrls.cend(), QString()));
    if (m_localCount == 0)
        return true;
    // An empty result means the images folder was refused.
    const QString safeFolder = SafeRelativePath(m_imagesFolder);
    if (safeFolder.isEmpty()) {
        fail(QStringLiteral("The images folder \"%1\" must be a folder inside the album")
                 .arg(m_imagesFolder));
        return false;
    }
    m_imagesFolder = safeFolder;
    int thumbWidth = 0, thumbHeight = 0;
    if (!parseThumbnailSize(ThumbnailSize, &thumbWidth, &thumbHeight)) {
        fail(QStringLiteral("The thumbnail size \"%1\" is not a size such as 90x90")
                 .arg(ThumbnailSize));
        return false;
    }
    ForceFolders(OutputFolder + m_imagesFolder);

    // Names first, so numbering never depends on which thread finishes first.
    for (qsizetype n = 0; n < entries.size(); ++n) {
        TFileEntry *entry = entries[n];
        if (!isLocal(n))
            continue;
        const QString name = QFileInfo(entry->Path).fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Files that keep their own JPG, GIF or PNG extension are written in it; in-memory
        // entries, extensionless names and other extensions use m_format. "a.JPG" at index 0 gives
        // "im_0.jpg"; "b.jpeg" at index 3 with format ".png" gives "im_3.png".
        const QString own = dot < 0 || entry->isInMemory() ? QString() : name.mid(dot).toUpper();
        const QString written = (own == QLatin1String(".JPG") || own == QLatin1String(".GIF")
                                 || own == QLatin1String(".PNG"))
                                    ? own
                                    : m_format;
        entry->AlbumImageName = QStringLiteral("im_%1%2").arg(n).arg(written.toLower());
        entry->AlbumThumbName = QStringLiteral("th_%1%2").arg(n).arg(written.toLower());
    }

    // A picture that cannot be read or written is left out; the rest make the album.
    std::atomic<int> next{0};
    // Between one worker and one per entry; entries is not empty here because m_localCount is
    // above zero.
    const int workers = std::clamp(QThread::idealThreadCount(), 1, int(entries.size()));
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([this, &next, &entries, thumbWidth, thumbHeight] {
            // fetch_add hands each index to exactly one worker; after a stop the remaining indices
            // are never taken.
            for (int k; !m_stop && (k = next.fetch_add(1)) < entries.size();) {
                const bool ok = processEntry(k, thumbWidth, thumbHeight);
                if (!ok) {
                    // Each worker writes only the slots of the indices it took, so no two threads
                    // write the same element.
                    m_leftOut[size_t(k)] = 1;
                    note(QStringLiteral("%1: left out, not a readable picture")
                             .arg(entries[k]->Path));
                }
                // Progress is counted on the object's thread, for local and remote entries alike.
                QMetaObject::invokeMethod(
                    this, [this, k, ok] { entryFinished(k, ok); }, Qt::QueuedConnection);
            }
        });
    }
    for (auto &t : pool)
        t.join();
    return true;
}

bool TTemplateMaker::processEntry(int index, int thumbWidth, int thumbHeight)
{
    TFileEntry *entry = Entries->at(index);
    // A remote entry has nothing to write and counts as finished.
    if (!isLocal(index))
        return true;
    // Only regular files are opened: a FIFO or a device would block or never end.
    if (!entry->isInMemory() && !QFileInfo(entry->Path).isFile())
        return false;
    const QString folder = OutputFolder + m_imagesFolder + QLatin1Char('/');
    try {
        QImage picture;
        entry->Load(picture, false, ResizePresetSpec(ResizePreset));
        if (picture.isNull())
            return false;
        // The output format comes back from the chosen name: "im_0.jpg" gives ".JPG".
        const QString written = entry->AlbumImageName.mid(entry->AlbumImageName.lastIndexOf(
                                                              QLatin1Char('.')))
                                    .toUpper();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString outputExtension;
        entry->EncodeToStream(picture, written, outputExtension, buffer);
        writeFile(folder + entry->AlbumImageName, buffer.data());

        // A landscape picture is fitted to the thumbnail width, any other to its height. 4000x3000
        // with 90x90 gives 90x68 (67.5 rounded away from zero); 3000x4000 gives 68x90; no side
        // drops below 1.
        const int w = picture.width(), h = picture.height();
        const QImage thumb =
            w > h ? imaging::resample(picture, thumbWidth,
                                      std::max(1, int(std::lround(double(h) * thumbWidth / w))),
                                      imaging::ResampleFilter::Triangle)
                  : imaging::resample(picture,
                                      std::max(1, int(std::lround(double(w) * thumbHeight / h))),
                                      thumbHeight, imaging::ResampleFilter::Triangle);
        writeFile(folder + entry->AlbumThumbName, encodeAs(thumb, written));
        return true;
    } catch (const std::exception &) {
        // Nothing of a left-out picture stays in the album.
        QFile::remove(folder + entry->AlbumImageName);
        QFile::remove(folder + entry->AlbumThumbName);
        return false;
    }
}

// Reports progress in index order: m_nextReport moves only over finished slots, so a slow low
// index holds back later ones. With 4 entries, if 2 then 0 finish, the second call emits 0%; when
// 1 finishes, 25% and 50% follow. The last report is 75%, since the percent is taken before the
// increment.
void TTemplateMaker::entryFinished(int index, bool ok)
{
    // Indices outside the list sized in start are ignored.
    if (index < 0 || index >= m_finished.size())
        return;
    m_finished[index] = ok ? 1 : -1;
    const int count = int(m_finished.size());
    while (m_nextReport < count && m_finished[m_nextReport] != 0) {
        m_percent = roundHalfEven(double(m_nextReport) * 100.0 / count);
        ++m_nextReport;
        Q_EMIT OnProgress(this);
    }
}

void TTemplateMaker::buildDocument()
{
    // Layout: title, local-path, version, template (name, desc, version, params) and one
    // images/image element per picture kept.
    m_album = XmlDocument::create(QStringLiteral("album"));
    const XmlNode album = m_album.root();
    m_album.appendElement(album, QStringLiteral("title"), Title);
    // The album's local path is only given when some pictures are written locally.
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
                // Each pair splits at its first '=', so "color=a=b" gives name "color" and value
                // "a=b"; a pair without '=' is dropped.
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
    // Falls back to "images" when imagePhase never set the folder.
    const QString folder = m_imagesFolder.isEmpty() ? QStringLiteral("images") : m_imagesFolder;
    for (qsizetype n = 0; n < Entries->size(); ++n) {
        if (m_stop)
            return;
        // Pictures left out in imagePhase get no image element.
        if (m_leftOut.at(size_t(n)))
            continue;
        const TFileEntry *entry = Entries->at(n);
        const XmlNode image = m_album.appendElement(images, QStringLiteral("image"));
        if (!entry->Title.isEmpty())
            m_album.appendElement(image, QStringLiteral("title"), entry->Title);
        if (!entry->Tags.isEmpty())
            m_album.appendElement(image, QStringLiteral("tags"), entry->Tags);
        if (!entry->Comments.isEmpty())
            m_album.appendElement(image, QStringLiteral("comments"), entry->Comments);
        const bool uploaded = !isLocal(n);
        m_album.appendElement(image, QStringLiteral("image"),
                              uploaded ? m_imageUrls.at(n)
                                       : folder + QLatin1Char('/') + entry->AlbumImageName);
        m_album.appendElement(image, QStringLiteral("thumb"),
                              uploaded ? m_thumbUrls.at(n)
                                       : folder + QLatin1Char('/') + entry->AlbumThumbName);
        if (uploaded)
            m_album.appendElement(image, QStringLiteral("hosting"), entry->ServiceUrl);
    }
}

// Reads the template's files list, or its parse list if there is none; each child element's plain
// text names a stylesheet relative to the template folder and the page path relative to the album.
// Unsafe paths are noted and skipped, missing stylesheets are skipped silently, and the first
// transformation that is not Done ends the phase with false.
bool TTemplateMaker::pagePhase(const QString &outputBase)
{
    if (!Template || !Template->Root)
        return true;
    XmlNode list = FindChild(Template->Root, QStringLiteral("files"));
    if (!list)
        list = FindChild(Template->Root, QStringLiteral("parse"));
    // No list, an empty list or a missing album folder means no pages and no failure.
    if (!list || !list.firstChild() || !QFileInfo(OutputFolder).isDir())
        return true;
    for (const XmlNode &child : list.childElements()) {
        QString relative;
        if (!PlainText(child, &relative))
            continue;
        const QString safe = SafeRelativePath(relative);
        if (safe.isEmpty()) {
            note(QStringLiteral("%1: page left out, its path leaves the album folder")
                     .arg(relative));
            continue;
        }
        const QString destination = outputBase + safe;
        const QString source = Template->folder() + safe;
        ForceFolders(QFileInfo(NormalizePath(destination)).absolutePath());
        if (!m_stop && QFileInfo(source).isFile()) {
            const PageTransform page =
                ApplyTemplateStylesheet(source, Template->folder(), m_album.raw());
            if (page.kind != PageTransform::Done) {
                // A Refused message only says what was asked, so the stylesheet's path is put in
                // front; a Failed message already names its file.
                fail(page.kind == PageTransform::Refused ? source + QStringLiteral(": ")
                                                               + page.message
                                                         : page.message);
                return false;
            }
            writeFile(destination, WithCrLfLines(page.page, page.encoding));
            m_pages.append(destination);
            m_pagesWritten = true;
        }
        if (m_stop)
            return false;
    }
    return true;
}

// Copies each file or folder named in the template's copy list into the same relative place in the
// album. An entry whose text cannot be read or whose path is unsafe ends the whole phase, and so
// does a failed folder copy; links and non-regular files are only noted and skipped.
void TTemplateMaker::copyPhase(const QString &outputBase)
{
    if (!Template || !Template->Root)
        return;
    const XmlNode list = FindChild(Template->Root, QStringLiteral("copy"));
    if (!list || !list.firstChild() || !QFileInfo(OutputFolder).isDir())
        return;
    // Messages from copying are shown on the object's thread, and only when ShowMessage is set.
    const MessageCallback show = [this](const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                if (ShowMessage)
                    ShowMessage(message);
            },
            Qt::QueuedConnection);
    };
    const MessageCallback remark = [this](const QString &text) { note(text); };
    const QString templateFolder = Template->folder();
    for (XmlNode child = list.firstChild(); child; child = child.nextSibling()) {
        if (child.isComment())
            continue;
        QString relative;
        // Elements are read through ElementText; other nodes take their text, and the comma
        // expression yields false so they never end the loop here.
        if (child.isElement() ? !ElementText(child, &relative) : (relative = child.text(), false))
            return;
        const QString safe = SafeRelativePath(relative);
        if (safe.isEmpty())
            return; // empty, or a path outside the template or the album
        const QString source = templateFolder + safe;
        const QString destination = outputBase + safe;
        // Links are not followed: an unpacked template must not publish other files.
        if (QFileInfo(source).isSymLink() || !IsSameOrInside(source, templateFolder)) {
            note(QStringLiteral("%1: left out, a symbolic link").arg(source));
            continue;
        }
        if (HasAttributes(source, faDirectory)) {
            // The mask defaults to "*.*"; subfolders are copied only when the attribute reads
            // "true" in any case.
            const QString mask = child.hasAttribute(QStringLiteral("mask"))
                                     ? child.attribute(QStringLiteral("mask"))
                                     : QStringLiteral("*.*");
            const bool subfolders = child.attribute(QStringLiteral("subfolders"))
                                        .compare(QLatin1String("true"), Qt::CaseInsensitive)
                                    == 0;
            if (!CopyFolder(source, destination, mask, subfolders, show, remark))
                return;
        } else if (QFileInfo::exists(source) && !QFileInfo(source).isFile()) {
            note(QStringLiteral("%1: left out, not a regular file").arg(source));
        } else {
            ForceFolders(QFileInfo(NormalizePath(destination)).absolutePath());
            if (!IsSameFile(source, destination)) // a file is never copied onto itself
                CopyFileTo(source, destination);
        }
        if (m_stop)
            return;
    }
}

QString AlbumAddress(const QString &address)
{
    QString text = address;
    // Browsers drop leading and trailing blanks and control characters; so do we.
    auto blank = [](QChar c) { return c.unicode() <= 0x20; };
    while (!text.isEmpty() && blank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    // ...and they ignore tabs and line breaks inside an address ("java\tscript:").
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    }
    if (text.isEmpty())
        return {};
    // A scheme is a letter followed by letters, digits, '+', '-' or '.'; the scan stops at the
    // first other character, so "a/b:c" has no scheme and is relative.
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':') {
            colon = i;
            break;
        }
        const bool schemeChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                                || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+'
                                              || c == u'-' || c == u'.'));
        if (!schemeChar)
            break;
    }
    // A colon at the very start does not make a scheme, so ":x" is treated as relative.
    if (colon > 0) {
        const QString scheme = text.left(colon).toLower();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? text
                                                                                    : QString();
    }
    // Relative. Two leading slashes (either way round) name another host through the
    // page's own scheme: file: when the album is opened from disk.
    auto slash = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    if (text.size() >= 2 && slash(text[0]) && slash(text[1]))
        return {};
    return text;
}

} // namespace lumenbox
