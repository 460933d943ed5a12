/*
 * Exercises ProgramUpdater and the window-level ProgramUpdateCheck against a local HTTP host
 * started by ImageHostProcess. served() turns any bytes into a URL on that host. zipBytes() builds
 * archives, and info() writes the key=value information file naming version, archive, checksum and
 * optional size or page. A test points the updater at that file, runs check(), then download(),
 * and finally FinishUpgrade on a temporary program folder. Signals are watched with QSignalSpy,
 * and each wait is bounded by kWaitMs. ProgramUpdateCheckTest adds a polling timer that answers
 * the next modal message box, so the question-asking flow runs unattended.
 */
#include "imagehostprocess.h"
#include "programupdate.h"
#include "programupdatecheck.h"
#include "programupdater.h"
#include "testenv.h"
#include "ziptestfile.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using lumenbox::test::ImageHostProcess;
using lumenbox::test::ZipTestEntry;

namespace {

// The whole check and download of a small archive on the loopback host.
constexpr int kWaitMs = 20'000;

// toHex() gives lowercase hex, the form written on the sha256 line of the information file.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

class ProgramUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every URL is built on this host, so nothing can run while it is down; the host's error
        // text explains why.
        ASSERT_TRUE(m_host.isRunning()) << m_host.error().toStdString();
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash lets file names be appended directly, e.g. m_program + "lumenbox".
        m_program = m_dir.filePath(QStringLiteral("program/"));
        test::writeFile(m_program + QStringLiteral("lumenbox"), "old program");
        // Each check compares the offered version against 1.4.0.0.
        m_updater.setCurrentVersion(QStringLiteral("1.4.0.0"));
        m_updater.setProgramFolder(m_program);
    }

    // An address on the host that answers with exactly these bytes.
    QUrl served(const QByteArray &bytes, const QByteArray &type) const
    {
        // The body is percent-encoded, so binary zip bytes survive the query string; the host
        // answers with those bytes as the given content type.
        return QUrl(m_host.url(
            QStringLiteral("/page?type=%1&body=%2")
                .arg(QString::fromLatin1(type), QString::fromLatin1(bytes.toPercentEncoding()))));
    }

    QByteArray zipBytes(const QList<ZipTestEntry> &entries) const
    {
        // The same file is overwritten by each call, so its bytes are read back at once.
        const QString path = m_dir.filePath(QStringLiteral("made.zip"));
        test::writeZip(path, entries);
        return test::readFile(path);
    }

    // Points the updater at an information file and runs the check.
    ProgramUpdater::CheckResult check(const QByteArray &infoText, QString *message = nullptr)
    {
        m_updater.setInfoFileUrl(served(infoText, "text/plain"));
        // The spy exists before check() is called, so an emission during the call is not lost.
        QSignalSpy spy(&m_updater, &ProgramUpdater::checked);
        m_updater.check();
        EXPECT_TRUE(spy.wait(kWaitMs));
        // When the wait timed out, the failure is already recorded and Failed is returned so the
        // caller's comparison fails too.
        if (spy.isEmpty())
            return ProgramUpdater::CheckResult::Failed;
        // checked carries the result first and the message second.
        if (message)
            *message = spy.at(0).at(1).toString();
        return spy.at(0).at(0).value<ProgramUpdater::CheckResult>();
    }

    QByteArray info(const QString &version, const QUrl &archive, const QByteArray &sha,
                    const QByteArray &extra = {}) const
    {
        // E.g. info("1.10", url, sha, "size=42") gives
        // "version=1.10\narchive=<url>\nsha256=<sha>\nsize=42".
        return "version=" + version.toLatin1() + "\narchive=" + archive.toEncoded() +
               "\nsha256=" + sha + "\n" + extra;
    }

    // Downloads the archive of the last check; the failure message, empty on success.
    QString download()
    {
        QSignalSpy done(&m_updater, &ProgramUpdater::downloaded);
        QSignalSpy failed(&m_updater, &ProgramUpdater::failed);
        m_updater.download();
        // Whichever of the two signals comes first ends the wait; a failure's first argument is
        // its message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty() || !failed.isEmpty(); }, kWaitMs));
        return failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
    }

    QStringList programFiles() const
    {
        // Hidden files are listed too, so a leftover partial download would show up; names are
        // sorted for comparison.
        return QDir(m_program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }

    // Members are destroyed in reverse order, so the updater goes before the temporary folder and
    // the host it talks to.
    ImageHostProcess m_host;
    QTemporaryDir m_dir;
    QString m_program;
    ProgramUpdater m_updater;
};

} // namespace

