/*
 * Finds album templates by walking a folder tree for "template.xml" files and parsing each into a
 * TTemplate that keeps its own document and root node. Scan recurses into subfolders, so a folder
 * holding a template can also hold nested ones. Paths named inside a description go through
 * SafeRelativePath and then a check that the joined path stays in the template folder. find looks
 * first by Name over all templates, then by folder.
 */
#include "templatemanager.h"

#include "error.h"
#include "fileutils.h"
#include "pagetransform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumenbox {

namespace {

// The text of the first child element named exactly `name`, when it is text.
bool exactChildText(const XmlNode &root, const char *name, QString *text)
{
    // Only the first child with that name counts: when its text cannot be read the result is
    // false, even if a later sibling of the same name has text.
    for (const XmlNode &child : root.childElements()) {
        if (child.name() == QLatin1String(name))
            return ElementText(child, text);
    }
    return false;
}

} // namespace

QString SafeRelativePath(const QString &path)
{
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A second character of ':' is taken as a drive letter, so "C:/x" and "c:x" are both refused.
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || (p.size() > 1 && p[1] == QLatin1Char(':')))
        return {};
    // Only a whole ".." step is refused: "a..b/c" and "./c" pass through unchanged.
    for (const QString &step : p.split(QLatin1Char('/'))) {
        if (step == QLatin1String(".."))
            return {};
    }
    return p;
}

QString TTemplate::folder() const
{
    return WithTrailingSlash(QFileInfo(FileName).absolutePath());
}

QString TTemplate::resolve(const QString &relativePath) const
{
    const QString safe = SafeRelativePath(relativePath);
    // Links are never followed out of the template.
    if (safe.isEmpty() || !IsSameOrInside(folder() + safe, folder()))
        return {};
    return folder() + safe;
}

QString TTemplate::PreviewPath() const
{
    QString relative;
    // A template whose description could not be read has no Root and so no preview.
    if (!Root || !exactChildText(Root, "preview", &relative))
        return {};
    const QString path = resolve(relative);
    // The path must name an existing regular file; a folder of that name gives empty.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QString TTemplate::ParamsPage() const
{
    const XmlNode params = FindChild(Root, QStringLiteral("params"));
    if (!params)
        return {};
    // A path attribute wins over inline markup; if that file cannot be resolved or opened the
    // result is empty, with no fallback to the inline content.
    if (params.hasAttribute(QStringLiteral("path"))) {
        QFile file(resolve(params.attribute(QStringLiteral("path"))));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    QString xml = params.xml();
    // The markers are removed wherever they occur, including inside text.
    xml.remove(QStringLiteral("<![CDATA["));
    xml.remove(QStringLiteral("]]>"));
    return xml;
}

TTemplateManager::TTemplateManager()
    : TTemplateManager(ProgramFolder() + QStringLiteral("data/templates/"))
{}

TTemplateManager::TTemplateManager(const QString &folder)
{
    // A missing folder leaves Templates empty.
    if (QFileInfo(folder).isDir())
        Scan(folder);
}

void TTemplateManager::Scan(const QString &folderPath)
{
    const QString folder = WithTrailingSlash(folderPath);
    const QFileInfo description(folder + QStringLiteral("template.xml"));
    if (description.isFile()) {
        auto entry = std::make_unique<TTemplate>();
        entry->FileName = description.absoluteFilePath();
        QFile file(entry->FileName);
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw Error(file.errorString());
            entry->m_document = XmlDocument::parse(file.readAll(), entry->FileName);
            entry->Root = entry->m_document.root();
            if (!exactChildText(entry->Root, "name", &entry->Name))
                entry->Name = QStringLiteral("Template #%1").arg(Templates.size());
            if (!exactChildText(entry->Root, "description", &entry->Description))
                entry->Description.clear();
            if (!exactChildText(entry->Root, "version", &entry->Version))
                entry->Version = QStringLiteral("1.0");
        } catch (const Error &) {
            // Listed with empty fields and no description document.
            entry->Root = XmlNode();
        }
        // An entry whose file failed to open or parse is still listed, keeping FileName and any
        // fields already set.
        Templates.push_back(std::move(entry));
    }
    // Hidden and system folders are included. Unsorted order depends on the file system, which
    // decides the "Template #n" numbers and which duplicate name find returns.
    const QStringList subfolders = QDir(folder).entryList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : subfolders) {
        // Links to folders are not followed: they could lead back into the tree.
        if (!QFileInfo(folder + name).isSymLink())
            Scan(folder + name);
    }
}

const TTemplate *TTemplateManager::find(const QString &nameOrFolder) const
{
    // Every name is compared before any folder, so a Name equal to the argument wins over a folder
    // match.
    for (const auto &t : Templates) {
        if (t->Name == nameOrFolder)
            return t.get();
    }
    // A relative argument is made absolute against the current working directory before it is
    // compared with folder().
    const QString folder = WithTrailingSlash(QFileInfo(nameOrFolder).absoluteFilePath());
    for (const auto &t : Templates) {
        if (t->folder() == folder)
            return t.get();
    }
    return nullptr;
}

} // namespace lumenbox
