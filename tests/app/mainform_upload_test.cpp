/*
 * Drives the main window through whole upload runs against a local image host process that is
 * started once for the suite, and checks per-image results, run reports, balloons and saved
 * projects. Each test gets a fresh test home whose services file points the three upload addresses
 * at paths on that host, then a shown window with no upload start delay. addPictures writes JPEGs
 * and adds them with a title and service, StartPendingUploads begins a run, and waitForRunEnd
 * polls until the run flag is off and no worker remains. Tests count the host's logged requests to
 * see how many images actually went out. In the second part, a polling probe compares the
 * status-panel count with both progress bars while a run goes on.
 */
#include "imagecodecs.h"
#include "imagebutton.h"
#include "imagehostprocess.h"
#include "localservices.h"
#include "mainform.h"
#include "menuitemproxy.h"
#include "servicesfile.h"
#include "settingsstore.h"
#include "testenv.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using lumenbox::test::ImageHostProcess;
using lumenbox::test::InstallLocalServices;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

namespace {

// The window uploading to the local image host: catbox works, litterbox hangs up at
// once, 0x0.st answers nonsense after a while, so its images fail last.
class MainFormUploadTest : public ::testing::Test
{
protected:
    // One host process serves the whole suite, and SetUp only resets it, so the request log starts
    // empty in every test.
    static void SetUpTestSuite() { s_host = new ImageHostProcess; }
    static void TearDownTestSuite()
    {
        delete s_host;
        s_host = nullptr;
    }

    void SetUp() override
    {
        // If the host failed to start, the test stops here with the host's error text, before any
        // window exists.
        ASSERT_TRUE(s_host->isRunning()) << s_host->error().toStdString();
        s_host->reset();
        home = std::make_unique<TestHome>();
        const QString base = s_host->baseUrl();
        // Each pair maps an address the services use to a path on the local host: /hangup, /slow
        // with a 1.5 second delay, and /catbox. ASSERT_NO_FATAL_FAILURE ends SetUp if the helper
        // hit a fatal assertion.
        ASSERT_NO_FATAL_FAILURE(InstallLocalServices(
            home->programFolder(),
            {{QStringLiteral("https://litterbox.catbox.moe/resources/internals/api.php"),
              base + QStringLiteral("/hangup")},
             {QStringLiteral("https://0x0.st/"), base + QStringLiteral("/slow?seconds=1.5")},
             {QStringLiteral("https://catbox.moe"), base + QStringLiteral("/catbox")}}));

        // The window is created only after the services file is in place. With a zero start delay,
        // the tests can check workers right after StartPendingUploads returns.
        form = std::make_unique<TMainForm>();
        form->setTrayAvailable(true);
        form->setUploadStartDelay(0);
        form->show();
        pictures = home->path() + QStringLiteral("/pictures/");
    }

    void TearDown() override
    {
        // The window is destroyed first, while the test home it works in still exists.
        form.reset();
        home.reset();
    }

    // Adds pictures named by their titles, each with its service.
    void addPictures(const QList<std::pair<QString, QString>> &titlesAndServices)
    {
        // i gives each picture its own file name and a different size and colour. For example,
        // picture 2 is 2.jpg, 140x90 pixels, with red 80.
        int i = 0;
        for (const auto &[title, service] : titlesAndServices) {
            QImage image(120 + 10 * i, 90, QImage::Format_RGB888);
            image.fill(qRgb(40 * i, 100, 200));
            const QString path = pictures + QStringLiteral("%1.jpg").arg(i++);
            writeFile(path, imaging::encodeJpeg(image));
            // AddFile appends the entry, so the title and service are set on FFileList.back()
            // right afterwards. A failed ASSERT_TRUE returns only from this helper, and the caller
            // goes on.
            ASSERT_TRUE(form->AddFile(path));
            form->FFileList.back()->Title = title;
            form->FFileList.back()->ServiceUrl = service;
        }
    }

    // Both conditions must hold, so a run whose flag is off but still has a worker is not yet
    // over. Returns false after timeoutMs, which defaults to 30 seconds.
    bool waitForRunEnd(int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] { return !form->FUploading && form->FUploadingThreads.Count() == 0; }, timeoutMs);
    }

    // Rows are read through the thumbnail model the window displays.
    TFileEntry *entry(int row) const { return form->ThumbModel->entry(row); }

    static ImageHostProcess *s_host;
    std::unique_ptr<TestHome> home;
    std::unique_ptr<TMainForm> form;
    QString pictures;
};

