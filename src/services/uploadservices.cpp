/*
 * Builds a read-only catalogue of upload services from a services document, and reads and writes
 * each service's stored settings. A catalogue can come from a file path, an already decoded
 * document or raw bytes. Each route ends in fromDocument, which checks the size, parses with a
 * node bound and hands the parsed document to the private constructor, which builds the service
 * list once. The page getters look entries up by identifier and return element XML with CDATA
 * markers stripped, throwing Error when an element is missing. The static setting functions keep
 * plain values in the settings store and secrets in the secret store, with a marker group
 * recording which names live in the secret store.
 */
#include "uploadservices.h"

#include "error.h"
#include "secretstore.h"
#include "servicesfile.h"
#include "serviceslimits.h"
#include "settingsstore.h"

#include <QFile>

namespace lumenbox {

namespace {

// A services document given in place of a services file, to try out scripts: it
// starts with "<" or a byte-order mark, which a services file never does.
bool isPlainDocument(const QByteArray &bytes)
{
    // Only the first 64 bytes matter, trimmed of leading whitespace, so "  <?xml" still counts as
    // a plain document; the three marks checked are the UTF-8 byte-order mark and the two UTF-16
    // orders.
    const QByteArray head = bytes.left(64).trimmed();
    return head.startsWith('<') || head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE")
           || head.startsWith("\xFE\xFF");
}

} // namespace

TUploadServices::TUploadServices()
    : TUploadServices(ServicesFilePath())
{}

TUploadServices::TUploadServices(const QString &servicesFile)
    : TUploadServices(fromDocument(ReadServicesDocument(servicesFile), servicesFile))
{}

TUploadServices::TUploadServices(XmlDocument document, const QString &sourceName)
    : m_document(std::move(document))
    , m_sourceName(sourceName)
{
    buildList();
}

TUploadServices TUploadServices::fromDocument(const QByteArray &document,
                                              const QString &sourceName)
{
    // The size bound is checked before parsing, so an oversized document never reaches the parser;
    // parse itself gets kMaxServicesNodes as its node bound.
    if (document.size() > kMaxServicesDocument)
        throw Error(QStringLiteral("%1: the services document is larger than %2 bytes")
                        .arg(sourceName)
                        .arg(kMaxServicesDocument));
    return TUploadServices(XmlDocument::parse(document, sourceName, kMaxServicesNodes),
                           sourceName);
}

TUploadServices TUploadServices::fromFileOrDocument(const QString &path)
{
    QFile file(path);
    OpenServicesFile(file);
    return fromFileOrDocumentBytes(ReadServicesFileBytes(file), path);
}

TUploadServices TUploadServices::fromFileOrDocumentBytes(const QByteArray &bytes,
                                                         const QString &path)
{
    // Anything not recognised as plain XML goes through DecodeServicesDocument first; both paths
    // then share the bounds in fromDocument.
    if (isPlainDocument(bytes))
        return fromDocument(bytes, path);
    return fromDocument(DecodeServicesDocument(bytes, path), path);
}

// Built once, when the catalogue is made, so that a catalogue shared between
// owners is never changed by a reader. A document without Services still makes
// a catalogue (its pages can be read); only asking for the list fails.
void TUploadServices::buildList()
{
    XmlNode services;
    // Only the first root child named exactly "Services" is used; any later ones are ignored.
    for (const XmlNode &child : m_document.root().childElements()) {
        if (child.name() == QLatin1String("Services")) {
            services = child;
            break;
        }
    }
    // Recording the error instead of throwing keeps the catalogue usable for the About and style
    // pages; ServicesList throws this message later.
    if (!services) {
        m_listError = QStringLiteral("%1: the services document has no Services element")
                          .arg(m_sourceName);
        return;
    }
    int index = 0;
    // index counts every child node, text and comments included, so with whitespace between
    // entries the first two services get Index 1 and 3, not 0 and 1.
    for (XmlNode child = services.firstChild(); child; child = child.nextSibling(), ++index) {
        // The element name is lowered before comparing, so "Service" and "SERVICE" both count.
        if (child.isElement()
            && child.name().toUtf8().toLower() == QByteArrayLiteral("service")) {
            m_items.append(TServiceItem{index, child.attribute(QStringLiteral("DisplayName")),
                                        child.attribute(QStringLiteral("URL")), child});
        }
    }
}

const QList<TServiceItem> &TUploadServices::ServicesList() const
{
    if (!m_listError.isEmpty())
        throw Error(m_listError);
    return m_items;
}

// Returns a position in ServicesList, not TServiceItem::Index; in the whitespace example above,
// the second service gives 1 here while its Index is 3. Throws through ServicesList when there is
// no Services element.
int TUploadServices::ServicesListIndexByUrl(const QString &url) const
{
    const QList<TServiceItem> &items = ServicesList();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].Url == url)
            return int(i);
    }
    return -1;
}

// found is overwritten on every match, so with duplicate identifiers the last entry wins, unlike
// ServicesListIndexByUrl, which returns the first.
const TServiceItem *TUploadServices::lastItemWithUrl(const QString &url) const
{
    const TServiceItem *found = nullptr;
    for (const TServiceItem &item : ServicesList()) {
        if (item.Url == url)
            found = &item;
    }
    return found;
}

