#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumenbox {

// One HTTP client per upload worker, on libcurl. Each client has its own transfer
// thread and keeps its connections alive between requests; cookies are shared by
// every client of the process. Progress and completion are delivered on the thread
// that owns the client (the main thread), never from the transfer thread directly.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Success,        // status 200 or 206 and the whole body
        ConnectionLost, // status 200 or 206 but the body broke off
        Unreachable,    // no connection or no status at all
        HttpError,      // any other status
        TooLarge,       // the answer exceeded kMaxResponse
        TlsFailure,     // the secure connection could not be made
        TimedOut,       // the request did not complete within its time limit
    };
    struct Request
    {
        QByteArray url; // as formed by NormalizeUrl
        QString referer;
        bool post = false;
        QByteArray contentType;
        QByteArray body;
        // The whole request, redirects included, is stopped after this long; 0: never.
        int timeoutSeconds = 0;
        // Only secure connections, redirects included.
        bool httpsOnly = false;
    };
    struct Result
    {
        Outcome outcome = Outcome::Unreachable;
        int status = 0;
        QByteArray body;
        QString detail; // the transfer library's explanation, for TLS failures
    };

    static constexpr qint64 kMaxResponse = 32ll << 20;
    static constexpr qint64 kProgressPiece = 4096;

    explicit HttpClient(const QString &userAgent, QObject *parent = nullptr);
    ~HttpClient() override;

    // Starts a request; `finished` follows once (unless aborted). One at a time.
    void send(const Request &request);
    // Stops the transfer at once and closes its connection; nothing is reported for it.
    void abort();
    bool busy() const;

    // The browser identities a worker draws its agent text from.
    static const QStringList &AgentTexts();
    static QString RandomAgentText();
    // Puts "http://" in front when there is no "://", then writes the path and the
    // query out again from their decoded form, escaping space, "#", "%", "*", "+",
    // "<", ">", control characters and bytes from 0x80 as %XX.
    static QByteArray NormalizeUrl(const QString &url);

Q_SIGNALS:
    void progress(qint64 total, qint64 sent);
    // The answer's expected size (0 while unknown) and the bytes received so far.
    void downloadProgress(qint64 total, qint64 received);
    void finished(const lumenbox::HttpClient::Result &result);

private:
    struct Transfer;
    std::shared_ptr<Transfer> m_transfer;
    bool m_busy = false;
    quint64 m_issued = 0;
    quint64 m_abortedUpTo = 0;
};

} // namespace lumenbox
