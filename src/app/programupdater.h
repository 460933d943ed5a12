#pragma once

#include "programupdate.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QSaveFile;

namespace lumenbox {

// The program-update component: fetches the information file, compares its version
// with the program's by number, and downloads the archive as "lumenbox.zip.uTMP" into
// the program folder. The archive reaches that name only whole and with the SHA-256
// the information file gives; installing it is the window's `OnUpgradeEnd`.
// Everything is reported on the thread that owns the updater.
class ProgramUpdater : public QObject
{
    Q_OBJECT
public:
    enum class CheckResult {
        Newer,   // the server offers a newer version: see info()
        Current, // the same or an older version
        Failed,  // see the message
    };
    Q_ENUM(CheckResult)

    // A transfer that sends nothing for this long has stalled and fails.
    static constexpr int kStallTimeoutMs = 60'000;

    explicit ProgramUpdater(QObject *parent = nullptr);
    ~ProgramUpdater() override;

    void setInfoFileUrl(const QUrl &url) { m_infoUrl = url; }
    QUrl infoFileUrl() const { return m_infoUrl; }
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    QString currentVersion() const { return m_currentVersion; }
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString programFolder() const { return m_programFolder; }

    // The information of the last check that found a newer version.
    const ProgramUpdateInfo &info() const { return m_info; }

    // Fetches the information file; `checked` follows once.
    void check();
    // Downloads the archive of info(); `downloaded` or `failed` follows once.
    void download();
    // Stops a check or download at once; nothing more is reported for it and no part
    // of the archive is left behind.
    void cancel();
    bool busy() const { return m_reply != nullptr; }

Q_SIGNALS:
    void checked(lumenbox::ProgramUpdater::CheckResult result, const QString &message);
    void progress(qint64 received, qint64 total);
    void downloaded();
    void failed(const QString &message);

private:
    QNetworkReply *get(const QUrl &url);
    void infoFinished();
    void archiveData();
    void archiveFinished();
    void dropReply();

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_infoBytes;
    std::unique_ptr<QSaveFile> m_archive;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_received = 0;
    QString m_error;
    QUrl m_infoUrl;
    QString m_currentVersion;
    QString m_programFolder;
    ProgramUpdateInfo m_info;
};

} // namespace lumenbox