TEST_F(ProgramUpdaterTest, NewerVersionIsDownloadedCheckedAndInstalled)
{
    // 0100755 marks a regular file with mode rwxr-xr-x.
    const QByteArray archive =
        zipBytes({{"lumenbox", "new program", 0100755}, {"data/templates/t/index.xsl", "page"}});
    ASSERT_EQ(check(info(QStringLiteral("1.10"), served(archive, "application/zip"),
                         sha256Hex(archive), "size=" + QByteArray::number(archive.size()))),
              ProgramUpdater::CheckResult::Newer);
    EXPECT_EQ(m_updater.info().version, QStringLiteral("1.10"));

    QSignalSpy progress(&m_updater, &ProgramUpdater::progress);
    ASSERT_EQ(download(), QString());
    ASSERT_FALSE(progress.isEmpty());
    // The last progress report carries the full archive size.
    EXPECT_EQ(progress.last().at(0).toLongLong(), archive.size());
    EXPECT_EQ(test::readFile(m_program + QLatin1String(kUpdateArchiveName)), archive);

    // What the window's OnUpgradeEnd does with it.
    EXPECT_EQ(FinishUpgrade(m_program), QString());
    // After installing, the archive itself is gone and only the unpacked entries remain.
    EXPECT_EQ(programFiles(), (QStringList{"data", "lumenbox"}));
    EXPECT_EQ(test::readFile(m_program + QStringLiteral("lumenbox")), "new program");
    EXPECT_EQ(test::readFile(m_program + QStringLiteral("data/templates/t/index.xsl")), "page");
}

TEST_F(ProgramUpdaterTest, SameOrOlderVersionIsCurrent)
{
    const QUrl archive = served("x", "application/zip");
    for (const char *version : {"1.4", "1.4.0.0", "1.3.99", "0.9"}) {
        EXPECT_EQ(check(info(QString::fromLatin1(version), archive, sha256Hex("x"))),
                  ProgramUpdater::CheckResult::Current)
            << version;
    }
    // One request per check, each for the information file.
    EXPECT_EQ(m_host.requests().size(), 4); // the archive was never asked for
}

TEST_F(ProgramUpdaterTest, BadInformationOrUnreachableServerFailTheCheck)
{
    QString message;
    // The first line of an HTML page has no "=", so parsing stops with a message about a line
    // without a key.
    EXPECT_EQ(check("<html>moved</html>", &message), ProgramUpdater::CheckResult::Failed);
    EXPECT_TRUE(message.contains(QStringLiteral("line without a key"))) << message.toStdString();

    // A 404 status and a body of about a megabyte both fail the check with a non-empty message.
    for (const QString &path : {QStringLiteral("/status/404"), QStringLiteral("/huge?mb=1")}) {
        m_updater.setInfoFileUrl(QUrl(m_host.url(path)));
        QSignalSpy spy(&m_updater, &ProgramUpdater::checked);
        m_updater.check();
        ASSERT_TRUE(spy.wait(kWaitMs)) << path.toStdString();
        EXPECT_EQ(spy.at(0).at(0).value<ProgramUpdater::CheckResult>(),
                  ProgramUpdater::CheckResult::Failed);
        EXPECT_FALSE(spy.at(0).at(1).toString().isEmpty());
    }
}

