#include "xmldocument.h"

#include "error.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>

namespace lumenbox {

namespace {

const xmlChar *xc(const QByteArray &bytes)
{
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}

QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

QByteArray qualifiedName(const xmlNode *node)
{
    QByteArray name = node->name ? reinterpret_cast<const char *>(node->name) : "";
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns
        && node->ns->prefix)
        name = reinterpret_cast<const char *>(node->ns->prefix) + QByteArray(":") + name;
    return name;
}

bool asciiEqualNoCase(const QByteArray &a, const QByteArray &b)
{
    return xmlStrcasecmp(xc(a), xc(b)) == 0;
}

bool isBlank(const xmlNode *node)
{
    return xmlIsBlankNode(const_cast<xmlNode *>(node)) != 0;
}

// Drops whitespace-only text nodes that only separate markup. Text beside a CDATA
// section or beside real text is content and stays; so does xml:space="preserve".
void stripBlankText(xmlNode *parent)
{
    bool mixed = false;
    for (xmlNode *c = parent->children; c; c = c->next) {
        if (c->type == XML_CDATA_SECTION_NODE || (c->type == XML_TEXT_NODE && !isBlank(c)))
            mixed = true;
    }
    xmlNode *c = parent->children;
    while (c) {
        xmlNode *next = c->next;
        if (c->type == XML_TEXT_NODE && !mixed && isBlank(c) && xmlNodeGetSpacePreserve(parent) != 1) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            stripBlankText(c);
        }
        c = next;
    }
}

} // namespace

bool XmlNode::isElement() const { return m_node && m_node->type == XML_ELEMENT_NODE; }
bool XmlNode::isAttribute() const { return m_node && m_node->type == XML_ATTRIBUTE_NODE; }
bool XmlNode::isText() const { return m_node && m_node->type == XML_TEXT_NODE; }
bool XmlNode::isCData() const { return m_node && m_node->type == XML_CDATA_SECTION_NODE; }
bool XmlNode::isComment() const { return m_node && m_node->type == XML_COMMENT_NODE; }

QString XmlNode::name() const
{
    return m_node ? QString::fromUtf8(qualifiedName(m_node)) : QString();
}

QString XmlNode::text() const
{
    if (!m_node)
        return {};
    xmlChar *content = xmlNodeGetContent(m_node);
    const QString text = fromXml(content);
    xmlFree(content);
    return text;
}

QString XmlNode::attribute(const QString &name) const
{
    if (!isElement())
        return {};
    for (xmlAttr *a = m_node->properties; a; a = a->next) {
        if (qualifiedName(reinterpret_cast<xmlNode *>(a)) == name.toUtf8())
            return XmlNode(reinterpret_cast<xmlNode *>(a)).text();
    }
    return {};
}

bool XmlNode::hasAttribute(const QString &name) const
{
    if (!isElement())
        return false;
    for (xmlAttr *a = m_node->properties; a; a = a->next) {
        if (qualifiedName(reinterpret_cast<xmlNode *>(a)) == name.toUtf8())
            return true;
    }
    return false;
}

XmlNode XmlNode::parent() const
{
    if (!m_node || !m_node->parent || m_node->parent->type == XML_DOCUMENT_NODE)
        return {};
    return XmlNode(m_node->parent);
}

XmlNode XmlNode::firstChild() const
{
    return XmlNode(m_node && m_node->type != XML_ATTRIBUTE_NODE ? m_node->children : nullptr);
}

XmlNode XmlNode::nextSibling() const
{
    return XmlNode(m_node ? m_node->next : nullptr);
}

QList<XmlNode> XmlNode::children() const
{
    QList<XmlNode> list;
    for (XmlNode c = firstChild(); c; c = c.nextSibling())
        list.append(c);
    return list;
}

QList<XmlNode> XmlNode::childElements() const
{
    QList<XmlNode> list;
    for (XmlNode c = firstChild(); c; c = c.nextSibling()) {
        if (c.isElement())
            list.append(c);
    }
    return list;
}

QList<XmlNode> XmlNode::attributes() const
{
    QList<XmlNode> list;
    if (isElement()) {
        for (xmlAttr *a = m_node->properties; a; a = a->next)
            list.append(XmlNode(reinterpret_cast<xmlNode *>(a)));
    }
    return list;
}

QString XmlNode::xml() const
{
    if (!m_node)
        return {};
    using Buffer = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;
    Buffer buffer(xmlBufferCreate(), &xmlBufferFree);
    if (!buffer)
        return {};
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
    if (!save)
        return {};
    xmlSaveTree(save, m_node);
    xmlSaveClose(save);
    return fromXml(xmlBufferContent(buffer.get()));
}

void XmlDocument::Free::operator()(_xmlDoc *doc) const
{
    xmlFreeDoc(doc);
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument &&) noexcept = default;
XmlDocument &XmlDocument::operator=(XmlDocument &&) noexcept = default;

