/*
 * Tests PortalScreenshot against the portalfake program on a private dbus-daemon started for each
 * test. SetUp starts the bus, reads the address it prints and saves a red and a blue picture in
 * the test directory. startPortal then launches the fake with that address and waits for its READY
 * line, and client() opens a fresh connection to the bus. ask() makes one request and returns the
 * single finished outcome. Tests differ in the command-line options that shape the fake's answer;
 * TearDown stops the portal, then the bus, and drops the last client connection.
 */
#include "portalscreenshot.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;

namespace {

// A private session bus with the fake portal on it, as a separate process like the
// desktop's own portal.
class PortalScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        bus.setProgram(QStringLiteral("dbus-daemon"));
        // --print-address makes the daemon write its address as the first line of output; the
        // socket is placed in the test's temporary directory.
        bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address"),
                          QStringLiteral("--address=unix:tmpdir=") + dir.path()});
        bus.start();
        // If the daemon cannot be started at all, the test is skipped rather than failed.
        if (!bus.waitForStarted(10000))
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());

        red = QImage(40, 30, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        // The space in the name shows up as %20 in the fully encoded file URI that the portal
        // answers with.
        redFile = dir.filePath(QStringLiteral("shot one.png"));
        ASSERT_TRUE(red.save(redFile));
        blueFile = dir.filePath(QStringLiteral("other.png"));
        // The blue picture is what the spoofed answer points to, so loading it would show that the
        // wrong answer was taken.
        QImage blue(10, 10, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        ASSERT_TRUE(blue.save(blueFile));
        logFile = dir.filePath(QStringLiteral("portal.log"));
    }

    void TearDown() override
    {
        // The portal is stopped before the bus it is connected to.
        for (QProcess *p : {&portal, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(5000);
            }
        }
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    }

    void startPortal(QStringList arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        portal.setProcessEnvironment(env);
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The fake appends one line per request to this log, which the tests read back.
        arguments << QStringLiteral("--log") << logFile;
        portal.start(QStringLiteral(LUMENBOX_PORTAL_FAKE), arguments);
        ASSERT_TRUE(portal.waitForReadyRead(10000));
        // READY is printed only once the portal's name is owned; requesting earlier could find no
        // portal.
        ASSERT_EQ(portal.readLine().trimmed(), QByteArray("READY"));
    }

    QDBusConnection client()
    {
        // Each call uses a new name from the static counter, since connectToBus with a name
        // already in use hands back that existing connection.
        connectionName = QStringLiteral("client%1").arg(++s_connections);
        return QDBusConnection::connectToBus(address, connectionName);
    }

    // Runs one request and waits for its single outcome.
    PortalOutcome ask(bool interactive, const QString &parentWindow = QString(), int timeoutMs = 0)
    {
        PortalScreenshot screenshot(client());
        if (timeoutMs > 0)
            screenshot.setAnswerTimeout(timeoutMs);
        QSignalSpy spy(&screenshot, &PortalScreenshot::finished);
        screenshot.request(interactive, parentWindow);
        // The outcome may already have been emitted inside request(), so the spy waits only if
        // nothing has come yet.
        if (spy.isEmpty())
            spy.wait(15000);
        EXPECT_EQ(spy.size(), 1);
        if (spy.isEmpty())
            return PortalOutcome();
        // The first argument of the only finished signal.
        return spy.first().first().value<PortalOutcome>();
    }

    QString fileUri(const QString &path) const
    {
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }

    static int s_connections;
    QTemporaryDir dir;
    QProcess bus, portal;
    QString address, connectionName, redFile, blueFile, logFile;
    QImage red;
};

int PortalScreenshotTest::s_connections = 0;

TEST_F(PortalScreenshotTest, LoadsThePictureThePortalWrote)
{
    startPortal({QStringLiteral("--response"), QStringLiteral("0"), QStringLiteral("--uri"),
                 fileUri(redFile)});
    const PortalOutcome outcome = ask(true, QStringLiteral("x11:1a2b"));
    ASSERT_EQ(outcome.kind, PortalOutcome::Kind::Captured) << outcome.error.toStdString();
    EXPECT_EQ(outcome.picture.convertToFormat(QImage::Format_RGB32), red);

    const QByteArray log = test::readFile(logFile);
    // The parent window is passed through, interactive and modal are both true, and the handle
    // token starts with "lumenbox".
    EXPECT_TRUE(log.startsWith("parent=x11:1a2b interactive=true modal=true token=lumenbox"))
        << log.toStdString();
}

TEST_F(PortalScreenshotTest, TheWholeScreenAsksForNoDialog)
{
    startPortal({QStringLiteral("--response"), QStringLiteral("0"), QStringLiteral("--uri"),
                 fileUri(redFile)});
    EXPECT_EQ(ask(false).kind, PortalOutcome::Kind::Captured);
    // A whole-screen request sends interactive=false.
    EXPECT_TRUE(test::readFile(logFile).contains(" interactive=false "));
}

