/*
 * Keeps the album choices as child elements of an Album XML element, and holds the checks the
 * album dialog makes on the album folder. Reading goes through FindPath and takes text only from
 * elements that hold nothing else. Writing rebuilds the element from scratch with every child
 * present, so a set that was written and then read back marks each element present. Params are
 * stored one element per "name=value" pair, with the name in an attribute. The folder checks and
 * the preview lookup work on the folder text with its trailing "/".
 */
#include "albumsettings.h"

#include "pagetransform.h"
#include "resizepresets.h"
#include "templatemanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumenbox {

namespace {

// Whether the element at `path` below `root` exists; `text` gets its text when it
// holds only text (empty otherwise).
bool storedText(const XmlNode &root, const char *path, QString *text)
{
    // Presence and text are separate: an element that holds child elements counts as present but
    // yields empty text.
    const XmlNode element = FindPath(root, QString::fromLatin1(path));
    if (!element || !ElementText(element, text))
        text->clear();
    return bool(element);
}

} // namespace

AlbumSettings ReadAlbumSettings(const XmlDocument &album)
{
    AlbumSettings s;
    if (album.isNull())
        return s;
    const XmlNode root = album.root();
    s.hasName = storedText(root, "name", &s.templateName);
    storedText(root, "version", &s.templateVersion);
    s.hasOutput = storedText(root, "output", &s.output);
    s.hasImagesFolder = storedText(root, "output-images", &s.imagesFolder);
    s.hasResize = storedText(root, "images/resize", &s.resize);
    s.hasThumbnail = storedText(root, "images/thumbnail", &s.thumbnail);
    s.hasFormat = storedText(root, "images/format", &s.format);
    // Params are set only when the element exists, so a missing element reads as no form while an
    // empty one reads as an empty list.
    if (const XmlNode params = FindPath(root, QStringLiteral("params"))) {
        s.params = QStringList();
        for (const XmlNode &param : params.childElements()) {
            QString value;
            // An empty value is written as an empty element.
            if (param.hasAttribute(QStringLiteral("name")) && ElementText(param, &value))
                s.params->append(param.attribute(QStringLiteral("name")) + QLatin1Char('=') +
                                 value);
        }
    }
    return s;
}

QString StoredAlbumParam(const XmlDocument &album, const QString &field)
{
    if (album.isNull())
        return {};
    const XmlNode params = FindPath(album.root(), QStringLiteral("params"));
    if (!params)
        return {};
    QString found;
    // Every child is scanned, so when names repeat the last match wins.
    for (XmlNode child = params.firstChild(); child; child = child.nextSibling()) {
        QString text;
        if (child.isElement() && child.hasAttribute(QStringLiteral("name")) &&
            child.attribute(QStringLiteral("name")) == field && PlainText(child, &text))
            found = text;
    }
    return found;
}

// Every element is written, even with empty text. A pair splits at its first "=", so a=b=c becomes
// name a, value b=c. A pair with no "=" is skipped, and an empty list still writes an empty params
// element.
void WriteAlbumSettings(XmlDocument &album, const AlbumSettings &s)
{
    // A fresh element of the same name and attributes: the old children go.
    XmlDocument fresh =
        XmlDocument::create(album.isNull() ? QStringLiteral("Album") : album.root().name());
    const XmlNode root = fresh.root();
    if (!album.isNull()) {
        for (const XmlNode &attribute : album.root().attributes())
            fresh.setAttribute(root, attribute.name(), attribute.text());
    }
    fresh.appendElement(root, QStringLiteral("name"), s.templateName);
    fresh.appendElement(root, QStringLiteral("version"), s.templateVersion);
    fresh.appendElement(root, QStringLiteral("output"), s.output);
    fresh.appendElement(root, QStringLiteral("output-images"), s.imagesFolder);
    const XmlNode images = fresh.appendElement(root, QStringLiteral("images"));
    fresh.appendElement(images, QStringLiteral("resize"), s.resize);
    fresh.appendElement(images, QStringLiteral("thumbnail"), s.thumbnail);
    fresh.appendElement(images, QStringLiteral("format"), s.format);
    if (s.params) {
        const XmlNode params = fresh.appendElement(root, QStringLiteral("params"));
        for (const QString &pair : *s.params) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const XmlNode param =
                fresh.appendElement(params, QStringLiteral("param"), pair.mid(eq + 1));
            fresh.setAttribute(param, QStringLiteral("name"), pair.left(eq));
        }
    }
    album = std::move(fresh);
}

// The comparison is exact and case-sensitive.
int ResizePresetRow(const QString &label)
{
    for (size_t row = 0; row < kResizePresets.size(); ++row) {
        if (label == QString::fromUtf8(kResizePresets[row].label))
            return int(row);
    }
    return -1;
}

QString AlbumOutputProblem(const QString &output, const TTemplate &tmpl)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("TAlbumForm", text); };
    // Checks run in order: blank text, then a path not starting with "/", then a folder that is
    // the template's own folder or lies inside it, with links resolved. The first problem found is
    // returned.
    if (output.trimmed().isEmpty())
        return tr("Choose the folder to make the album in.");
    // A relative folder would land wherever the program happened to start.
    if (!output.startsWith(QLatin1Char('/')))
        return tr("The album folder must be a full path, such as /home/me/My Album/.");
    if (IsSameOrInside(output, tmpl.folder()))
        return tr("The album folder %1 is the template's own folder or inside it; its pages "
                  "would overwrite the template. Choose another folder.")
            .arg(output);
    return {};
}

bool AlbumOutputHoldsOtherFiles(const QString &output, const QString &storedOutput)
{
    // Paths are compared after cleanPath only, without resolving links, so /a/b/ equals /a/b. An
    // empty stored folder never matches.
    if (!storedOutput.isEmpty() && QDir::cleanPath(output) == QDir::cleanPath(storedOutput))
        return false;
    const QDir folder(output);
    // Hidden and system entries count, so a folder holding only a dot-file still asks.
    return folder.exists() &&
           !folder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString AlbumPreviewFile(const QString &output)
{
    if (output.isEmpty())
        return {};
    // For /x/album/ the candidates are /x/album/index.html, then /x/album/index.htm, then
    // /x/album/ itself, which counts only when it is a file.
    for (const QString &candidate :
         {output + QStringLiteral("index.html"), output + QStringLiteral("index.htm"), output}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

} // namespace lumenbox
