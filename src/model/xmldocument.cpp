/*
 * Wraps libxml2 trees in an owning XmlDocument and non-owning XmlNode handles, and adds name
 * lookups. parse builds a memory parser context and installs a ParseGuard on the tree builder's
 * SAX callbacks to refuse entity declarations and count nodes. It then takes the tree, turns a
 * refusal or parser error into an Error, records the source name as the base URL and strips
 * separating whitespace. Each XmlNode is a raw pointer that the XmlDocument's unique_ptr frees
 * with the tree. FindChild, FindAttribute and FindPath ignore ASCII case, unlike
 * XmlNode::attribute.
 */
#include "xmldocument.h"

#include "error.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>

namespace lumenbox {

namespace {

// The pointer is valid only while `bytes` lives, so callers keep the QByteArray in a named local
// across the libxml2 call.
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
    // An element or attribute with a namespace prefix gives "prefix:local", such as
    // "xsl:template". Other nodes keep their bare name, and a nameless node gives "".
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
    // A first pass decides whether the children are mixed content. Blank text nodes count as
    // layout only when they are not mixed.
    bool mixed = false;
    for (xmlNode *c = parent->children; c; c = c->next) {
        if (c->type == XML_CDATA_SECTION_NODE || (c->type == XML_TEXT_NODE && !isBlank(c)))
            mixed = true;
    }
    xmlNode *c = parent->children;
    while (c) {
        xmlNode *next = c->next;
        // xmlNodeGetSpacePreserve looks up xml:space on the parent and its ancestors; 1 means
        // "preserve".
        if (c->type == XML_TEXT_NODE && !mixed && isBlank(c) && xmlNodeGetSpacePreserve(parent) != 1) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            // Each child element decides for its own children, so a mixed or preserved region
            // deeper down is judged separately.
            stripBlankText(c);
        }
        c = next;
    }
}

// Reading options. No XML_PARSE_NOENT (entities are never substituted), no
// XML_PARSE_DTDLOAD (no external DTD is read), no XML_PARSE_HUGE (libxml2 keeps
// its own bounds: 256 levels of nesting, 10 MB per text node, 50,000 characters
// per name), and XML_PARSE_NONET, so nothing is fetched whatever the document says.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Watches a parse through the SAX callbacks that build the tree. Entity
// declarations stop it: no document the program reads has a use for them, and
// expanding them is how a few hundred bytes become gigabytes ("billion laughs")
// or how a document reaches local files and the network. With `maxNodes` above
// zero it also stops the parse once the tree would hold more nodes than that,
// before they are allocated.
class ParseGuard
{
public:
    enum class Refusal { None, TooManyNodes, Entity };

    // The whole handler is copied before any slot is replaced, so m_original keeps the tree
    // builder's callbacks for forwarding and restoring. _private links the context back to this
    // guard for the static callbacks.
    ParseGuard(xmlParserCtxt *ctxt, qsizetype maxNodes)
        : m_ctxt(ctxt)
        , m_original(*ctxt->sax)
        , m_maxNodes(maxNodes)
    {
        ctxt->_private = this;
        xmlSAXHandler *sax = ctxt->sax;
        sax->entityDecl = &ParseGuard::entityDecl;
        sax->unparsedEntityDecl = &ParseGuard::unparsedEntityDecl;
        // Only the callbacks the tree builder has are wrapped (each forwards to it).
        const auto wrap = [](auto &slot, auto hook) {
            // A null slot stays null, so the guard never turns on a callback the parser would
            // otherwise skip.
            if (slot)
                slot = hook;
        };
        wrap(sax->startElementNs, &ParseGuard::startElementNs);
        wrap(sax->characters, &ParseGuard::characters);
        wrap(sax->ignorableWhitespace, &ParseGuard::ignorableWhitespace);
        wrap(sax->cdataBlock, &ParseGuard::cdataBlock);
        wrap(sax->comment, &ParseGuard::comment);
        wrap(sax->processingInstruction, &ParseGuard::processingInstruction);
        wrap(sax->reference, &ParseGuard::reference);
    }
    // In parse the guard is declared after the parser context, so it is destroyed first. The
    // handler is therefore restored while the context still exists.
    ~ParseGuard()
    {
        *m_ctxt->sax = m_original;
        m_ctxt->_private = nullptr;
    }
    ParseGuard(const ParseGuard &) = delete;
    ParseGuard &operator=(const ParseGuard &) = delete;

    Refusal refusal() const { return m_refusal; }
    int line() const { return m_line; }

private:
    static ParseGuard &of(void *ctx)
    {
        return *static_cast<ParseGuard *>(static_cast<xmlParserCtxt *>(ctx)->_private);
    }

