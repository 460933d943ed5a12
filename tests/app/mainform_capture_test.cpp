/*
 * Tests TMainForm's clipboard paste and screen capture commands, with uploads going to a local
 * image host process. One host is started for the whole suite and reset before each test. Each
 * test gets a fresh TestHome, with services installed so that catbox points at the host, and a
 * shown form whose upload and capture delays are zero. Checks read the form's members and the
 * host's recorded requests directly.
 */
#include "imagebutton.h"
#include "imagehostprocess.h"
#include "localservices.h"
#include "mainform.h"
#include "servicesfile.h"
#include "settingsstore.h"
#include "testenv.h"
#include "thumblistmodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using lumenbox::test::ImageHostProcess;
using lumenbox::test::InstallLocalServices;
using lumenbox::test::TestHome;

namespace {

// The window with catbox pointed at the local image host as the default service.
class MainFormCaptureTest : public ::testing::Test
{
protected:
    // One host process serves every test in the suite; it is deleted in TearDownTestSuite.
    static void SetUpTestSuite() { s_host = new ImageHostProcess; }
    static void TearDownTestSuite()
    {
        delete s_host;
        s_host = nullptr;
    }

    void SetUp() override
    {
        // If the host failed to start, every test stops here and reports the host's error.
        ASSERT_TRUE(s_host->isRunning()) << s_host->error().toStdString();
        // Resetting makes requests() count only this test's uploads.
        s_host->reset();
        home = std::make_unique<TestHome>();
        // InstallLocalServices fails through ASSERT inside a void function. Without this wrapper,
        // SetUp would go on and create the form anyway.
        ASSERT_NO_FATAL_FAILURE(InstallLocalServices(
            home->programFolder(),
            {{QStringLiteral("https://catbox.moe"), s_host->baseUrl() + QStringLiteral("/catbox")}}));
        form = std::make_unique<TMainForm>();
        form->setTrayAvailable(true);
        // Zero delays make uploads and captures start without waiting.
        form->setUploadStartDelay(0);
        form->setCaptureDelay(0);
        form->show();
    }

    void TearDown() override
    {
        // The form is destroyed before the home it was set up in.
        form.reset();
        home.reset();
    }

    static ImageHostProcess *s_host;
    std::unique_ptr<TestHome> home;
    std::unique_ptr<TMainForm> form;
};

ImageHostProcess *MainFormCaptureTest::s_host = nullptr;

QImage sample()
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(qRgb(20, 120, 220));
    // A distinct red corner pixel shows that the pasted picture is neither cropped nor shifted.
    image.setPixel(63, 47, qRgb(255, 0, 0));
    return image;
}

TEST_F(MainFormCaptureTest, PasteAddsTheClipboardPictureOrSaysThereIsNone)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setImage(sample());
    form->actClipboardPaste->trigger();
    ASSERT_EQ(form->FFileList.size(), 1u);
    const TFileEntry &entry = *form->FFileList.back();
    EXPECT_TRUE(entry.isInMemory());
    EXPECT_TRUE(entry.Title.startsWith(QStringLiteral("Screenshot #")));
    EXPECT_EQ(entry.Tags, QStringLiteral("Screenshot, Snapshot"));
    // catbox is the default service set by InstallLocalServices.
    EXPECT_EQ(entry.ServiceUrl, QStringLiteral("catbox"));
    EXPECT_EQ(entry.SourcePicture.size(), QSize(64, 48));
    EXPECT_EQ(entry.SourcePicture.pixel(63, 47), qRgb(255, 0, 0));
    EXPECT_TRUE(form->FModified);

    // Text is no picture: nothing is added, the status bar says why.
    clipboard->setText(QStringLiteral("https://example.org/a.png"));
    form->actClipboardPaste->trigger();
    EXPECT_EQ(form->FFileList.size(), 1u);
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("No image in Clipboard"));

    clipboard->clear();
    // The status is cleared first, so the message checked below comes from this paste and not from
    // the one before.
    form->ShowStatus(QString());
    form->actClipboardPaste->trigger();
    EXPECT_EQ(form->FFileList.size(), 1u);
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("No image in Clipboard"));
}

