/*
 * Tests TServiceUpdaterForm against a local file server that serves files/upd/services.enc. Each
 * test starts from the fixture: the "update_server" option points at the server, "Last Updated"
 * and "Auto Update" are removed, and an encoded services file with an "old" service is written.
 * Tests then run UpdateServices or CheckForUpdate and compare the file on disk, the stored update
 * time, the request count and any message box texts. MessageBoxCloser must exist before the form
 * works, because it dismisses the modal boxes that would otherwise block the call.
 */
#include "fileserverprocess.h"
#include "fileutils.h"
#include "servicesfile.h"
#include "serviceupdate.h"
#include "serviceupdaterform.h"
#include "settingsstore.h"
#include "testenv.h"
#include "webtestutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// Writes the document through WriteServicesDocument and reads the bytes back, so expected file
// contents match what the program writes. The bytes are read before the temporary folder is
// deleted on return.
QByteArray encoded(const QByteArray &document)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.enc");
    WriteServicesDocument(path, document, 3, true);
    return readFile(path);
}

// The smallest document with one service; the URLs "old" and "new" tell the two files apart.
QByteArray documentWith(const QString &url)
{
    return QStringLiteral("<Lumenbox><Services><Service URL=\"%1\" DisplayName=\"X\"/></Services>"
                          "</Lumenbox>")
        .arg(url)
        .toUtf8();
}

// Closes every message box that comes up with OK and keeps its text.
class MessageBoxCloser : public QObject
{
public:
    // A 50 ms timer is used because a modal box runs its own event loop, which still delivers the
    // timeout while the code under test waits on exec.
    MessageBoxCloser()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Only QMessageBox counts; other modal widgets are left open.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start();
    }
    // Texts of the dismissed boxes, in the order they appeared.
    QStringList texts;

private:
    QTimer m_timer;
};

class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT stops the test here, so nothing runs against a server that did not start.
        ASSERT_TRUE(server.isRunning());
        WriteOption(QStringLiteral("update_server"), server.baseUrl());
        SettingsStore::remove(QString(), QStringLiteral("Last Updated"));
        SettingsStore::remove(QString(), QStringLiteral("Auto Update"));
        old = encoded(documentWith(QStringLiteral("old")));
        writeFile(ServicesFilePath(), old);
    }

    // "Last Updated" holds a count of days. The check converts it with DaysToDateTime and passes
    // within 60 seconds either way; a missing or non-numeric value gives false.
    bool lastUpdatedNow() const
    {
        bool ok = false;
        const double days =
            SettingsStore::value(QString(), QStringLiteral("Last Updated")).toDouble(&ok);
        return ok && qAbs(DaysToDateTime(days).secsTo(QDateTime::currentDateTime())) < 60;
    }

    FileServerProcess server;
    // Bytes of the file written in SetUp; failing or cancelled updates must leave exactly these.
    QByteArray old;
};

} // namespace

TEST_F(UpdaterTest, ReplacesTheFileWithTheDownloadedOne)
{
    const QByteArray fresh = encoded(documentWith(QStringLiteral("new")));
    server.put(QStringLiteral("files/upd/services.enc"), fresh);
    MessageBoxCloser boxes;
    TServiceUpdaterForm form;
    EXPECT_TRUE(form.UpdateServices());
    EXPECT_EQ(readFile(ServicesFilePath()), fresh);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(lastUpdatedNow());
    EXPECT_FALSE(form.isVisible());
    // On success the bar ends at the byte size of the download, and the form is hidden.
    EXPECT_EQ(form.ProgressBar->value(), fresh.size());
}

struct FailureCase
{
    const char *name;
    QByteArray body; // empty: the server has no file (404)
};

class UpdaterFailureTest : public UpdaterTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(UpdaterFailureTest, ShowsTheErrorAndKeepsTheOldFile)
{
    // An empty body means nothing is put, so the request gets a 404.
    if (!GetParam().body.isEmpty())
        server.put(QStringLiteral("files/upd/services.enc"), GetParam().body);
    MessageBoxCloser boxes;
    TServiceUpdaterForm form;
    EXPECT_FALSE(form.UpdateServices());
    // Exactly one box, showing the form's own error text.
    EXPECT_EQ(boxes.texts, QStringList{TServiceUpdaterForm::kErrorMessage});
    EXPECT_EQ(readFile(ServicesFilePath()), old);
    // A failed attempt still stamps the update time, and the single request shows it is not
    // retried.
    EXPECT_TRUE(lastUpdatedNow());
    EXPECT_EQ(server.requestsFor(QStringLiteral("/files/upd/services.enc")), 1);
}

// The three failing answers are a 404, an HTML page instead of an encoded file, and a valid file
// with no services. The name lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdaterFailureTest,
    ::testing::Values(FailureCase{"NotFound", {}},
                      FailureCase{"NoServicesFile", "<html><body>Moved</body></html>"},
                      FailureCase{"NoServicesInIt", encoded("<Lumenbox><Services/></Lumenbox>")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, CancelStopsTheSlowDownloadWithoutAMessage)
{
    // 60000 padding spaces together with the "/slow" base address make the download last long
    // enough to cancel mid-transfer.
    server.put(QStringLiteral("files/upd/services.enc"),
               encoded(documentWith(QStringLiteral("new"))) + QByteArray(60000, ' '));
    WriteOption(QStringLiteral("update_server"), server.baseUrl() + QStringLiteral("/slow"));
    MessageBoxCloser boxes;
    TServiceUpdaterForm form;
    QTimer cancel;
    cancel.setInterval(50);
    // Cancel is clicked only once the form is visible and some bytes have arrived, so it
    // interrupts a running download rather than one not yet started.
    QObject::connect(&cancel, &QTimer::timeout, &form, [&] {
        if (form.isVisible() && form.ProgressBar->value() > 0)
            form.btnCancel->click();
    });
    cancel.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(form.UpdateServices());
    // Finishing well under 15 s shows that cancelling stops the transfer instead of waiting it
    // out.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(form.Cancelled());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(readFile(ServicesFilePath()), old);
    EXPECT_TRUE(lastUpdatedNow());
}

TEST_F(UpdaterTest, StartUpCheckRunsOnlyWhenDueAndNeverWhenTurnedOff)
{
    const QByteArray fresh = encoded(documentWith(QStringLiteral("new")));
    server.put(QStringLiteral("files/upd/services.enc"), fresh);
    MessageBoxCloser boxes;
    // 0 turns the start-up check off while a services file exists, so no request is made.
    SettingsStore::setValue(QString(), QStringLiteral("Auto Update"), 0);
    TServiceUpdaterForm().CheckForUpdate();
    EXPECT_EQ(server.requestsFor(QStringLiteral("/files/upd/services.enc")), 0);
    // Without a services file it is due whatever the settings say.
    QFile::remove(ServicesFilePath());
    // Even with "Auto Update" at 0, a missing file makes the check download.
    TServiceUpdaterForm().CheckForUpdate();
    EXPECT_EQ(readFile(ServicesFilePath()), fresh);
    // An empty server address turns every update off.
    QFile::remove(ServicesFilePath());
    WriteOption(QStringLiteral("update_server"), QString());
    TServiceUpdaterForm form;
    form.CheckForUpdate();
    // With no server address, both the explicit update and the start-up check do nothing, so the
    // count stays at the one earlier download.
    EXPECT_FALSE(form.UpdateServices());
    EXPECT_EQ(server.requestsFor(QStringLiteral("/files/upd/services.enc")), 1);
    EXPECT_TRUE(boxes.texts.isEmpty());
}
