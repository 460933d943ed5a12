#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct _xmlNode;
struct _xmlDoc;

namespace lumenbox {

// A node of an XmlDocument: element, attribute, text, CDATA section or comment.
// A light handle; valid while its document lives. A default-made node is "none".
class XmlNode
{
public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode *node)
        : m_node(node)
    {}

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const XmlNode &other) const { return m_node == other.m_node; }

    bool isElement() const;
    bool isAttribute() const;
    bool isText() const;  // plain text, not CDATA
    bool isCData() const;
    bool isComment() const;

    // The qualified name ("prefix:local" when the node has a prefix).
    QString name() const;
    // The text content: of an element all its descendant text, of an attribute its value.
    QString text() const;
    // The value of the attribute named exactly `name`; empty when there is none.
    QString attribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;

    XmlNode parent() const;
    XmlNode firstChild() const;
    XmlNode nextSibling() const;
    // Every child node (elements, text, CDATA, comments), in document order.
    QList<XmlNode> children() const;
    QList<XmlNode> childElements() const;
    QList<XmlNode> attributes() const;

    // The node written out as XML text, its own tags included.
    QString xml() const;

    _xmlNode *raw() const { return m_node; }

private:
    _xmlNode *m_node = nullptr;
};

// An owned XML document. Whitespace-only text between elements is not kept
// (text beside a CDATA section or other text is), so indentation never shows
// up as nodes. Parsing never touches the network or other files, and refuses
// documents that declare entities.
class XmlDocument
{
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(XmlDocument &&) noexcept;
    XmlDocument &operator=(XmlDocument &&) noexcept;

    // Parses `bytes`; the encoding comes from the byte-order mark or declaration.
    // Throws Error naming `sourceName`, the line and the parser's complaint. With
    // `maxNodes` above zero, a document of more nodes (elements, attributes, text,
    // CDATA sections, comments) is refused while it is read.
    static XmlDocument parse(const QByteArray &bytes, const QString &sourceName,
                             qsizetype maxNodes = 0);

    // A new document holding only an empty root element.
    static XmlDocument create(const QString &rootName);

    bool isNull() const { return !m_doc; }
    XmlNode root() const;

    // Appends an element, with `text` as its content when not empty. Characters that
    // XML cannot hold (control characters other than tab and line breaks) are left
    // out, so the document always reads back.
    XmlNode appendElement(const XmlNode &parent, const QString &name,
                          const QString &text = QString());
    // Appends a deep copy of `source`, which may belong to another document.
    XmlNode appendCopy(const XmlNode &parent, const XmlNode &source);
    void setAttribute(const XmlNode &element, const QString &name, const QString &value);

    // The document as text with an XML declaration naming `encoding`, indented.
    QByteArray toBytes(const char *encoding = "UTF-8") const;

    _xmlDoc *raw() const { return m_doc.get(); }

private:
    struct Free
    {
        void operator()(_xmlDoc *doc) const;
    };
    std::unique_ptr<_xmlDoc, Free> m_doc;
};

// The text of an element as scripts and descriptions read it. Plain text: the
// content of a single text child. Element text: also a single CDATA section, or
// empty for an empty element. Either is absent (false) for several children or
// child elements.
bool PlainText(const XmlNode &element, QString *text);
bool ElementText(const XmlNode &element, QString *text);

// The element itself when its own name equals `name` exactly, else its first direct
// child element whose name equals `name` ignoring ASCII case; none otherwise.
XmlNode FindChild(const XmlNode &element, const QString &name);
// The first attribute whose name equals `name` ignoring ASCII case; none otherwise.
XmlNode FindAttribute(const XmlNode &element, const QString &name);
// "a/b/@c": child lookups step by step, "@name" for an attribute (which ends the walk).
XmlNode FindPath(const XmlNode &element, const QString &path);

} // namespace lumenbox