ImageHostProcess *MainFormUploadTest::s_host = nullptr;

const QString kCatbox = QStringLiteral("catbox");
const QString kHangsUp = QStringLiteral("litterbox");
const QString kSlowFailure = QStringLiteral("0x0");

TEST_F(MainFormUploadTest, RunWithTwoWorkersStoresAddressesAndFailures)
{
    // Rows 0, 1 and 3 should upload, row 2 fails at once, and row 4 fails after about 1.5 seconds.
    // The non-ASCII titles go through the run with the rest.
    addPictures({{QStringLiteral("Zürich"), kCatbox},
                 {QStringLiteral("Ölberg"), kCatbox},
                 {QStringLiteral("broken"), kHangsUp},
                 {QStringLiteral("later"), kCatbox},
                 {QStringLiteral("slow"), kSlowFailure}});
    // With two workers only rows 0 and 1 start, so row 2 must still be idle right after the start
    // call.
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("2"));
    form->ResetUploadState();
    form->StartPendingUploads();
    EXPECT_TRUE(form->FUploading);
    EXPECT_EQ(form->FUploadingThreads.Count(), 2);
    EXPECT_TRUE(entry(0)->Uploading);
    EXPECT_TRUE(entry(1)->Uploading);
    EXPECT_FALSE(entry(2)->Uploading);
    // During a run the upload button takes the stop action's tooltip and the upload menu is
    // disabled.
    EXPECT_EQ(form->IBUpload->toolTip(), form->actStopUpload->toolTip());
    EXPECT_FALSE(form->menuUpload->isEnabled());

    ASSERT_TRUE(waitForRunEnd());
    for (int row : {0, 1, 3}) {
        EXPECT_TRUE(entry(row)->ImageUrl.startsWith(s_host->baseUrl())) << row;
        EXPECT_TRUE(entry(row)->Error.isEmpty()) << row;
        EXPECT_EQ(entry(row)->state(), TFileEntry::State::Uploaded);
        EXPECT_FALSE(entry(row)->LastCheckDate.isEmpty());
    }
    for (int row : {2, 4}) {
        EXPECT_TRUE(entry(row)->ImageUrl.isEmpty());
        EXPECT_FALSE(entry(row)->Error.isEmpty());
        EXPECT_EQ(entry(row)->state(), TFileEntry::State::Failed);
    }
    // There is one report per finished image, failures included, counting up to the total of five.
    EXPECT_EQ(form->runReports(), (QStringList{QStringLiteral("1/5"), QStringLiteral("2/5"),
                                               QStringLiteral("3/5"), QStringLiteral("4/5"),
                                               QStringLiteral("5/5")}));
    EXPECT_EQ(form->StatusPanel2->text(), QStringLiteral("5/5"));
    // Balloon texts are compared verbatim, spelling included.
    EXPECT_EQ(form->lastBalloon(), QStringLiteral("Upload compleate but with errors."));
    EXPECT_TRUE(form->FModified);
    EXPECT_EQ(form->IBUpload->toolTip(), form->actUpload->toolTip());

    // The next run sends the failed images again, the uploaded ones not.
    const int before = int(s_host->requests().size());
    // Only the two failed rows are moved to the working service. A difference of exactly 2
    // requests shows that the three uploaded rows were not sent again.
    entry(2)->ServiceUrl = kCatbox;
    entry(4)->ServiceUrl = kCatbox;
    form->ResetUploadState();
    form->StartPendingUploads();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(int(s_host->requests().size()) - before, 2);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(entry(row)->state(), TFileEntry::State::Uploaded) << row;
    EXPECT_EQ(form->lastBalloon(), QStringLiteral("Upload compleate."));
}

TEST_F(MainFormUploadTest, AddressesSurviveSavingAndReopening)
{
    // The non-ASCII titles and the dash check that the project file keeps the text unchanged.
    addPictures({{QStringLiteral("Ærø – Sommer"), kCatbox}, {QStringLiteral("日本"), kCatbox}});
    form->StartPendingUploads();
    ASSERT_TRUE(waitForRunEnd());
    // A rotation changed after the upload must be saved as well.
    entry(1)->Rotate = 90;
    const QString project = home->path() + QStringLiteral("/album.lbp");
    form->SaveProject(project);

    // A second, independent window reads the project back. Order is 1-based, so row 0 reads 1.
    TMainForm reopened;
    reopened.OpenFile(project);
    ASSERT_EQ(reopened.ThumbModel->count(), 2);
    for (int row = 0; row < 2; ++row) {
        const TFileEntry *saved = entry(row);
        const TFileEntry *read = reopened.ThumbModel->entry(row);
        EXPECT_EQ(read->Title, saved->Title);
        EXPECT_EQ(read->ServiceUrl, saved->ServiceUrl);
        EXPECT_EQ(read->ImageUrl, saved->ImageUrl);
        EXPECT_EQ(read->LastCheckDate, saved->LastCheckDate);
        EXPECT_EQ(read->Order, row + 1);
        EXPECT_EQ(read->Rotate, saved->Rotate);
    }
    // Loading a project leaves the new window unmodified.
    EXPECT_FALSE(reopened.FModified);
}

