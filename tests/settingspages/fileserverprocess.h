#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumenbox::test {

// tests/fixtures/fileserver/fileserver.py in a child process: serves the files put
// into root(), logs every request and connection.
class FileServerProcess
{
public:
    FileServerProcess();
    ~FileServerProcess();

    bool isRunning() const { return !m_baseUrl.isEmpty(); }
    QString baseUrl() const { return m_baseUrl; }
    QString root() const { return m_dir.path() + QStringLiteral("/root"); }
    void put(const QString &path, const QByteArray &bytes) const;
    // The logged lines: "GET /path" per request, "CONNECT" per connection.
    QStringList log() const;
    int requestsFor(const QString &path) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
};

} // namespace lumenbox::test
