#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace lumenbox {

// One running instance per user. The first start listens on a local socket; a second
// start hands its arguments over that socket and ends. Only peers of the same user are
// talked to, in either direction.
//
// Wire format (all integers big-endian):
//   request  "LBX" 0x01 | u32 payload size | payload
//   payload  u32 count | count x (u32 size | UTF-8 bytes)
//   answer   "LBOK" once the request was understood
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/lumenbox.sock, else QDir::tempPath()/lumenbox-<uid>.sock.
    static QString defaultSocketPath();

    QString socketPath() const { return m_socketPath; }

    // Second start: gives the arguments to the running instance and waits for its answer
    // (running a local event loop, so it also works beside a listener on this thread).
    // True when the running instance confirmed them.
    bool handOver(const QStringList &arguments, int timeoutMs = 5000);

    // First start: listens on a socket only this user can reach. A socket left behind by
    // a crashed instance (or any other file there that nobody answers on) is removed
    // first. False when another instance answers or the socket cannot be made.
    bool listen();
    bool isListening() const;
    // Stops listening and removes the socket, so a new start becomes the running one.
    void close();

    QString errorString() const { return m_errorString; }

Q_SIGNALS:
    // Posted to this object's thread once the sender has its confirmation.
    void argumentsReceived(const QStringList &arguments);

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);
    void dropConnection(QLocalSocket *socket);

    QString m_socketPath;
    QString m_errorString;
    QLocalServer *m_server = nullptr;
};

// Relative paths in a second start's arguments are made absolute against that start's
// working folder before they travel; "/upload", "-u", "--upload" and "--capture" with
// its kind stay as they are, and so do absolute paths and empty arguments.
QStringList AbsoluteArguments(const QStringList &arguments, const QString &workingFolder);

namespace detail {

// Request framing, shared with the tests.
inline constexpr qsizetype kMaxRequestPayload = 1024 * 1024;
QByteArray encodeArguments(const QStringList &arguments);
// The arguments of a complete request; false on a bad magic, size or list.
bool decodeArguments(const QByteArray &request, QStringList &arguments);

} // namespace detail

} // namespace lumenbox
