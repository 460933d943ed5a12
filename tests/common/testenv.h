#pragma once

#include <QString>
#include <QTemporaryDir>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumenbox::test {

// A private home for a test run: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
// LUMENBOX_HOME point into a fresh temporary folder for as long as it lives.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString programFolder() const { return m_dir.path() + QStringLiteral("/program/"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

// Writes `bytes` to `path`, creating folders; fails the calling test on error.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace lumenbox::test
