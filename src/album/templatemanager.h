#pragma once

#include "xmldocument.h"

#include <QString>

#include <memory>
#include <vector>

namespace lumenbox {

// One album template: a "template.xml" and the folder that holds it.
class TTemplate
{
public:
    QString FileName;    // full path of the template.xml
    QString Name;        // "Template #n" when the description names none
    QString Description;
    QString Version;     // "1.0" when the description has none
    XmlNode Root;        // none when the file could not be read or parsed

    // The template folder, ending with "/".
    QString folder() const;
    // A path inside the template folder from a relative path of the description
    // ("/" or "\" separators). Empty when it is absolute, climbs out with "..", or
    // leads out of the folder through a symbolic link.
    QString resolve(const QString &relativePath) const;
    // The preview picture's path; empty when none is named or the file is absent.
    QString PreviewPath() const;
    // The settings page: the file named by params/@path, or the params element's own
    // markup without CDATA markers. Empty when the template has no settings.
    QString ParamsPage() const;

private:
    friend class TTemplateManager;
    XmlDocument m_document;
};

// Every template below a folder, found once when the catalogue is made.
class TTemplateManager
{
public:
    // Scans ProgramFolder() + "data/templates/".
    TTemplateManager();
    explicit TTemplateManager(const QString &folder);

    std::vector<std::unique_ptr<TTemplate>> Templates;

    // The template whose Name equals `name` (the first), or whose folder is `name`.
    const TTemplate *find(const QString &nameOrFolder) const;

private:
    void Scan(const QString &folder);
};

// "a/b\c" -> "a/b/c"; empty when the path is absolute or has a ".." step, so a
// template cannot name files outside its own folder or the album folder.
QString SafeRelativePath(const QString &path);

} // namespace lumenbox
