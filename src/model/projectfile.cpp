/*
 * Reads and writes the XML project file that stores a collection. Reading goes from
 * ReadProjectFile to ReadProjectData to ReadProjectDocument, then ReadProjectImage for each Image
 * child, with fieldText pulling each field. Writing builds a fresh document from the entries with
 * appendField and replaces the file through QSaveFile. Each field the writer emits is one the
 * reader looks for, so a saved collection reads back with its texts, addresses, order and
 * transforms.
 */
#include "projectfile.h"

#include "error.h"
#include "fileentry.h"

#include <QFile>
#include <QSaveFile>

namespace lumenbox {

namespace {

// The text of a child that holds nothing but text; empty otherwise.
QString fieldText(const XmlNode &image, const char *name, bool *present = nullptr)
{
    QString text;
    // `present` reports whether PlainText accepted the child. This lets callers tell a missing or
    // non-text field from an empty one.
    const bool plain = PlainText(FindChild(image, QString::fromLatin1(name)), &text);
    if (present)
        *present = plain;
    return text;
}

// Appends a text field. Readers drop text that is only white space unless the element
// says to keep it, so a title or comment made of blanks says so.
void appendField(XmlDocument &doc, const XmlNode &image, const QString &name, const QString &text)
{
    const XmlNode field = doc.appendElement(image, name, text);
    // Only non-empty blank text is marked: "  " gets xml:space="preserve", while "" and " a " do
    // not.
    if (!text.isEmpty() && text.trimmed().isEmpty())
        doc.setAttribute(field, QStringLiteral("xml:space"), QStringLiteral("preserve"));
}

} // namespace

bool ReadProjectImage(const XmlNode &element, ProjectImage *image)
{
    bool hasPath = false;
    image->Path = fieldText(element, "Path", &hasPath);
    // The in-memory pseudo-path names no file on disk, so such entries cannot be restored from a
    // project.
    if (!hasPath || image->Path == TFileEntry::kScreenshotPath)
        return false;
    image->Title = fieldText(element, "Title");
    image->Tags = fieldText(element, "Tags");
    image->Comments = fieldText(element, "Comments");
    image->ImageUrl = fieldText(element, "ImageUrl");
    image->ThumbUrl = fieldText(element, "ThumbUrl");
    image->DeleteUrl = fieldText(element, "DeleteUrl");
    image->LastCheckDate = fieldText(element, "LastCheckDate");
    image->ServiceUrl = fieldText(element, "ServiceUrl");
    bool hasOrder = false;
    // An absent Order leaves what the caller's struct holds, -1 by default. A present Order that
    // is not an integer rejects the whole image, and trimming lets " 3 " read as 3.
    const QString order = fieldText(element, "Order", &hasOrder);
    if (hasOrder) {
        bool ok = false;
        image->Order = order.trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    // The comparison is exact and case-sensitive, so "True" or "1" reads as false.
    image->Flip = fieldText(element, "Flip") == QLatin1String("true");
    image->Reverse = fieldText(element, "Reverse") == QLatin1String("true");
    bool ok = false;
    const int rotate = fieldText(element, "Rotate").trimmed().toInt(&ok);
    // A missing or non-integer Rotate keeps the previous value, which is 0 for a fresh struct.
    if (ok)
        image->Rotate = rotate;
    return true;
}

ProjectContents ReadProjectData(const QByteArray &bytes, const QString &path)
{
    return ReadProjectDocument(XmlDocument::parse(bytes, path));
}

ProjectContents ReadProjectDocument(const XmlDocument &doc)
{
    ProjectContents contents;
    const XmlNode root = doc.root();
    if (const XmlNode album = FindChild(root, QStringLiteral("Album"))) {
        // The copy takes the Album element's own name as its root, then its attributes and
        // children, so it does not depend on the parsed document.
        contents.album = XmlDocument::create(album.name());
        for (const XmlNode &attribute : album.attributes())
            contents.album.setAttribute(contents.album.root(), attribute.name(), attribute.text());
        for (const XmlNode &child : album.children())
            contents.album.appendCopy(contents.album.root(), child);
    }
    const XmlNode images = FindChild(root, QStringLiteral("Images"));
    if (!images)
        return contents;
    contents.hasImages = true;
    int index = 0;
    // index advances for every child, skipped ones included. So childIndex is the image's position
    // among all of Images' children, and imageChildCount is their total.
    for (XmlNode child = images.firstChild(); child; child = child.nextSibling(), ++index) {
        // compare returns nonzero when the names differ, so only elements named image, in any
        // case, are read.
        if (!child.isElement() || child.name().compare(QLatin1String("image"), Qt::CaseInsensitive))
            continue;
        ProjectImage image;
        image.childIndex = index;
        if (ReadProjectImage(child, &image))
            contents.images.append(image);
    }
    contents.imageChildCount = index;
    return contents;
}

ProjectContents ReadProjectFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    return ReadProjectData(file.readAll(), path);
}

void WriteProjectFile(const QString &path, const XmlNode &album,
                      const QList<const TFileEntry *> &entries)
{
    XmlDocument doc = XmlDocument::create(QStringLiteral("Lumenbox_Project"));
    const XmlNode root = doc.root();
    if (album)
        doc.appendCopy(root, album);
    const XmlNode images = doc.appendElement(root, QStringLiteral("Images"));
    for (const TFileEntry *entry : entries) {
        const XmlNode image = doc.appendElement(images, QStringLiteral("Image"));
        appendField(doc, image, QStringLiteral("Path"), entry->Path);
        appendField(doc, image, QStringLiteral("Title"), entry->Title);
        appendField(doc, image, QStringLiteral("Tags"), entry->Tags);
        appendField(doc, image, QStringLiteral("Comments"), entry->Comments);
        appendField(doc, image, QStringLiteral("ImageUrl"), entry->ImageUrl);
        appendField(doc, image, QStringLiteral("ThumbUrl"), entry->ThumbUrl);
        // Newer than the rest of the format: written only when there is one, and
        // passed over by readers that do not know it.
        if (!entry->DeleteUrl.isEmpty())
            appendField(doc, image, QStringLiteral("DeleteUrl"), entry->DeleteUrl);
        appendField(doc, image, QStringLiteral("LastCheckDate"), entry->LastCheckDate);
        appendField(doc, image, QStringLiteral("ServiceUrl"), entry->ServiceUrl);
        // Order is always written, so a read-back never falls to the -1 default. Reverse, Flip and
        // Rotate appear only when set, and when absent they read back as false, false and 0.
        doc.appendElement(image, QStringLiteral("Order"), QString::number(entry->Order));
        if (entry->Reverse)
            doc.appendElement(image, QStringLiteral("Reverse"), QStringLiteral("true"));
        if (entry->Flip)
            doc.appendElement(image, QStringLiteral("Flip"), QStringLiteral("true"));
        if (entry->Rotate != 0)
            doc.appendElement(image, QStringLiteral("Rotate"), QString::number(entry->Rotate));
    }
    const QByteArray bytes = doc.toBytes("UTF-8");
    QSaveFile file(path);
    // The old file is replaced only when commit succeeds, and a write shorter than the bytes also
    // counts as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

} // namespace lumenbox
