#pragma once

#include "testenv.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace lumenbox::test {

// Programs of the desktop (xdg-email, xdg-open) replaced by scripts that record
// their arguments, first on PATH for as long as this lives. Each run writes its
// arguments, one after another and each ended by a NUL byte, to "<name>.args";
// FAKE_EXIT sets the exit code, FAKE_SLEEP a wait before exiting (then "<name>.done"
// appears).
class FakePrograms
{
public:
    explicit FakePrograms(const QStringList &names)
        : m_path(qgetenv("PATH"))
    {
        for (const QString &name : names) {
            const QString script = m_dir.filePath(name);
            const QString log = m_dir.filePath(name + QStringLiteral(".args"));
            writeFile(script,
                      QStringLiteral("#!/bin/sh\n"
                                     ": > '%1.tmp'\n"
                                     "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '%1.tmp'; done\n"
                                     "mv '%1.tmp' '%1'\n"
                                     "if [ -n \"$FAKE_SLEEP\" ]; then sleep \"$FAKE_SLEEP\"; "
                                     "touch '%2.done'; fi\n"
                                     "exit ${FAKE_EXIT:-0}\n")
                          .arg(log, m_dir.filePath(name))
                          .toUtf8());
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_path);
    }
    ~FakePrograms()
    {
        qputenv("PATH", m_path);
        qunsetenv("FAKE_EXIT");
        qunsetenv("FAKE_SLEEP");
    }
    QString path(const QString &file) const { return m_dir.filePath(file); }
    bool ran(const QString &name) const { return QFile::exists(path(name + ".args")); }
    // The arguments of the last run; empty when it did not run.
    QStringList arguments(const QString &name) const
    {
        QFile file(path(name + ".args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList list;
        for (const QByteArray &part : file.readAll().split('\0'))
            list << QString::fromUtf8(part);
        list.removeLast(); // after the last NUL
        return list;
    }
    void forget(const QString &name) const { QFile::remove(path(name + ".args")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

} // namespace lumenbox::test
