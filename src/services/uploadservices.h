#pragma once

#include "xmldocument.h"

#include <QList>
#include <QString>

namespace lumenbox {

// One upload service of the catalogue.
class TServiceItem
{
public:
    int Index = 0;       // position among all child nodes of Services, from 0
    QString DisplayName; // shown to the user
    QString Url;         // the service identifier, compared exactly
    XmlNode Node;        // the service element; lives as long as the catalogue
};

// The list of upload services read from a services file, with their pages,
// scripts and per-service settings. Nothing changes it once it is made, so
// owners on one thread may share it (CatalogueCache); it is not for sharing
// between threads, as its nodes point into one libxml2 document.
class TUploadServices
{
public:
    // Reads ServicesFilePath(). Throws Error when the file cannot be decoded or parsed,
    // or when it or the document in it passes a bound of serviceslimits.h.
    TUploadServices();
    explicit TUploadServices(const QString &servicesFile);
    // A catalogue over an already decoded services document.
    static TUploadServices fromDocument(const QByteArray &document, const QString &sourceName);
    // A services file, or a plain services document (XML) for trying out scripts.
    static TUploadServices fromFileOrDocument(const QString &path);
    // The same for the bytes of such a file already read; `path` names it in messages.
    static TUploadServices fromFileOrDocumentBytes(const QByteArray &bytes, const QString &path);

    TUploadServices(TUploadServices &&) noexcept = default;
    TUploadServices &operator=(TUploadServices &&) noexcept = default;

    // Built when the catalogue is made; throws Error when the root has no Services
    // element.
    const QList<TServiceItem> &ServicesList() const;
    // Position of the first entry with this identifier; -1 when none.
    int ServicesListIndexByUrl(const QString &url) const;
    // The style block and the service's Settings element; empty when no entry has
    // the identifier (the last of several counts). Throws when Settings is missing.
    QString GetSettingsPage(const QString &url) const;
    QString GetStylesBlock() const;
    QString GetAboutPage() const;
    // The service's Uploader element (the last of several entries counts); none
    // when no entry has the identifier or it has no script.
    XmlNode GetUploaderScript(const QString &url) const;

    // A service's stored settings. A secret (a password field of its page) is kept
    // in the desktop's secret store when one answers, else in the settings file like
    // any other value; reading finds it either way. Any thread may call these.
    static QString ReadSetting(const QString &url, const QString &name);
    static bool HasSetting(const QString &url, const QString &name);
    static QStringList SettingNames(const QString &url);
    static void WriteSetting(const QString &url, const QString &name, const QString &value);
    static void WriteSecretSetting(const QString &url, const QString &name, const QString &value);
    // Deletes every stored setting of the service, its secrets included.
    static void ResetSettings(const QString &url);

    // The element written out as XML with every CDATA marker removed.
    static QString CleanedXml(const XmlNode &element);

    const XmlDocument &document() const { return m_document; }

private:
    TUploadServices(XmlDocument document, const QString &sourceName);
    void buildList();
    const TServiceItem *lastItemWithUrl(const QString &url) const;
    QString requiredRootChild(const QString &name) const;

    XmlDocument m_document;
    QString m_sourceName;
    QList<TServiceItem> m_items;
    QString m_listError; // why there is no list, when there is none
};

} // namespace lumenbox