TEST_F(MainFormUploadTest, StopAbortsEveryRunningUpload)
{
    // There are four slow uploads but only three workers, so the fourth image has not started when
    // Stop comes.
    addPictures({{QStringLiteral("a"), kSlowFailure},
                 {QStringLiteral("b"), kSlowFailure},
                 {QStringLiteral("c"), kSlowFailure},
                 {QStringLiteral("d"), kSlowFailure}});
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("3"));
    form->StartPendingUploads();
    ASSERT_EQ(form->FUploadingThreads.Count(), 3);
    // Waiting until the host has received all three requests makes sure each worker is in the
    // middle of a request when stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s_host->requests().size() == 3; }, 10000));

    // The upload button works as Stop during a run.
    form->actUpload->trigger();
    // Stopping completes inside trigger: right after it returns the flag is off, no worker
    // remains, and each of the three started rows carries the abort message.
    EXPECT_FALSE(form->FUploading);
    EXPECT_EQ(form->FUploadingThreads.Count(), 0);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(entry(row)->Error, QStringLiteral("Aborted by user.")) << row;
        EXPECT_FALSE(entry(row)->Uploading);
    }
    // The row that never started stays pending rather than failed, yet the balloon still reports
    // errors.
    EXPECT_EQ(entry(3)->state(), TFileEntry::State::Pending);
    EXPECT_EQ(form->lastBalloon(), QStringLiteral("Upload compleate but with errors."));
    // After another 200 ms the host has still seen only three requests, so stopping started no new
    // upload.
    QTest::qWait(200);
    EXPECT_EQ(s_host->requests().size(), 3);
}

TEST_F(MainFormUploadTest, ClosingDuringARunStopsItAndAsksFirst)
{
    addPictures({{QStringLiteral("a"), kSlowFailure}, {QStringLiteral("b"), kSlowFailure}});
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("2"));
    form->StartPendingUploads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s_host->requests().size() == 2; }, 10000));
    // Exit during a run: the run stops, nothing is left running, the window closes.
    form->FModified = false;
    form->actExit->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->FUploading);
    EXPECT_EQ(form->FUploadingThreads.Count(), 0);

    // A window destroyed with uploads running aborts them without hearing back.
    form = std::make_unique<TMainForm>();
    form->setUploadStartDelay(0);
    addPictures({{QStringLiteral("c"), kSlowFailure}});
    form->StartPendingUploads();
    ASSERT_EQ(form->FUploadingThreads.Count(), 1);
    // The window is destroyed while its single worker is mid-request. The short wait then runs the
    // event loop inside this test.
    form.reset();
    QTest::qWait(50);
}

TEST_F(MainFormUploadTest, ScriptEndingWithoutAnAddressFailsOnce)
{
    // A script that finishes without capturing the image's address.
    WriteServicesDocument(home->programFolder() + QStringLiteral("services.enc"),
                          "<Lumenbox><Services><service DisplayName=\"Quiet\" URL=\"catbox\">"
                          "<Uploader><SetStatus Status=\"Nothing to send\"/></Uploader>"
                          "</service></Services></Lumenbox>",
                          3, true);
    addPictures({{QStringLiteral("a"), kCatbox}, {QStringLiteral("b"), kCatbox}});
    form->StartPendingUploads();
    ASSERT_TRUE(waitForRunEnd());
    for (int row = 0; row < 2; ++row) {
        // The error is stored as the key IMAGE_URL, and ErrorText gives its readable form. The
        // status the script set is kept.
        EXPECT_EQ(entry(row)->Error, QStringLiteral("IMAGE_URL"));
        EXPECT_EQ(entry(row)->ErrorText(), QStringLiteral("Can't resolve image url."));
        EXPECT_EQ(entry(row)->Status, QStringLiteral("Nothing to send"));
    }
    // Each image went once: two reports, and the run ended.
    EXPECT_EQ(form->runReports(), (QStringList{QStringLiteral("1/2"), QStringLiteral("2/2")}));
    EXPECT_EQ(form->lastBalloon(), QStringLiteral("Upload compleate but with errors."));
}