TEST_F(ProgramUpdaterTest, ArchiveThatIsNotTheAnnouncedOneLeavesNothing)
{
    const QByteArray archive = zipBytes({{"lumenbox", "new program"}});
    struct Case
    {
        const char *what;
        QByteArray sha;
        QByteArray extra;
        QString expected;
    };
    // Each case keeps the real archive but announces a mismatch. E.g. "size=10" for a larger
    // archive is caught as too large, and one byte more than the real size is reported with both
    // numbers.
    const Case cases[] = {
        {"bad checksum",
         sha256Hex("something else"),
         {},
         QStringLiteral("The downloaded update does not match its SHA-256 checksum; it was "
                        "deleted.")},
        {"longer than announced", sha256Hex(archive), "size=10",
         QStringLiteral("The update archive is larger than the 10 bytes it should have.")},
        {"shorter than announced", sha256Hex(archive),
         "size=" + QByteArray::number(archive.size() + 1),
         QStringLiteral("The update archive is %1 bytes instead of %2.")
             .arg(archive.size())
             .arg(archive.size() + 1)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(
            check(info(QStringLiteral("2"), served(archive, "application/zip"), c.sha, c.extra)),
            ProgramUpdater::CheckResult::Newer);
        EXPECT_EQ(download(), c.expected) << c.what;
        // After every failed download, only the old program remains; the downloaded archive has
        // been removed.
        EXPECT_EQ(programFiles(), QStringList{"lumenbox"}) << c.what;
    }
}

TEST_F(ProgramUpdaterTest, HostileArchiveIsDownloadedButNeverInstalled)
{
    // The entry "../outside" would land one level above the program folder.
    const QByteArray archive = zipBytes({{"lumenbox", "new"}, {"../outside", "x"}});
    ASSERT_EQ(
        check(info(QStringLiteral("2"), served(archive, "application/zip"), sha256Hex(archive))),
        ProgramUpdater::CheckResult::Newer);
    // The checksum matches, so the download itself succeeds; the refusal comes when the archive is
    // unpacked.
    ASSERT_EQ(download(), QString());
    EXPECT_TRUE(FinishUpgrade(m_program).contains(QStringLiteral("points out of")));
    EXPECT_EQ(programFiles(), QStringList{"lumenbox"});
    EXPECT_EQ(test::readFile(m_program + QStringLiteral("lumenbox")), "old program");
    // m_dir/outside is where "../outside" resolves from m_program, and nothing may appear there.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("outside"))));
}

TEST_F(ProgramUpdaterTest, CancelStopsTheDownloadAndLeavesNothing)
{
    // 30 seconds of one byte every tenth of a second.
    ASSERT_EQ(
        check(info(QStringLiteral("2"), QUrl(m_host.url(QStringLiteral("/trickle?seconds=30"))),
                   QByteArray(64, '0'))),
        ProgramUpdater::CheckResult::Newer);
    QSignalSpy progress(&m_updater, &ProgramUpdater::progress);
    QSignalSpy done(&m_updater, &ProgramUpdater::downloaded);
    QSignalSpy failed(&m_updater, &ProgramUpdater::failed);
    m_updater.download();
    // Cancelling only after the first byte has arrived makes sure a transfer was under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !progress.isEmpty() && progress.last().at(0).toLongLong() > 0; }, kWaitMs));
    m_updater.cancel();
    // cancel() clears busy() at once, without waiting for the event loop.
    EXPECT_FALSE(m_updater.busy());
    // Nothing more arrives for a cancelled download.
    QTest::qWait(300);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(programFiles(), QStringList{"lumenbox"});
}

namespace {

// Answers the next modal message box with `button`; `answered` turns true then.
void answerNextMessageBox(QMessageBox::StandardButton button, std::shared_ptr<bool> answered)
{
    // The timer has no parent and deletes itself with deleteLater, either after answering or after
    // 500 ticks of 10 ms, about five seconds.
    auto *poll = new QTimer;
    // A shared counter, because the connected lambda is stored as a copy and every call must see
    // the same count.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, button, answered] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            *answered = true;
            box->button(button)->click();
        }
        // Polling stops on the first box found, so only one message box is answered per call.
        if (box || ++*tries > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// The check as the window runs it, with its questions answered by the test.
class ProgramUpdateCheckTest : public ProgramUpdaterTest
{
protected:
    // Runs a check against an information file offering version 2.0; the texts shown.
    QStringList run(bool canInstall, bool interactive, QMessageBox::StandardButton answer,
                    const QString &server = QStringLiteral("unused"))
    {
        // Kept so a test can compare the downloaded file with these bytes.
        m_archiveBytes = zipBytes({{"lumenbox", "new program", 0100755}});
        const QUrl archive = served(m_archiveBytes, "application/zip");
        // The page= line gives the download page that the report names when the copy cannot
        // install itself.
        const QUrl infoUrl = served(info(QStringLiteral("2.0"), archive, sha256Hex(m_archiveBytes),
                                         "page=https://example.org/get-lumenbox\n"),
                                    "text/plain");
        ProgramUpdateCheck check(&m_window);
        check.configure(server, QStringLiteral("1.4.0.0"), m_program, canInstall);
        // Only the "unused" marker points the check at the local host; any other server text, the
        // empty one included, is left as configure set it up.
        if (server == QLatin1String("unused"))
            check.updater()->setInfoFileUrl(infoUrl);
        QStringList texts;
        // Each text the check reports is collected, in order.
        QObject::connect(&check, &ProgramUpdateCheck::reported,
                         [&texts](const QString &text) { texts.append(text); });
        QSignalSpy ended(&check, &ProgramUpdateCheck::upgradeEnd);
        auto answered = std::make_shared<bool>(false);
        // The answerer is armed before start(), because start() may open a modal box that blocks
        // until it is answered.
        answerNextMessageBox(answer, answered);
        check.start(interactive);
        // When start() returns and busy() is false, the check has already ended, e.g. with an
        // empty server, so there is nothing to wait for.
        if (check.busy()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !ended.isEmpty() || (*answered && !check.busy()); }, kWaitMs));
        }
        m_upgradeEnded = !ended.isEmpty();
        return texts;
    }

    QWidget m_window;
    QByteArray m_archiveBytes;
    bool m_upgradeEnded = false;
};

} // namespace

