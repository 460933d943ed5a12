#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

namespace lumenbox::test {

// One part of a multipart body as the image host parsed it.
struct RecordedPart
{
    QString name;
    QString fileName; // empty when the part has no file name
    bool hasFileName = false;
    QString contentType;
    QList<QPair<QString, QString>> headers;
    qint64 size = 0;
    QString value; // the text of a part without a file name
};

// One request from the image host's log.
struct RecordedRequest
{
    QString method;
    QString target;                               // as on the request line
    QString path;                                 // percent-decoded
    QByteArray query;                             // raw, as sent
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, duplicates kept
    QByteArray body;
    QString contentType; // the media type, without parameters
    QString formKind;    // "urlencoded", "multipart" or empty
    QString boundary;
    QList<RecordedPart> parts;
    QString formError;
    int status = 0; // 0: the host sent no answer
    int connection = 0;
    double time = 0; // seconds since the epoch, when the body had been read

    // The value of the first header of that name (any letter case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
};

// The local image host (tests/fixtures/imagehost/imagehost.py) in a child process,
// with its control API. The control requests are plain blocking libcurl calls, so
// the code under test is not used to observe itself.
class ImageHostProcess
{
public:
    // Starts the host and waits for its READY line; see isRunning() and error().
    ImageHostProcess();
    // Stops the host (SIGTERM, then SIGKILL when it does not end).
    ~ImageHostProcess();

    bool isRunning() const { return !m_baseUrl.isEmpty(); }
    QString error() const { return m_error; }
    // "http://127.0.0.1:PORT"
    QString baseUrl() const { return m_baseUrl; }
    QString url(const QString &pathAndQuery) const { return m_baseUrl + pathAndQuery; }

    // Every recorded request since the last reset, oldest first. Fails the calling
    // test (and returns nothing) when the log cannot be read.
    QList<RecordedRequest> requests() const;
    // Clears the log, the login sessions and the host configuration.
    void reset() const;

    // A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
    static int closedPort();

private:
    QByteArray control(const QByteArray &method, const QString &path) const;

    QProcess m_process;
    QString m_baseUrl;
    QString m_error;
};

} // namespace lumenbox::test
