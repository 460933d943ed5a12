/*
 * Fills in and reads settings pages, which are HTML fragments carrying include directives
 * "<!--#...-->". ExpandIncludeDirectives scans the raw text for directives and splices in what a
 * handler returns. ExpandPageDirectives plugs in PageDirectiveText, which answers "version",
 * "Value" and "If" from a PageValueSource. SettingsPageDefaults expands the directives without a
 * source, parses the result with libxml2's HTML parser and walks the tree for the initial values
 * of form controls. PasswordFieldNames finds password inputs with regular expressions on the
 * unexpanded text.
 */
#include "settingspage.h"

#include "fndeleter.h"

#include <QRegularExpression>
#include <QStringList>

#include <libxml/HTMLparser.h>

#include <memory>

namespace lumenbox {

namespace {

using HtmlDoc = std::unique_ptr<xmlDoc, FnDeleter<xmlFreeDoc>>;

// The parameters of a directive as "name=value" strings, quotes taken off.
QStringList directiveParameters(const QString &text)
{
    // A name starts with a letter or underscore and may hold dots and dashes. The value is
    // double-quoted, single-quoted or a bare run without spaces or quotes, each in its own group,
    // so only one of groups 2 to 4 is filled and joining them gives the value: name = 'a b'
    // becomes "name=a b".
    static const QRegularExpression parameter(
        QStringLiteral("([A-Za-z_][\\w.-]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"']+))"));
    QStringList list;
    for (auto it = parameter.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        list.append(m.captured(1) + QLatin1Char('=') + m.captured(2) + m.captured(3) +
                    m.captured(4));
    }
    return list;
}

// The value of "prefix..." among the parameters; later ones win, prefixes ignore case.
QString parameterValue(const QStringList &parameters, QLatin1String prefix)
{
    QString value;
    for (const QString &p : parameters) {
        // The prefix includes "=", so "name=" does not match "names=x"; for ["Name=a", "name=b"]
        // the result is "b".
        if (p.startsWith(prefix, Qt::CaseInsensitive))
            value = p.mid(prefix.size());
    }
    return value;
}

// A stored value as page text: every character that could end an attribute, a tag
// or a text area is written as a character reference, which the page reads back as
// the character itself. The value of a field then comes back exactly as stored (a
// password with a quote in it stays whole) and can never add markup to the page.
QString asPageText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString PageDirectiveText(const QString &command, const QStringList &parameters,
                          const PageValueSource &source, const QString &version)
{
    auto stored = [&source](const QString &name) {
        // With no source or an empty field name the stored value is empty: Value falls back to its
        // default, and If compares `test` against "".
        return source && !name.isEmpty() ? source(name) : QString();
    };
    if (command.compare(QLatin1String("version"), Qt::CaseInsensitive) == 0)
        return version;
    if (command.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0) {
        // The default is the page's own text; a stored value is written as text.
        const QString value = stored(parameterValue(parameters, QLatin1String("name=")));
        // The page's own default goes in as written, since it is already page text; only stored
        // values pass through asPageText.
        return value.isEmpty() ? parameterValue(parameters, QLatin1String("value="))
                               : asPageText(value);
    }
    if (command.compare(QLatin1String("If"), Qt::CaseInsensitive) == 0) {
        const QString value = stored(parameterValue(parameters, QLatin1String("value=")));
        // Example: value=mode test=fast text=checked gives "checked" only when the stored value of
        // mode is exactly "fast"; an empty test matches a field with nothing stored.
        return value == parameterValue(parameters, QLatin1String("test="))
                   ? parameterValue(parameters, QLatin1String("text="))
                   : QString();
    }
    // An unknown command removes the directive from the page.
    return {};
}

namespace {

QString attribute(xmlNode *node, const char *name)
{
    // xmlGetProp returns a copy that the caller frees with xmlFree.
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

bool hasAttribute(xmlNode *node, const char *name)
{
    return xmlHasProp(node, reinterpret_cast<const xmlChar *>(name)) != nullptr;
}

QString textOf(xmlNode *node)
{
    // xmlNodeGetContent joins the text of all descendants into one new string, freed after
    // conversion.
    xmlChar *content = xmlNodeGetContent(node);
    if (!content)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return text;
}

bool isElement(xmlNode *node, const char *name)
{
    // Tag names are compared ignoring case.
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// The last option marked selected wins; without one the first option is used.
void selectDefault(xmlNode *select, QMap<QString, QString> *values)
{
    const QString name = attribute(select, "name");
    if (name.isEmpty())
        return;
    xmlNode *first = nullptr;
    xmlNode *chosen = nullptr;
    // Options may sit in groups: walk the whole subtree in document order.
    for (xmlNode *node = select->children; node;) {
        if (isElement(node, "option")) {
            if (!first)
                first = node;
            if (hasAttribute(node, "selected"))
                chosen = node;
        }
        // The walk descends into groups and other non-option elements but never into an option's
        // own children.
        if (node->children && !isElement(node, "option")) {
            node = node->children;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling, but not above the select's
        // direct children; a direct child with no next sibling ends the walk.
        while (node && !node->next && node->parent != select)
            node = node->parent;
        node = node ? node->next : nullptr;
    }
    // Example: options a, b (selected), c (selected) give c; none selected gives a.
    xmlNode *option = chosen ? chosen : first;
    if (option)
        values->insert(name, hasAttribute(option, "value") ? attribute(option, "value")
                                                           : textOf(option).simplified());
}

void collect(xmlNode *node, QMap<QString, QString> *values)
{
    // Walks siblings and recurses into the children of every non-control element; the children of
    // controls are not searched.
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (isElement(node, "input")) {
            const QString name = attribute(node, "name");
            const QString type = attribute(node, "type").toLower();
            // Inputs without a name give nothing; an input without a type has type "" and falls
            // into the text-field branch.
            if (name.isEmpty())
                continue;
            if (type == QLatin1String("checkbox") || type == QLatin1String("radio")) {
                if (hasAttribute(node, "checked"))
                    values->insert(name, hasAttribute(node, "value") ? attribute(node, "value")
                                                                     : QStringLiteral("on"));
            } else if (type != QLatin1String("submit") && type != QLatin1String("button") &&
                       type != QLatin1String("reset") && type != QLatin1String("image") &&
                       type != QLatin1String("file")) {
                values->insert(name, attribute(node, "value"));
            }
            continue;
        }
        if (isElement(node, "select")) {
            selectDefault(node, values);
            continue;
        }
        if (isElement(node, "textarea")) {
            const QString name = attribute(node, "name");
            if (!name.isEmpty())
                values->insert(name, textOf(node));
            continue;
        }
        collect(node->children, values);
    }
}

} // namespace

QString ExpandIncludeDirectives(const QString &page, const IncludeDirectiveHandler &handler)
{
    QString out;
    out.reserve(page.size());
    qsizetype at = 0;
    for (;;) {
        // Only "<!--#" starts a directive; plain comments are copied unchanged with the text
        // around them.
        const qsizetype start = page.indexOf(QLatin1String("<!--#"), at);
        if (start < 0)
            break;
        const qsizetype end = page.indexOf(QLatin1String("-->"), start + 5);
        // An unterminated directive stops the scan, and the rest of the page, "<!--#" included, is
        // copied as it is.
        if (end < 0)
            break;
        out += QStringView(page).mid(at, start - at);
        const QString body = page.mid(start + 5, end - start - 5);
        static const QRegularExpression word(QStringLiteral("^(\\w*)"));
        // The command is the leading run of word characters and may be empty. Example: `Value
        // name="user" value="guest"` gives "Value" with ["name=user", "value=guest"].
        const QString command = word.match(body).captured(1);
        // Without a handler every directive is removed.
        if (handler)
            out += handler(command, directiveParameters(body.mid(command.size())));
        // Scanning resumes in the original page after "-->", so text returned by the handler is
        // never expanded again.
        at = end + 3;
    }
    out += QStringView(page).mid(at);
    return out;
}

QString ExpandPageDirectives(const QString &page, const PageValueSource &source,
                             const QString &version)
{
    return ExpandIncludeDirectives(
        page, [&source, &version](const QString &command, const QStringList &parameters) {
            return PageDirectiveText(command, parameters, source, version);
        });
}

QMap<QString, QString> SettingsPageDefaults(const QString &page)
{
    // A page is a fragment (it comes after a style block): parsed inside a body.
    const QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                            ExpandPageDirectives(page, {}).toUtf8() + "</body></html>";
    HtmlDoc doc(htmlReadMemory(html.constData(), int(html.size()), nullptr, "UTF-8",
                               HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    QMap<QString, QString> values;
    // A page that does not parse gives an empty map.
    if (doc)
        collect(xmlDocGetRootElement(doc.get()), &values);
    return values;
}

QStringList PasswordFieldNames(const QString &page)
{
    // Each "<input ...>" tag is taken from the raw page up to its first ">".
    static const QRegularExpression input(QStringLiteral("<input\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Matches type=password in any case, with or without quotes.
    static const QRegularExpression password(QStringLiteral("\\btype\\s*=\\s*[\"']?password\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(
        QStringLiteral("\\bname\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto it = input.globalMatch(page); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (!password.match(tag).hasMatch())
            continue;
        const QRegularExpressionMatch m = name.match(tag);
        // A password input without a name is skipped, and a name used twice is listed twice.
        if (m.hasMatch())
            names.append(m.captured(1) + m.captured(2) + m.captured(3));
    }
    return names;
}

} // namespace lumenbox