XmlDocument XmlDocument::parse(const QByteArray &bytes, const QString &sourceName)
{
    if (bytes.size() > INT_MAX)
        throw Error(QStringLiteral("%1: the document is too large").arg(sourceName));
    using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
    Context ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!ctxt)
        throw Error(QStringLiteral("%1: out of memory").arg(sourceName));
    const QByteArray url = sourceName.toUtf8();
    XmlDocument doc;
    doc.m_doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), int(bytes.size()),
                                      url.constData(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc.m_doc || !xmlDocGetRootElement(doc.m_doc.get())) {
        const xmlError *e = xmlCtxtGetLastError(ctxt.get());
        QString what = e && e->message ? fromXml(reinterpret_cast<const xmlChar *>(e->message))
                                       : QStringLiteral("no root element");
        what = what.trimmed();
        const int line = e ? e->line : 0;
        throw Error(line > 0 ? QStringLiteral("%1: line %2: %3").arg(sourceName).arg(line).arg(what)
                             : QStringLiteral("%1: %2").arg(sourceName, what));
    }
    stripBlankText(xmlDocGetRootElement(doc.m_doc.get()));
    return doc;
}

XmlDocument XmlDocument::create(const QString &rootName)
{
    XmlDocument doc;
    doc.m_doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc.m_doc)
        throw Error(QStringLiteral("Out of memory"));
    const QByteArray name = rootName.toUtf8();
    xmlDocSetRootElement(doc.m_doc.get(), xmlNewDocNode(doc.m_doc.get(), nullptr, xc(name), nullptr));
    return doc;
}

namespace {

QByteArray xmlSafeText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u != 0xFFFE && u != 0xFFFF) || u == u'\t' || u == u'\n'
            || u == u'\r')
            clean += c;
    }
    return clean.toUtf8();
}

} // namespace

XmlNode XmlDocument::appendElement(const XmlNode &parent, const QString &name, const QString &text)
{
    const QByteArray tag = name.toUtf8();
    xmlNode *element = xmlNewDocNode(m_doc.get(), nullptr, xc(tag), nullptr);
    if (!text.isEmpty()) {
        const QByteArray content = xmlSafeText(text);
        xmlAddChild(element, xmlNewDocTextLen(m_doc.get(), xc(content), int(content.size())));
    }
    return XmlNode(xmlAddChild(parent.raw(), element));
}

XmlNode XmlDocument::appendCopy(const XmlNode &parent, const XmlNode &source)
{
    xmlNode *copy = xmlDocCopyNode(source.raw(), m_doc.get(), 1);
    return XmlNode(copy ? xmlAddChild(parent.raw(), copy) : nullptr);
}

void XmlDocument::setAttribute(const XmlNode &element, const QString &name, const QString &value)
{
    const QByteArray n = name.toUtf8();
    const QByteArray v = xmlSafeText(value);
    xmlSetProp(element.raw(), xc(n), xc(v));
}

QByteArray XmlDocument::toBytes(const char *encoding) const
{
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &text, &size, encoding, 1);
    const QByteArray bytes(reinterpret_cast<const char *>(text), size);
    xmlFree(text);
    return bytes;
}

XmlNode XmlDocument::root() const
{
    return XmlNode(m_doc ? xmlDocGetRootElement(m_doc.get()) : nullptr);
}

bool PlainText(const XmlNode &element, QString *text)
{
    const XmlNode child = element.firstChild();
    if (child && child.isText() && !child.nextSibling()) {
        *text = child.text();
        return true;
    }
    text->clear();
    return false;
}

bool ElementText(const XmlNode &element, QString *text)
{
    const XmlNode child = element.firstChild();
    text->clear();
    if (!child)
        return true;
    if ((child.isText() || child.isCData()) && !child.nextSibling()) {
        *text = child.text();
        return true;
    }
    return false;
}

XmlNode FindChild(const XmlNode &element, const QString &name)
{
    if (!element.isElement())
        return {};
    const QByteArray wanted = name.toUtf8();
    if (qualifiedName(element.raw()) == wanted)
        return element;
    for (xmlNode *c = element.raw()->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && asciiEqualNoCase(qualifiedName(c), wanted))
            return XmlNode(c);
    }
    return {};
}

XmlNode FindAttribute(const XmlNode &element, const QString &name)
{
    if (!element.isElement())
        return {};
    const QByteArray wanted = name.toUtf8();
    for (xmlAttr *a = element.raw()->properties; a; a = a->next) {
        auto *node = reinterpret_cast<xmlNode *>(a);
        if (asciiEqualNoCase(qualifiedName(node), wanted))
            return XmlNode(node);
    }
    return {};
}

XmlNode FindPath(const XmlNode &element, const QString &path)
{
    XmlNode current = element;
    QString rest = path;
    for (;;) {
        if (!current)
            return {};
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString first = slash < 0 ? rest : rest.left(slash);
        if (first.startsWith(QLatin1Char('@')))
            return FindAttribute(current, first.mid(1));
        current = FindChild(current, first);
        if (slash < 0)
            return current;
        rest = rest.mid(slash + 1);
    }
}

} // namespace lumenbox