    void refuse(Refusal why)
    {
        // Only the first reason and its line are kept. A later refusal still stops the parser but
        // changes neither.
        if (m_refusal == Refusal::None) {
            m_refusal = why;
            m_line = xmlSAX2GetLineNumber(m_ctxt);
        }
        xmlStopParser(m_ctxt);
    }

    // Counts `count` new nodes; false (and the parse stopped) past the bound.
    bool admit(qsizetype count)
    {
        // m_maxNodes of zero or less means no bound, though nodes are still counted. An element
        // with one namespace declaration and two attributes counts 4.
        m_nodes += count;
        if (m_maxNodes > 0 && m_nodes > m_maxNodes) {
            refuse(Refusal::TooManyNodes);
            return false;
        }
        return true;
    }

    // Text that the tree builder appends to the text node before it makes no node.
    bool extendsText() const
    {
        // A text run delivered in several chunks therefore counts as one node.
        const xmlNode *parent = m_ctxt->node;
        return parent && parent->last && parent->last->type == XML_TEXT_NODE;
    }

    static void entityDecl(void *ctx, const xmlChar *, int, const xmlChar *, const xmlChar *,
                           xmlChar *)
    {
        // Every entity declaration is refused, internal or external. The tree builder's callback
        // is never reached, so the entity is never defined.
        of(ctx).refuse(Refusal::Entity);
    }
    static void unparsedEntityDecl(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *,
                                   const xmlChar *)
    {
        of(ctx).refuse(Refusal::Entity);
    }
    static void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                               const xmlChar *uri, int nbNamespaces, const xmlChar **namespaces,
                               int nbAttributes, int nbDefaulted, const xmlChar **attributes)
    {
        ParseGuard &g = of(ctx);
        // When admit refuses, the builder is not called, so the refused element and its attributes
        // are never allocated.
        if (g.admit(1 + qsizetype(nbNamespaces) + nbAttributes))
            g.m_original.startElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces,
                                        nbAttributes, nbDefaulted, attributes);
    }
    static void characters(void *ctx, const xmlChar *text, int len)
    {
        ParseGuard &g = of(ctx);
        if (g.extendsText() || g.admit(1))
            g.m_original.characters(ctx, text, len);
    }
    static void ignorableWhitespace(void *ctx, const xmlChar *text, int len)
    {
        ParseGuard &g = of(ctx);
        if (g.extendsText() || g.admit(1))
            g.m_original.ignorableWhitespace(ctx, text, len);
    }
    static void cdataBlock(void *ctx, const xmlChar *text, int len)
    {
        ParseGuard &g = of(ctx);
        // CDATA sections, comments, processing instructions and entity references each build a
        // node of their own, so each costs one.
        if (g.admit(1))
            g.m_original.cdataBlock(ctx, text, len);
    }
    static void comment(void *ctx, const xmlChar *text)
    {
        ParseGuard &g = of(ctx);
        if (g.admit(1))
            g.m_original.comment(ctx, text);
    }
    static void processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data)
    {
        ParseGuard &g = of(ctx);
        if (g.admit(1))
            g.m_original.processingInstruction(ctx, target, data);
    }
    static void reference(void *ctx, const xmlChar *name)
    {
        ParseGuard &g = of(ctx);
        if (g.admit(1))
            g.m_original.reference(ctx, name);
    }

    xmlParserCtxt *m_ctxt;
    xmlSAXHandler m_original;
    qsizetype m_maxNodes;
    qsizetype m_nodes = 0;
    Refusal m_refusal = Refusal::None;
    int m_line = 0;
};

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
    // xmlNodeGetContent allocates the text, which for an element is all its descendant text
    // joined. It must be released with xmlFree after copying.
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
        // The match is exact and case-sensitive on the qualified name, unlike FindAttribute.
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
    // The document node above the root is not exposed, so the root's parent is none.
    if (!m_node || !m_node->parent || m_node->parent->type == XML_DOCUMENT_NODE)
        return {};
    return XmlNode(m_node->parent);
}

XmlNode XmlNode::firstChild() const
{
    // An attribute's children are the text nodes of its value. They are hidden, so walking from an
    // attribute yields nothing.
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
    // XML_SAVE_NO_DECL leaves out the "<?xml ...?>" line.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
    if (!save)
        return {};
    xmlSaveTree(save, m_node);
    // Closing flushes the serialised text into the buffer, so it must come before the buffer's
    // content is read.
    xmlSaveClose(save);
    return fromXml(xmlBufferContent(buffer.get()));
}

void XmlDocument::Free::operator()(_xmlDoc *doc) const
{
    // Freeing the document frees every node, so any XmlNode still pointing into it must no longer
    // be used.
    xmlFreeDoc(doc);
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument &&) noexcept = default;
XmlDocument &XmlDocument::operator=(XmlDocument &&) noexcept = default;