TEST_F(MainFormUploadTest, FailureWithoutAMessageIsStillAFailureAndSentOnce)
{
    // A check that fails with an empty message, against an answer that never has
    // what it looks for.
    WriteServicesDocument(
        home->programFolder() + QStringLiteral("services.enc"),
        QStringLiteral("<Lumenbox><Services><service DisplayName=\"Mute\" URL=\"catbox\">"
                       "<Uploader><Post><URL>%1/echo</URL><PropFile Name=\"f\"/></Post>"
                       "<ParseKeyword param=\"\" error=\"\">never there</ParseKeyword>"
                       "</Uploader></service></Services></Lumenbox>")
            .arg(s_host->baseUrl())
            .toUtf8(),
        3, true);
    // The posted answer comes from the host's echo path, which never holds the keyword, so
    // ParseKeyword fails with empty param and error attributes.
    addPictures({{QStringLiteral("a"), kCatbox}, {QStringLiteral("b"), kCatbox}});
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("2"));
    form->ResetUploadState();
    form->StartPendingUploads();
    ASSERT_TRUE(waitForRunEnd(15000));
    // The extra 200 ms after the run leaves room for any repeat. The host must still hold exactly
    // two requests, one per image.
    QTest::qWait(200);
    EXPECT_EQ(s_host->requests().size(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(entry(row)->state(), TFileEntry::State::Failed) << row;
        // Even with no message given, the stored error names the failing ParseKeyword step.
        EXPECT_TRUE(entry(row)->Error.contains(QStringLiteral("ParseKeyword")))
            << entry(row)->Error.toStdString();
    }
    EXPECT_EQ(form->lastBalloon(), QStringLiteral("Upload compleate but with errors."));
}

TEST_F(MainFormUploadTest, UploadActionAsksForSettingsFirst)
{
    addPictures({{QStringLiteral("a"), kCatbox}});
    // trigger opens a modal dialog and returns only once it closes, so the answer is scheduled 50
    // ms ahead. It clicks the button whose text matches exactly, mnemonic ampersand included, and
    // rejects the dialog if no button matches.
    auto answer = [](const QString &button) {
        QTimer::singleShot(50, [button] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // ASSERT_NE here returns only from the lambda: it fails the test but does not stop it.
            ASSERT_NE(dialog, nullptr);
            for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
                if (b->text() == button) {
                    b->click();
                    return;
                }
            }
            dialog->reject();
        });
    };
    // Closing the dialog cancels the upload: nothing starts, the image stays pending, and
    // default_threads reads 1.
    answer(QStringLiteral("&Close"));
    form->actUpload->trigger();
    EXPECT_FALSE(form->FUploading);
    EXPECT_EQ(entry(0)->state(), TFileEntry::State::Pending);
    EXPECT_EQ(ReadOption(QStringLiteral("default_threads")), QStringLiteral("1"));

    // Choosing Upload in the same dialog starts the run before trigger returns.
    answer(QStringLiteral("&Upload"));
    form->actUpload->trigger();
    EXPECT_TRUE(form->FUploading);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(entry(0)->state(), TFileEntry::State::Uploaded);
}

} // namespace

namespace {

// Watches the three progress displays of a run: whenever status panel 2 shows
// "done/total", both bars must show the same.
class RunDisplayProbe
{
public:
    // The 1 ms timer fires on nearly every pass of the event loop while tests wait, so states in
    // the middle of a run are checked, not only the end.
    explicit RunDisplayProbe(TMainForm &form)
        : m_form(form)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { check(); });
        m_poll.start(1);
    }

    // A text that does not split into exactly two parts on the slash, such as an empty panel, is
    // skipped and not counted. For "3/4", both bars must have value 3 and maximum 4, and each bar
    // that disagrees adds an entry like "3/4 against 2/4".
    void check()
    {
        const QStringList parts = m_form.StatusPanel2->text().split(QLatin1Char('/'));
        if (parts.size() != 2)
            return;
        ++m_checks;
        const int done = parts[0].toInt();
        const int total = parts[1].toInt();
        for (const QProgressBar *bar : {m_form.totalProgressBar, m_form.totalUploadProgressBar}) {
            if (bar->value() != done || bar->maximum() != total)
                m_mismatches.append(QStringLiteral("%1 against %2/%3")
                                        .arg(m_form.StatusPanel2->text())
                                        .arg(bar->value())
                                        .arg(bar->maximum()));
        }
    }

    int checks() const { return m_checks; }
    const QStringList &mismatches() const { return m_mismatches; }

