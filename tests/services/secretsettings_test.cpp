#include "fileutils.h"
#include "secretstore.h"
#include "settingsstore.h"
#include "testenv.h"
#include "uploadservices.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include <sys/prctl.h>

#include <csignal>

using namespace lumenbox;

namespace {

const QString kService = QStringLiteral("https://host.example/a");
const QString kSecret = QStringLiteral("s3cr3t-Pa55word");

// A D-Bus session with GNOME Keyring's Secret Service in it, unlocked; the process
// environment points at it. It lasts as long as the test process: a client of the
// session bus ends its process when the bus goes away (GDBus does), so the bus and
// the keyring end with the test process instead, through the parent-death signal.
class SecretServiceSession
{
public:
    SecretServiceSession()
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/run"));
        QFile::setPermissions(m_dir.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path() + QStringLiteral("/run")));
        for (QProcess *p : {&m_bus, &m_keyring})
            p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForReadyRead(10000))
            return;
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(10000))
            return;
        m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(10000);
        m_keyring.closeWriteChannel();
        // Ready once a peer can store and read an entry.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (secretTool({QStringLiteral("store"), QStringLiteral("--label=probe"),
                            QStringLiteral("probe"), QStringLiteral("1")},
                           "probe")
                    .exitCode == 0) {
                m_ready = true;
                return;
            }
            QThread::msleep(200);
        }
    }

    // Kept until the process ends (see above); reachable, so no leak.
    static SecretServiceSession &instance()
    {
        static auto *session = new SecretServiceSession;
        s_started = true;
        return *session;
    }
    static bool started() { return s_started; }

    bool ready() const { return m_ready; }

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
    };
    // secret-tool, the Secret Service's own command-line client.
    static Run secretTool(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), arguments);
        if (!tool.waitForStarted(10000))
            return {};
        tool.write(input);
        tool.waitForBytesWritten(10000);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(20000))
            return {};
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                tool.readAllStandardOutput()};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    bool m_ready = false;
    static inline bool s_started = false;
};

// Every file below `folder` that holds `text`.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                   QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (info.isDir())
            found += filesHolding(info.filePath(), text);
        else if (test::readFile(info.filePath()).contains(text))
            found.append(info.filePath());
    }
    return found;
}

QString homeFolder()
{
    return qEnvironmentVariable("HOME");
}

} // namespace

TEST(SecretSettings, KeptInTheSecretServiceWhenOneAnswers)
{
    const SecretServiceSession &session = SecretServiceSession::instance();
    ASSERT_TRUE(session.ready()) << "no Secret Service could be started (gnome-keyring, "
                                    "dbus-daemon and secret-tool are needed)";
    TUploadServices::WriteSetting(kService, QStringLiteral("user"), QStringLiteral("alice"));
    TUploadServices::WriteSecretSetting(kService, QStringLiteral("pass"), kSecret);

    EXPECT_EQ(TUploadServices::ReadSetting(kService, QStringLiteral("pass")), kSecret);
    EXPECT_TRUE(TUploadServices::HasSetting(kService, QStringLiteral("pass")));
    EXPECT_EQ(TUploadServices::SettingNames(kService).size(), 2);
    // Read from a worker thread too, as an upload's script reads its settings.
    QString fromWorker;
    std::thread([&] {
        fromWorker = TUploadServices::ReadSetting(kService, QStringLiteral("pass"));
    }).join();
    EXPECT_EQ(fromWorker, kSecret);
    // The store's own client finds it under the program's name.
    const auto lookup = SecretServiceSession::secretTool(
        {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Lumenbox")});
    EXPECT_EQ(lookup.exitCode, 0);
    EXPECT_EQ(lookup.out, kSecret.toUtf8());
    // Not in the settings file, nor anywhere else we write.
    EXPECT_EQ(filesHolding(QFileInfo(SettingsStore::filePath()).absolutePath(), kSecret.toUtf8()),
              QStringList());
    EXPECT_EQ(filesHolding(ProgramFolder(), kSecret.toUtf8()), QStringList());

    // A new save replaces it; a reset deletes it from the store.
    TUploadServices::WriteSecretSetting(kService, QStringLiteral("pass"),
                                        QStringLiteral("other-pass"));
    EXPECT_EQ(TUploadServices::ReadSetting(kService, QStringLiteral("pass")),
              QStringLiteral("other-pass"));
    TUploadServices::ResetSettings(kService);
    EXPECT_EQ(TUploadServices::ReadSetting(kService, QStringLiteral("pass")), QString());
    EXPECT_FALSE(TUploadServices::HasSetting(kService, QStringLiteral("pass")));
    EXPECT_NE(SecretServiceSession::secretTool(
                  {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Lumenbox")})
                  .out,
              QByteArray("other-pass"));
}

TEST(SecretSettings, FallBackToThePrivateSettingsFileWhenNoStoreAnswers)
{
    // ctest runs every test in a process of its own; in one process with the test
    // above, the store it started still answers.
    if (SecretServiceSession::started())
        GTEST_SKIP() << "a Secret Service runs in this process";
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(homeFolder() + QStringLiteral("/no-runtime")));
    EXPECT_FALSE(SecretStore::write(QStringLiteral("probe"), QStringLiteral("x")));
    TUploadServices::WriteSecretSetting(kService, QStringLiteral("pass"), kSecret);
    EXPECT_EQ(TUploadServices::ReadSetting(kService, QStringLiteral("pass")), kSecret);
    EXPECT_TRUE(TUploadServices::HasSetting(kService, QStringLiteral("pass")));
    const QString file = SettingsStore::filePath();
    EXPECT_EQ(filesHolding(QFileInfo(file).absolutePath(), kSecret.toUtf8()), QStringList{file});
    EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    TUploadServices::ResetSettings(kService);
    EXPECT_EQ(filesHolding(QFileInfo(file).absolutePath(), kSecret.toUtf8()), QStringList());
}
