/*
 * Runs the Python file server fixture as a child process in a private temporary directory. The
 * constructor waits for its READY line to learn the base URL, put writes files under root() for it
 * to serve, and log and requestsFor read its request log back for tests.
 */
#include "fileserverprocess.h"

#include "testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace lumenbox::test {

FileServerProcess::FileServerProcess()
{
    QDir().mkpath(root());
    // Only stderr is forwarded, which leaves stdout readable for the READY line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral(LUMENBOX_SOURCE_DIR "/tests/fixtures/fileserver/fileserver.py"),
                     QStringLiteral("--root"), root(), QStringLiteral("--log"),
                     m_dir.path() + QStringLiteral("/log")});
    QDeadlineTimer deadline(15000);
    QByteArray line;
    // Reads until a full line arrives, the 15 second deadline passes, or the process stops
    // running. Each wait is at least 1 ms.
    while (!deadline.hasExpired() && !line.endsWith('\n')) {
        if (m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            line += m_process.readAll();
        else if (m_process.state() != QProcess::Running)
            break;
    }
    // Without a READY line, m_baseUrl stays empty and isRunning reports false.
    if (line.startsWith("READY "))
        m_baseUrl = QString::fromLatin1(line.mid(6).trimmed());
}

FileServerProcess::~FileServerProcess()
{
    m_process.terminate();
    // Asks the process to stop, then kills it if it has not finished within five seconds.
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void FileServerProcess::put(const QString &path, const QByteArray &bytes) const
{
    writeFile(root() + QLatin1Char('/') + path, bytes);
}

QStringList FileServerProcess::log() const
{
    return QString::fromUtf8(readFile(m_dir.path() + QStringLiteral("/log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int FileServerProcess::requestsFor(const QString &path) const
{
    // Counts whole log lines only, so the path must match the complete GET line.
    return int(log().count(QStringLiteral("GET ") + path));
}

} // namespace lumenbox::test