private:
    // The probe holds a reference to the window, so it must not outlive it.
    TMainForm &m_form;
    QTimer m_poll;
    int m_checks = 0;
    QStringList m_mismatches;
};

TEST_F(MainFormUploadTest, ProgressDisplaysAgreeWhenAFailureReportsFirst)
{
    // Row 0 fails at once. Row 3 already has an address, so only rows 0 to 2 are sent.
    addPictures({{QStringLiteral("fails"), kHangsUp},
                 {QStringLiteral("a"), kCatbox},
                 {QStringLiteral("b"), kCatbox},
                 {QStringLiteral("c"), kCatbox}});
    // Uploaded by an earlier run: counts as done.
    entry(3)->ImageUrl = QStringLiteral("https://host.example/c.jpg");
    // One worker sends the rows in order, so the failure is the first to report.
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("1"));
    RunDisplayProbe probe(*form);
    form->ResetUploadState();
    // Before anything starts, the count already reads 1/4, for the row that already has an
    // address.
    probe.check();
    EXPECT_EQ(form->StatusPanel2->text(), QStringLiteral("1/4"));
    form->StartPendingUploads();
    ASSERT_TRUE(waitForRunEnd());
    probe.check();
    // Reports begin at 2/4, because the row uploaded earlier was counted before the run.
    EXPECT_EQ(form->runReports(), (QStringList{QStringLiteral("2/4"), QStringLiteral("3/4"),
                                               QStringLiteral("4/4")}));
    EXPECT_EQ(entry(0)->state(), TFileEntry::State::Failed);
    // Two of the checks are the explicit calls, so at least three means the timer compared the
    // bars at least once during the run.
    EXPECT_GE(probe.checks(), 3);
    EXPECT_TRUE(probe.mismatches().isEmpty()) << probe.mismatches().join(QLatin1String(", ")).toStdString();

    // Selecting an image during a run leaves the count beside the bars.
    form->ResetUploadState();
    form->StartPendingUploads();
    // Rows 1 to 3 have addresses from the first run, so panel 2 reads 3/4 and only row 0 is sent
    // again. The selection text goes to panel 0 and leaves panel 2 alone.
    form->ThumbList->selectRow(1, true);
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("2/4 image selected"));
    EXPECT_EQ(form->StatusPanel2->text(), QStringLiteral("3/4"));
    ASSERT_TRUE(waitForRunEnd());
    probe.check();
    EXPECT_TRUE(probe.mismatches().isEmpty()) << probe.mismatches().join(QLatin1String(", ")).toStdString();
}

TEST_F(MainFormUploadTest, LastUploadsCanBeStoppedOnceNothingIsPending)
{
    // Row 1 fails quickly while row 0 waits on the slow host, so for a while nothing is pending
    // but one upload still runs.
    addPictures({{QStringLiteral("slow"), kSlowFailure}, {QStringLiteral("fails"), kHangsUp}});
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("2"));
    form->ResetUploadState();
    form->StartPendingUploads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entry(1)->Error.isEmpty(); }, 10000));
    // Nothing is pending any more, but the slow upload still runs.
    ASSERT_TRUE(entry(0)->Uploading);
    EXPECT_EQ(form->IBUpload->toolTip(), form->actStopUpload->toolTip());
    EXPECT_FALSE(form->menuUpload->isEnabled());
    // isVisibleTo is measured against the window, so the bar counts as shown while the run goes
    // on.
    EXPECT_TRUE(form->totalProgressBar->isVisibleTo(form.get()));

    QStringList dialogs;
    // Every 10 ms, any modal dialog is recorded and rejected, so an unexpected question fails the
    // test instead of blocking it.
    QTimer answerDialogs;
    QObject::connect(&answerDialogs, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            dialogs.append(dialog->windowTitle());
            dialog->reject();
        }
    });
    answerDialogs.start(10);
    // With nothing pending, the upload action still acts as Stop: no dialog appears, the running
    // upload is aborted, the tooltip switches back and the bar hides.
    form->actUpload->trigger();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(entry(0)->Error, QStringLiteral("Aborted by user."));
    EXPECT_EQ(form->FUploadingThreads.Count(), 0);
    EXPECT_EQ(form->IBUpload->toolTip(), form->actUpload->toolTip());
    EXPECT_FALSE(form->totalProgressBar->isVisibleTo(form.get()));
}

} // namespace
