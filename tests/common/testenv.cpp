/*
 * TestHome saves four environment variables, creates config, data and program folders in its
 * temporary directory and points the variables there, then puts the saved values back when
 * destroyed. writeFile and readFile move whole files between disk and byte arrays.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lumenbox::test {

namespace {
const char *const kVariables[4] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LUMENBOX_HOME"};
}

// The values are saved before any change, so the destructor can restore them.
TestHome::TestHome()
{
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    const QString base = m_dir.path();
    QDir().mkpath(base + QStringLiteral("/config"));
    QDir().mkpath(base + QStringLiteral("/data"));
    QDir().mkpath(programFolder());
    qputenv("HOME", QFile::encodeName(base));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
    qputenv("LUMENBOX_HOME", QFile::encodeName(programFolder()));
}

// A variable that was unset comes back set to an empty value, because qgetenv gives the same empty
// array for both.
TestHome::~TestHome()
{
    for (int i = 0; i < 4; ++i)
        qputenv(kVariables[i], m_saved[i]);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_ here returns only from writeFile, not from the calling test, but the failure is
    // still recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace lumenbox::test
