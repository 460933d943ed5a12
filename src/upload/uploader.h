#pragma once

#include "fileentry.h"
#include "httpclient.h"
#include "scriptrunner.h"
#include "uploadservices.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace lumenbox {

// Uploads one image to its service by running the service's upload script. It is
// created, wired and started by its owner; exactly one of OnError and OnDone ends
// every run, all events arrive on the thread that made the worker, and the worker
// deletes itself afterwards.
class TUploader : public QObject
{
    Q_OBJECT
public:
    // Takes the catalogue of the services file (or a plain services document) that
    // this thread's workers share, read again only when the file changed; throws
    // lumenbox::Error when the file cannot be read. The program waits 1000 ms
    // before the first command; tests and benchmarks may pass another delay.
    explicit TUploader(const QString &servicesFile = QString(), int startDelayMs = 1000,
                       QObject *parent = nullptr);
    ~TUploader() override;

    void SetFileEntry(TFileEntry *entry);
    // Service settings that stand in for the stored ones for this run only.
    void SetSettingOverrides(const QMap<QString, QString> &settings);
    void start();

    QString GetParsedParam(const QString &name) const;
    QString ServiceUrl() const { return m_serviceUrl; }
    QString AgentText() const { return m_agent; }
    // Stops the transfer at once and fails the run with "Aborted by user.".
    void Abort();

Q_SIGNALS:
    void OnStatusChange(lumenbox::TUploader *sender, const QString &text);
    void OnProgress(lumenbox::TUploader *sender, qint64 total, qint64 done);
    void OnError(lumenbox::TUploader *sender, const QString &message);
    void OnDone(lumenbox::TUploader *sender);

private:
    void runCommands();
    void handleActions(const QList<ScriptRunner::Action> &actions);
    void sendRequest(const UploadRequest &request);
    void clientFinished(const HttpClient::Result &result);
    void fail(const QString &message);
    // Fails an answer with an HTTP error status, with the host's error text when the
    // script's error pattern finds it in the answer.
    void failWithHostText(int status, const QByteArray &body);
    void succeed();
    ScriptRunner::SettingReader settingReader() const;
    QStringList secrets() const;
    QString redacted(QString text) const;
    void writeErrorFile(const QByteArray &body) const;

    // Shared with the other workers of the run; kept alive for this run's script.
    std::shared_ptr<const TUploadServices> m_services;
    int m_startDelay;
    QString m_agent;
    HttpClient *m_client = nullptr;
    TFileEntry *m_entry = nullptr;
    QMap<QString, QString> m_overrides;
    QString m_serviceUrl;
    QString m_path;
    std::shared_ptr<ScriptRunner> m_runner;
    QStringList m_passwordFields;
    QMap<QString, QString> m_pageDefaults;
    bool m_started = false;
    bool m_stopped = false;
    // Set when a background body build is no longer wanted.
    std::shared_ptr<std::atomic<bool>> m_buildCancelled;
};

} // namespace lumenbox
