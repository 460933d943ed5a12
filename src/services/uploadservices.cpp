#include "uploadservices.h"

#include "error.h"
#include "servicesfile.h"
#include "settingsstore.h"

#include <QFile>

namespace lumenbox {

TUploadServices::TUploadServices()
    : TUploadServices(ServicesFilePath())
{}

TUploadServices::TUploadServices(const QString &servicesFile)
    : TUploadServices(XmlDocument::parse(ReadServicesDocument(servicesFile), servicesFile),
                      servicesFile)
{}

TUploadServices::TUploadServices(XmlDocument document, const QString &sourceName)
    : m_document(std::move(document))
    , m_sourceName(sourceName)
{}

TUploadServices TUploadServices::fromDocument(const QByteArray &document,
                                              const QString &sourceName)
{
    return TUploadServices(XmlDocument::parse(document, sourceName), sourceName);
}

TUploadServices TUploadServices::fromFileOrDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // An XML document starts with "<" or a byte-order mark; a services file never does.
    const QByteArray head = bytes.left(64).trimmed();
    if (head.startsWith('<') || head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE")
        || head.startsWith("\xFE\xFF"))
        return fromDocument(bytes, path);
    return fromDocument(DecodeServicesDocument(bytes, path), path);
}

const QList<TServiceItem> &TUploadServices::ServicesList()
{
    if (m_listBuilt)
        return m_items;
    XmlNode services;
    for (const XmlNode &child : m_document.root().childElements()) {
        if (child.name() == QLatin1String("Services")) {
            services = child;
            break;
        }
    }
    if (!services)
        throw Error(QStringLiteral("%1: the services document has no Services element")
                        .arg(m_sourceName));
    int index = 0;
    for (XmlNode child = services.firstChild(); child; child = child.nextSibling(), ++index) {
        if (child.isElement()
            && child.name().toUtf8().toLower() == QByteArrayLiteral("service")) {
            m_items.append(TServiceItem{index, child.attribute(QStringLiteral("DisplayName")),
                                        child.attribute(QStringLiteral("URL")), child});
        }
    }
    m_listBuilt = true;
    return m_items;
}

int TUploadServices::ServicesListIndexByUrl(const QString &url)
{
    const QList<TServiceItem> &items = ServicesList();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].Url == url)
            return int(i);
    }
    return -1;
}

const TServiceItem *TUploadServices::lastItemWithUrl(const QString &url)
{
    const TServiceItem *found = nullptr;
    for (const TServiceItem &item : ServicesList()) {
        if (item.Url == url)
            found = &item;
    }
    return found;
}

QString TUploadServices::GetSettingsPage(const QString &url)
{
    const TServiceItem *item = lastItemWithUrl(url);
    if (!item)
        return {};
    const XmlNode settings = FindChild(item->Node, QStringLiteral("Settings"));
    if (!settings)
        throw Error(QStringLiteral("%1: the service \"%2\" has no Settings element")
                        .arg(m_sourceName, url));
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

XmlNode TUploadServices::GetUploaderScript(const QString &url)
{
    const TServiceItem *item = lastItemWithUrl(url);
    return item ? FindChild(item->Node, QStringLiteral("Uploader")) : XmlNode();
}

QString TUploadServices::ReadSetting(const QString &url, const QString &name)
{
    return SettingsStore::value(SettingsStore::serviceGroup(url), name).toString();
}

void TUploadServices::WriteSetting(const QString &url, const QString &name, const QString &value)
{
    SettingsStore::setValue(SettingsStore::serviceGroup(url), name, value);
}

void TUploadServices::ResetSettings(const QString &url)
{
    SettingsStore::removeGroup(SettingsStore::serviceGroup(url));
}

QString TUploadServices::CleanedXml(const XmlNode &element)
{
    QString xml = element.xml();
    xml.remove(QStringLiteral("<![CDATA["));
    xml.remove(QStringLiteral("]]>"));
    return xml;
}

} // namespace lumenbox
