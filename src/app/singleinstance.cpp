/*
 * Lets a second start of the program pass its command line to the running instance over a local
 * socket owned by the user. The running instance listens and takes connections only from the same
 * user. From each one it reads exactly one request, decodes it, sends a fixed four-byte answer and
 * emits argumentsReceived from the event loop. A new start calls handOver, which sends the encoded
 * arguments and waits in a local event loop until the first outcome decides. A request is the
 * magic bytes, a big-endian payload size and the payload built by encodeArguments.
 */
#include "singleinstance.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace lumenbox {

namespace {

constexpr char kMagic[] = {'L', 'B', 'X', '\x01'};
constexpr char kAnswer[] = {'L', 'B', 'O', 'K'};
// The magic followed by the four-byte payload size.
constexpr qsizetype kHeaderSize = 8;
// A peer that has not sent a whole request by then is cut off.
constexpr int kConnectionTimeoutMs = 5000;
// How long listen waits to learn whether a leftover socket file still has a server behind it.
constexpr int kProbeTimeoutMs = 1000;
// Marks a socket that has already been answered, so data arriving afterwards is ignored.
const char kAnsweredProperty[] = "lumenboxAnswered";

QByteArray magic()
{
    // fromRawData does not copy, and the arrays are static, so the bytes outlive every use.
    return QByteArray::fromRawData(kMagic, sizeof kMagic);
}

QByteArray answer()
{
    return QByteArray::fromRawData(kAnswer, sizeof kAnswer);
}

void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

bool takeU32(const QByteArray &data, qsizetype &pos, quint32 &value)
{
    // Fails without touching pos or value when fewer than four bytes remain.
    if (data.size() - pos < 4)
        return false;
    value = qFromBigEndian<quint32>(data.constData() + pos);
    pos += 4;
    return true;
}

// The kernel's word on who is at the other end of a local socket.
bool peerIsSameUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED gives the credentials of the process at the other end; any failure counts as a
    // different user.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// True when something accepts connections at the path.
bool somebodyAnswers(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    // connectToServer may have connected already; otherwise the probe waits up to kProbeTimeoutMs.
    const bool connected =
        probe.state() == QLocalSocket::ConnectedState || probe.waitForConnected(kProbeTimeoutMs);
    probe.abort();
    return connected;
}

} // namespace

namespace detail {

QByteArray encodeArguments(const QStringList &arguments)
{
    // For {"a"}, the payload is count 1, length 1 and the byte 'a', nine bytes, so the request is
    // the magic, the size 9 and that payload, seventeen bytes in all.
    QByteArray payload;
    appendU32(payload, quint32(arguments.size()));
    for (const QString &argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        appendU32(payload, quint32(bytes.size()));
        payload.append(bytes);
        // Checked after each argument; an over-long command line gives an empty result, which
        // handOver reads as too long, while a valid request is never empty because it starts with
        // the magic.
        if (payload.size() > kMaxRequestPayload)
            return {};
    }
    QByteArray request = magic();
    appendU32(request, quint32(payload.size()));
    request.append(payload);
    return request;
}

bool decodeArguments(const QByteArray &request, QStringList &arguments)
{
    if (request.size() < kHeaderSize || !request.startsWith(magic()))
        return false;
    qsizetype pos = 4;
    quint32 size = 0;
    // Cannot fail here, because the check above guarantees eight bytes.
    takeU32(request, pos, size);
    if (size > quint32(kMaxRequestPayload) || qsizetype(size) != request.size() - kHeaderSize)
        return false;

    quint32 count = 0;
    // Each argument needs at least its four-byte length, so a count above the remaining bytes
    // divided by four is rejected before reserve allocates for it.
    if (!takeU32(request, pos, count) || count > quint32((request.size() - pos) / 4))
        return false;
    QStringList list;
    list.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!takeU32(request, pos, length) || length > quint32(request.size() - pos))
            return false;
        // Stateless and checked for errors, so invalid UTF-8 rejects the whole request instead of
        // being replaced.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(request.constData() + pos, length));
        if (decoder.hasError())
            return false;
        list.append(std::move(text));
        pos += length;
    }
    // Any bytes after the last argument make the request invalid.
    if (pos != request.size())
        return false;
    arguments = std::move(list);
    return true;
}

} // namespace detail

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Uses the per-user runtime folder when it exists; otherwise the temporary folder, with the
    // user id in the name so users do not share a path.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/lumenbox.sock");
    return QDir::cleanPath(QDir::tempPath()) +
           QStringLiteral("/lumenbox-%1.sock").arg(qulonglong(::getuid()));
}

