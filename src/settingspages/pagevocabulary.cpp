/*
 * Holds the settings-page rules that need no viewer, each as a free function with no shared state:
 * routing links by a text test, spotting web images, naming cached web images, confining page
 * image files to the program folder, writing colour field text, and two case-insensitive type
 * tests.
 */
#include "pagevocabulary.h"

#include "textutils.h"

#include <QDir>
#include <QFileInfo>

namespace lumenbox {

bool IsShellLink(const QString &address)
{
    // Upper-casing once lets both tests ignore case; contains() matches anywhere in the address,
    // not only at its start.
    const QString upper = address.toUpper();
    return upper.contains(QLatin1String("MAILTO:")) || upper.contains(QLatin1String("HTTP:"));
}

bool IsWebImage(const QString &source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

QString ImageCacheName(const QString &source)
{
    const QString lowered = source.toLower();
    const qsizetype cut =
        std::max(lowered.lastIndexOf(QLatin1Char(':')), lowered.lastIndexOf(QLatin1Char('\\')));
    QString name = SanitizeFileName(lowered.mid(cut + 1));
    // "." and ".." would name the cache folder or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    return name;
}

QString PageImageFile(const QString &source, const QString &programFolder)
{
    // Drive paths ("C:…" has ':' at index 1), network paths starting "\\\\" and rooted paths are
    // refused before any file lookup.
    if (source.isEmpty() || source.indexOf(QLatin1Char(':')) == 1 ||
        source.startsWith(QLatin1String("\\\\")) || source.startsWith(QLatin1Char('/')) ||
        source.startsWith(QLatin1Char('\\')))
        return {};
    // Canonical paths resolve symbolic links and "..", so a source like "img/../../x" is judged by
    // where it really leads.
    const QString root = QFileInfo(programFolder).canonicalFilePath();
    const QFileInfo file(programFolder +
                         QString(source).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString canonical = file.canonicalFilePath(); // empty when it does not exist
    // Appending "/" to the root keeps a sibling folder such as "/opt/appX" from passing for
    // "/opt/app"; isFile() also refuses folders.
    if (root.isEmpty() || canonical.isEmpty() || !file.isFile() ||
        !canonical.startsWith(root + QLatin1Char('/')))
        return {};
    return canonical;
}

QString ColorFieldText(const QString &current, const QColor &color)
{
    // The prefix test is case-sensitive and "0x" is tried before "#"; "0X12" or plain "FF0000" get
    // no prefix.
    QString prefix;
    if (current.startsWith(QLatin1String("0x")))
        prefix = QStringLiteral("0x");
    else if (current.startsWith(QLatin1Char('#')))
        prefix = QStringLiteral("#");
    return prefix + ColorToHex(color);
}

bool IsFlashObject(const QString &classId)
{
    return classId.compare(QLatin1String("clsid:d27cdb6e-ae6d-11cf-96b8-444553540000"),
                           Qt::CaseInsensitive) == 0;
}

bool IsSelectColorPanel(const QString &type)
{
    return type.compare(QLatin1String("selectColor"), Qt::CaseInsensitive) == 0;
}

} // namespace lumenbox