TEST_F(MainFormCaptureTest, CaptureCommandsSitInTheMenusTrayAndToolbar)
{
    EXPECT_EQ(form->actScreen->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_EQ(form->actScreen->toolTip(), QStringLiteral("Capture Screen F12"));
    EXPECT_EQ(form->actClipboardPaste->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    const QList<QAction *> kinds{form->actScreenAcive, form->actScreenObject, form->actScreenIcon};
    // actScreenAcive, actScreenObject and actScreenIcon are the capture menu's actions, in that
    // order.
    EXPECT_EQ(form->menuCapture->actions(), kinds);
    EXPECT_TRUE(form->menuCapture->menuAction()->isVisible());
    EXPECT_TRUE(form->TrayMenu->actions().contains(form->actScreen));
    EXPECT_TRUE(form->TrayMenu->actions().contains(form->menuCapture->menuAction()));
    bool inImageMenu = false;
    for (QAction *top : form->menuBar()->actions()) {
        if (top->text() == QStringLiteral("&Image") && top->menu())
            inImageMenu = top->menu()->actions().contains(form->actClipboardPaste) &&
                          top->menu()->actions().contains(form->actScreen) &&
                          top->menu()->actions().contains(form->menuCapture->menuAction());
    }
    EXPECT_TRUE(inImageMenu);
    EXPECT_TRUE(form->IBScreen->isVisibleTo(form.get()));
    EXPECT_TRUE(form->IBScreenMore->isVisibleTo(form.get()));

    // The arrow opens the other kinds.
    Q_EMIT form->IBScreenMore->clicked();
    // The menu is opened through the signal, and the test waits for it for up to 5000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->menuCapture->isVisible(); }, 5000));
    // Hidden again so the popup does not stay open into later steps.
    form->menuCapture->hide();
}

TEST_F(MainFormCaptureTest, CaptureWithUploadSendsOnlyTheCaptureAndCopiesItsAddress)
{
    QImage waiting(80, 60, QImage::Format_RGB32);
    waiting.fill(Qt::green);
    // The earlier picture stays in the list, but the command must neither upload it nor copy
    // anything for it.
    form->AddPicture(waiting); // pending, but not part of the command
    QGuiApplication::clipboard()->clear();

    form->OnInstanceArguments(
        {QStringLiteral("--capture"), QStringLiteral("screen"), QStringLiteral("--upload")});
    ASSERT_EQ(form->FFileList.size(), 2u);
    TFileEntry *capture = form->FFileList.back().get();
    EXPECT_TRUE(capture->isInMemory());
    EXPECT_FALSE(capture->SourcePicture.isNull());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !capture->Uploading && form->FUploadingThreads.Count() == 0; }, 30000));
    ASSERT_TRUE(capture->Error.isEmpty()) << capture->Error.toStdString();
    EXPECT_TRUE(capture->ImageUrl.startsWith(s_host->baseUrl())) << capture->ImageUrl.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), capture->ImageUrl);
    EXPECT_TRUE(form->FFileList.front()->ImageUrl.isEmpty());
    EXPECT_FALSE(form->FFileList.front()->Uploading);
    // Exactly one request reached the host: the capture.
    EXPECT_EQ(s_host->requests().size(), 1);
}

TEST_F(MainFormCaptureTest, CaptureWithoutUploadOnlyAdds)
{
    form->ProcessCommandLine({QStringLiteral("--capture"), QStringLiteral("screen")});
    ASSERT_EQ(form->FFileList.size(), 1u);
    EXPECT_FALSE(form->FFileList.back()->Uploading);
    // Without --upload, nothing reaches the host.
    EXPECT_EQ(s_host->requests().size(), 0);
    // The capture is on the clipboard, so pasting adds the same pixels again.
    form->actClipboardPaste->trigger();
    ASSERT_EQ(form->FFileList.size(), 2u);
    EXPECT_EQ(form->FFileList.back()->SourcePicture, form->FFileList.front()->SourcePicture);
}

} // namespace