bool SingleInstance::handOver(const QStringList &arguments, int timeoutMs)
{
    m_errorString.clear();
    const QByteArray request = detail::encodeArguments(arguments);
    if (request.isEmpty()) {
        m_errorString = QStringLiteral("The command line is too long to hand over");
        return false;
    }

    enum class Outcome { Waiting, Confirmed, Failed };
    Outcome outcome = Outcome::Waiting;
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray reply;
    // Only the first outcome counts; later calls, such as a timeout after a failure, change
    // nothing.
    const auto finish = [&](Outcome result, const QString &error = {}) {
        if (outcome != Outcome::Waiting)
            return;
        outcome = result;
        if (result == Outcome::Failed)
            m_errorString = error;
        loop.quit();
    };
    // Reads whatever of the answer has come in; decides once it is complete.
    const auto takeReply = [&] {
        if (!socket.isOpen())
            return;
        // Never reads past the answer's length, and keeps partial pieces until all of it has
        // arrived.
        reply += socket.read(answer().size() - reply.size());
        if (reply.size() == answer().size()) {
            if (reply == answer())
                finish(Outcome::Confirmed);
            else
                finish(Outcome::Failed, QStringLiteral("The running instance sent a bad answer"));
        }
    };

    connect(&socket, &QLocalSocket::connected, &loop, [&] {
        // The credentials are checked before the request is written, so arguments go only to a
        // server run by the same user.
        if (!peerIsSameUser(socket.socketDescriptor())) {
            finish(Outcome::Failed, QStringLiteral("%1 belongs to another user").arg(m_socketPath));
            return;
        }
        socket.write(request);
    });
    connect(&socket, &QLocalSocket::readyRead, &loop, takeReply);
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
        // The server disconnects right after answering, which can raise an error; reading first
        // lets an answer that has already arrived confirm before the error fails the hand-over.
        takeReply();
        finish(Outcome::Failed, socket.errorString());
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        finish(Outcome::Failed, QStringLiteral("The running instance did not answer in time"));
    });
    timer.start(timeoutMs);

    socket.connectToServer(m_socketPath);
    // The connection may fail inside connectToServer, and a quit before exec would not end the
    // loop, so exec is skipped once an outcome exists.
    if (outcome == Outcome::Waiting)
        loop.exec();
    socket.abort();
    return outcome == Outcome::Confirmed;
}

bool SingleInstance::listen()
{
    m_errorString.clear();
    if (isListening())
        return true;

    const QFileInfo existing(m_socketPath);
    // isSymLink also catches a link whose target is gone, which exists() reports as missing.
    if (existing.exists() || existing.isSymLink()) {
        if (somebodyAnswers(m_socketPath)) {
            m_errorString = QStringLiteral("Another instance is listening on %1").arg(m_socketPath);
            return false;
        }
        // Left behind by an instance that ended without cleaning up.
        if ((existing.isDir() && !existing.isSymLink()) || !QFile::remove(m_socketPath)) {
            m_errorString = QStringLiteral("Cannot remove %1").arg(m_socketPath);
            return false;
        }
    }

    auto server = new QLocalServer(this);
    // Limits the socket file to the user; peer credentials are checked again for each connection.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        m_errorString = server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::close()
{
    delete m_server; // closing removes the socket file
    m_server = nullptr;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::acceptConnections()
{
    // Takes every pending connection, since one newConnection signal can cover several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            dropConnection(socket);
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so the timer is dropped with a socket that was
        // deleted earlier.
        QTimer::singleShot(kConnectionTimeoutMs, socket,
                           [this, socket] { dropConnection(socket); });
        // Data that arrived before readyRead was connected would otherwise wait for a further
        // signal that may never come.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

// Never waits: reads what has arrived and returns until the request is complete.
void SingleInstance::readRequest(QLocalSocket *socket)
{
    if (socket->property(kAnsweredProperty).toBool())
        return;
    // Peeks, so nothing is consumed until the whole request is there.
    const QByteArray head = socket->peek(kHeaderSize);
    // Compares only as much of the magic as has arrived, so a wrong first byte is dropped at once
    // instead of waiting for eight.
    if (!head.startsWith(magic().left(head.size()))) {
        dropConnection(socket);
        return;
    }
    if (head.size() < kHeaderSize)
        return;
    const quint32 size = qFromBigEndian<quint32>(head.constData() + 4);
    // Rejected before the body is awaited, so a peer cannot make the instance buffer more than the
    // limit.
    if (size > quint32(detail::kMaxRequestPayload)) {
        dropConnection(socket);
        return;
    }
    const qsizetype total = kHeaderSize + qsizetype(size);
    if (socket->bytesAvailable() < total)
        return;
    QStringList arguments;
    // Exactly one request per connection: any bytes after it reject the connection.
    if (socket->bytesAvailable() > total ||
        !detail::decodeArguments(socket->read(total), arguments)) {
        dropConnection(socket);
        return;
    }

    // Set before writing, so later readyRead signals on this socket do nothing.
    socket->setProperty(kAnsweredProperty, true);
    socket->write(answer());
    socket->disconnectFromServer();
    // Delivered from the event loop, away from this socket's handlers: a receiver may
    // open a modal dialog while the sender already has its answer.
    QMetaObject::invokeMethod(
        this, [this, arguments] { Q_EMIT argumentsReceived(arguments); }, Qt::QueuedConnection);
}

void SingleInstance::dropConnection(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

QStringList AbsoluteArguments(const QStringList &arguments, const QString &workingFolder)
{
    QStringList result;
    result.reserve(arguments.size());
    const QDir base(workingFolder);
    bool captureKind = false; // the word after "--capture" names a kind, not a file
    for (const QString &argument : arguments) {
        const bool option = argument == QLatin1String("/upload") || argument == QLatin1String("-u")
                            || argument == QLatin1String("--capture")
                            || argument == QLatin1String("--upload");
        // Empty, option and absolute arguments pass unchanged; others are resolved against
        // workingFolder and cleaned, so "../b.png" from "/home/u/pics" becomes "/home/u/b.png".
        if (argument.isEmpty() || option || captureKind || QDir::isAbsolutePath(argument))
            result.append(argument);
        else
            result.append(QDir::cleanPath(base.absoluteFilePath(argument)));
        // Set from the current word, so only the single word right after "--capture" is exempt.
        captureKind = argument == QLatin1String("--capture");
    }
    return result;
}

} // namespace lumenbox