XmlDocument XmlDocument::parse(const QByteArray &bytes, const QString &sourceName,
                               qsizetype maxNodes)
{
    if (bytes.size() > INT_MAX)
        throw Error(QStringLiteral("%1: the document is too large").arg(sourceName));
    if (bytes.isEmpty()) // the parser takes no empty buffer
        throw Error(QStringLiteral("%1: Document is empty").arg(sourceName));
    using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
    Context ctxt(xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size())),
                 &xmlFreeParserCtxt);
    if (!ctxt)
        throw Error(QStringLiteral("%1: out of memory").arg(sourceName));
    xmlCtxtUseOptions(ctxt.get(), kParseOptions);
    // Installed after the options are set and before parsing begins; it lives until parse returns
    // or throws.
    ParseGuard guard(ctxt.get(), maxNodes);
    xmlParseDocument(ctxt.get());
    XmlDocument doc;
    // The tree is taken at once and the context's pointer is cleared. Freeing the context then
    // cannot free the tree, and every throw below frees it through doc.
    doc.m_doc.reset(ctxt->myDoc);
    ctxt->myDoc = nullptr;

    // Refusals are checked before the well-formed test, so the message names the guard's reason
    // rather than whatever error the stopped parser recorded.
    if (guard.refusal() == ParseGuard::Refusal::TooManyNodes)
        throw Error(QStringLiteral("%1: the document has more than %2 nodes")
                        .arg(sourceName)
                        .arg(maxNodes));
    if (guard.refusal() == ParseGuard::Refusal::Entity)
        throw Error(QStringLiteral("%1: line %2: entity declarations are not allowed")
                        .arg(sourceName)
                        .arg(guard.line()));
    // "no root element" covers a failure where no error was recorded.
    if (!ctxt->wellFormed || !doc.m_doc || !xmlDocGetRootElement(doc.m_doc.get())) {
        const xmlError *e = xmlCtxtGetLastError(ctxt.get());
        QString what = e && e->message ? fromXml(reinterpret_cast<const xmlChar *>(e->message))
                                       : QStringLiteral("no root element");
        // libxml2 messages end with a line break, which trimmed() removes.
        what = what.trimmed();
        const int line = e ? e->line : 0;
        // A line of zero means no position, so the message omits it, as in "services.xml: no root
        // element".
        throw Error(line > 0 ? QStringLiteral("%1: line %2: %3").arg(sourceName).arg(line).arg(what)
                             : QStringLiteral("%1: %2").arg(sourceName, what));
    }
    // The name the document was read under is its base for relative references
    // (stylesheet imports), as a parser given the file name would record it.
    const QByteArray url = sourceName.toUtf8();
    // xmlPathToURI escapes the path into a URI. The document keeps the returned string, and
    // xmlFreeDoc frees it with the document.
    if (!doc.m_doc->URL)
        doc.m_doc->URL = xmlPathToURI(xc(url));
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
        // UTF-16 units are tested one at a time. Surrogate halves are above 0x20 and kept, so
        // characters outside the basic plane survive as pairs. "a\x01b\tc" becomes "ab\tc".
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
    // The last argument 1 makes a recursive copy, with attributes and children, owned by this
    // document. A failed copy gives none.
    xmlNode *copy = xmlDocCopyNode(source.raw(), m_doc.get(), 1);
    return XmlNode(copy ? xmlAddChild(parent.raw(), copy) : nullptr);
}

void XmlDocument::setAttribute(const XmlNode &element, const QString &name, const QString &value)
{
    const QByteArray n = name.toUtf8();
    const QByteArray v = xmlSafeText(value);
    // xmlSetProp replaces the value of an existing attribute of that name or adds a new one. Only
    // the value is cleaned, not the name.
    xmlSetProp(element.raw(), xc(n), xc(v));
}

QByteArray XmlDocument::toBytes(const char *encoding) const
{
    xmlChar *text = nullptr;
    int size = 0;
    // The last argument 1 turns on indentation. The function allocates `text`, which is freed with
    // xmlFree once copied.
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
    // A CDATA child, an element child or a second child makes this false. An empty element is also
    // false, with `text` cleared.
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
    // Unlike PlainText, an element with no children counts as empty text: <a/> gives true and "".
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
    // The element's own name is matched exactly. So FindPath on an element named config with
    // "config/item" first returns config itself, then its child item.
    if (qualifiedName(element.raw()) == wanted)
        return element;
    for (xmlNode *c = element.raw()->children; c; c = c->next) {
        // Only direct children are searched, and the first match in document order wins.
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
        // A segment starting with '@' ends the walk: "item/@id" finds item, then its id attribute.
        // Anything after an '@' segment is ignored.
        if (first.startsWith(QLatin1Char('@')))
            return FindAttribute(current, first.mid(1));
        current = FindChild(current, first);
        if (slash < 0)
            return current;
        rest = rest.mid(slash + 1);
    }
}

} // namespace lumenbox