QString TUploadServices::GetSettingsPage(const QString &url) const
{
    const TServiceItem *item = lastItemWithUrl(url);
    if (!item)
        return {};
    const XmlNode settings = FindChild(item->Node, QStringLiteral("Settings"));
    if (!settings)
        throw Error(QStringLiteral("%1: the service \"%2\" has no Settings element")
                        .arg(m_sourceName, url));
    // GetStylesBlock throws on its own when the root has no Styles element, even if Settings
    // exists.
    return GetStylesBlock() + CleanedXml(settings);
}

QString TUploadServices::requiredRootChild(const QString &name) const
{
    const XmlNode element = FindChild(m_document.root(), name);
    if (!element)
        throw Error(QStringLiteral("%1: the services document has no %2 element")
                        .arg(m_sourceName, name));
    return CleanedXml(element);
}

QString TUploadServices::GetStylesBlock() const
{
    return QStringLiteral("<style>") + requiredRootChild(QStringLiteral("Styles"))
           + QStringLiteral("</style>");
}

QString TUploadServices::GetAboutPage() const
{
    return GetStylesBlock() + requiredRootChild(QStringLiteral("About"));
}

XmlNode TUploadServices::GetUploaderScript(const QString &url) const
{
    const TServiceItem *item = lastItemWithUrl(url);
    return item ? FindChild(item->Node, QStringLiteral("Uploader")) : XmlNode();
}

namespace {

// The settings-file group that lists which secrets of a service the secret store
// holds (name -> true); the values themselves are not in the file.
QString secretsGroup(const QString &url)
{
    // For a service group "Services/abc" this yields "Secrets/abc": mid() drops as many leading
    // characters as "Services/" has.
    return QStringLiteral("Secrets/") +
           SettingsStore::serviceGroup(url).mid(QStringLiteral("Services/").size());
}

// The secret store's key of a service's secret.
QString secretKey(const QString &url, const QString &name)
{
    return SettingsStore::serviceGroup(url) + QLatin1Char('/') + name;
}

bool inSecretStore(const QString &url, const QString &name)
{
    return SettingsStore::contains(secretsGroup(url), name);
}

// Forgets a secret kept in the secret store, if there is one.
void dropStoredSecret(const QString &url, const QString &name)
{
    if (!inSecretStore(url, name))
        return;
    SecretStore::remove(secretKey(url, name));
    SettingsStore::remove(secretsGroup(url), name);
}

} // namespace

QString TUploadServices::ReadSetting(const QString &url, const QString &name)
{
    const QString group = SettingsStore::serviceGroup(url);
    // A value in the settings file wins over the secret store. The secret store is read only when
    // the marker group lists the name, and a failed read gives an empty string.
    if (SettingsStore::contains(group, name) || !inSecretStore(url, name))
        return SettingsStore::value(group, name).toString();
    return SecretStore::read(secretKey(url, name)).value_or(QString());
}

bool TUploadServices::HasSetting(const QString &url, const QString &name)
{
    return SettingsStore::contains(SettingsStore::serviceGroup(url), name) ||
           inSecretStore(url, name);
}

QStringList TUploadServices::SettingNames(const QString &url)
{
    // A name present in both groups appears once, and plain names come first.
    QStringList names = SettingsStore::keys(SettingsStore::serviceGroup(url));
    for (const QString &name : SettingsStore::keys(secretsGroup(url))) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

void TUploadServices::WriteSetting(const QString &url, const QString &name, const QString &value)
{
    // Dropping the stored secret first keeps the marker group and the secret store from still
    // listing the name once it becomes a plain value.
    dropStoredSecret(url, name);
    SettingsStore::setValue(SettingsStore::serviceGroup(url), name, value);
}

void TUploadServices::WriteSecretSetting(const QString &url, const QString &name,
                                         const QString &value)
{
    // An empty password is no secret; the settings file keeps it like any value.
    if (!value.isEmpty() && SecretStore::write(secretKey(url, name), value)) {
        // The plain value must go, because ReadSetting prefers the settings file and would
        // otherwise return the old value instead of the secret.
        SettingsStore::remove(SettingsStore::serviceGroup(url), name);
        SettingsStore::setValue(secretsGroup(url), name, true);
        return;
    }
    // Reached for an empty value or when the secret store refused the write; WriteSetting also
    // drops any older stored secret of that name.
    WriteSetting(url, name, value);
}

void TUploadServices::ResetSettings(const QString &url)
{
    // Secret keys are listed from the marker group, so the store entries must be removed before
    // that group is.
    for (const QString &name : SettingsStore::keys(secretsGroup(url)))
        SecretStore::remove(secretKey(url, name));
    SettingsStore::removeGroup(secretsGroup(url));
    SettingsStore::removeGroup(SettingsStore::serviceGroup(url));
}

QString TUploadServices::CleanedXml(const XmlNode &element)
{
    QString xml = element.xml();
    // Only the markers are removed and their content stays, so "<a><![CDATA[x<y]]></a>" becomes
    // "<a>x<y</a>".
    xml.remove(QStringLiteral("<![CDATA["));
    xml.remove(QStringLiteral("]]>"));
    return xml;
}

} // namespace lumenbox