TEST_F(PortalScreenshotTest, FollowsAnOlderPortalsOwnRequestPath)
{
    // With --own-path the fake returns a request path other than the one the client would build,
    // and the answer comes on that path.
    startPortal({QStringLiteral("--response"), QStringLiteral("0"), QStringLiteral("--uri"),
                 fileUri(redFile), QStringLiteral("--own-path")});
    EXPECT_EQ(ask(true).kind, PortalOutcome::Kind::Captured);
}

TEST_F(PortalScreenshotTest, IgnoresAnswersFromOtherPeers)
{
    // Before the real answer, another bus connection sends a Response pointing at the blue picture
    // on the same path; the outcome must still be red.
    startPortal({QStringLiteral("--response"), QStringLiteral("0"), QStringLiteral("--uri"),
                 fileUri(redFile), QStringLiteral("--spoof"), fileUri(blueFile)});
    const PortalOutcome outcome = ask(true);
    ASSERT_EQ(outcome.kind, PortalOutcome::Kind::Captured);
    EXPECT_EQ(outcome.picture.convertToFormat(QImage::Format_RGB32), red);
}

struct AnswerCase
{
    const char *name;
    QString response;
    QString uri; // "%red", "%missing", "%text" stand for files of the test
    PortalOutcome::Kind kind;
};

class PortalAnswerTest : public PortalScreenshotTest,
                         public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(PortalAnswerTest, OnlyALocalPictureCounts)
{
    // Only response 0 with a local file URI to a readable picture would be Captured; every case
    // here is Cancelled or Failed.
    const AnswerCase &c = GetParam();
    QString uri = c.uri;
    const QString textFile = dir.filePath(QStringLiteral("notes.png"));
    test::writeFile(textFile, "this is not a picture");
    uri.replace(QStringLiteral("%red"), fileUri(redFile));
    uri.replace(QStringLiteral("%missing"), fileUri(dir.filePath(QStringLiteral("gone.png"))));
    uri.replace(QStringLiteral("%text"), fileUri(textFile));
    QStringList arguments{QStringLiteral("--response"), c.response};
    // An empty URI means no --uri option, so the answer's results carry no "uri" key.
    if (!uri.isEmpty())
        arguments << QStringLiteral("--uri") << uri;
    startPortal(arguments);
    const PortalOutcome outcome = ask(true);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_TRUE(outcome.picture.isNull());
    // Only a failure carries error text; a cancel carries none.
    EXPECT_EQ(outcome.error.isEmpty(), c.kind != PortalOutcome::Kind::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PortalAnswerTest,
    ::testing::Values(
        AnswerCase{"Cancelled", "1", "", PortalOutcome::Kind::Cancelled},
        AnswerCase{"OtherFailure", "2", "%red", PortalOutcome::Kind::Failed},
        AnswerCase{"NoUri", "0", "", PortalOutcome::Kind::Failed},
        AnswerCase{"WebAddress", "0", "http://127.0.0.1:1/shot.png", PortalOutcome::Kind::Failed},
        AnswerCase{"RemoteFile", "0", "file://otherhost/tmp/shot.png", PortalOutcome::Kind::Failed},
        AnswerCase{"RelativePath", "0", "shot.png", PortalOutcome::Kind::Failed},
        AnswerCase{"MissingFile", "0", "%missing", PortalOutcome::Kind::Failed},
        AnswerCase{"NotAPicture", "0", "%text", PortalOutcome::Kind::Failed}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST_F(PortalScreenshotTest, APortalThatNeverAnswersEndsWithAnError)
{
    startPortal({QStringLiteral("--silent")});
    // The portal never answers, so the 500 ms answer timeout alone ends the request.
    const PortalOutcome outcome = ask(true, QString(), 500);
    EXPECT_EQ(outcome.kind, PortalOutcome::Kind::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST_F(PortalScreenshotTest, NoPortalOnTheBusIsAnError)
{
    // No portal was started, so nothing owns the portal's name on the bus.
    const PortalOutcome outcome = ask(true);
    EXPECT_EQ(outcome.kind, PortalOutcome::Kind::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST_F(PortalScreenshotTest, ASecondRequestWhileOneIsOpenFails)
{
    startPortal({QStringLiteral("--silent")});
    PortalScreenshot screenshot(client());
    QSignalSpy spy(&screenshot, &PortalScreenshot::finished);
    screenshot.request(true);
    screenshot.request(true);
    // The second request fails at once, so without waiting there is exactly one outcome, and the
    // first request is still open.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().value<PortalOutcome>().kind, PortalOutcome::Kind::Failed);
    EXPECT_TRUE(screenshot.isBusy());
}

} // namespace