TEST_F(ProgramUpdateCheckTest, InstallableCopyDownloadsAfterYes)
{
    // The Yes path downloads and reports no texts.
    EXPECT_EQ(run(true, false, QMessageBox::Yes), QStringList());
    EXPECT_TRUE(m_upgradeEnded);
    EXPECT_EQ(test::readFile(m_program + QLatin1String(kUpdateArchiveName)), m_archiveBytes);
}

TEST_F(ProgramUpdateCheckTest, NoMeansNothingIsDownloaded)
{
    run(true, false, QMessageBox::No);
    EXPECT_FALSE(m_upgradeEnded);
    EXPECT_EQ(programFiles(), QStringList{"lumenbox"});
    // Only the information file was requested; No stops before the archive.
    EXPECT_EQ(m_host.requests().size(), 1);
}

TEST_F(ProgramUpdateCheckTest, CopyThatCannotReplaceItselfOnlyReports)
{
    EXPECT_EQ(run(false, false, QMessageBox::Ok),
              QStringList{"Lumenbox 2.0 is available; you have 1.4.0.0.\nThis copy cannot "
                          "replace its own files. Get the new version from your system's "
                          "package manager or from https://example.org/get-lumenbox."});
    EXPECT_FALSE(m_upgradeEnded);
    EXPECT_EQ(programFiles(), QStringList{"lumenbox"});
    // A copy that cannot install itself still checks, but reports the version and the page without
    // downloading.
    EXPECT_EQ(m_host.requests().size(), 1); // the information file only
}

TEST_F(ProgramUpdateCheckTest, EmptyServerAsksNobody)
{
    // Automatic checks stay silent; "Check for Updates..." says where versions come from.
    EXPECT_EQ(run(true, false, QMessageBox::Ok, QString()), QStringList());
    EXPECT_EQ(run(true, true, QMessageBox::Ok, QString()),
              QStringList{"Update checks are turned off. New versions of Lumenbox come from "
                          "your system's package manager or from "
                          "https://lumenbox.zentrel.com/download."});
    // Neither call contacts the host, whether interactive or not.
    EXPECT_TRUE(m_host.requests().isEmpty());
    EXPECT_FALSE(m_upgradeEnded);
}
