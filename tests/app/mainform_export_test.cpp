/*
 * Tests TMainForm's item menu, send-by-email, open-containing-folder and save-copy commands. The
 * form holds three 40x30 JPEG files in a test home. FakePrograms stands in for xdg-email and
 * xdg-open and records the arguments each is called with. select() sets the thumbnail list's
 * selection and refreshes the form's controls, so that action visibility matches the selection.
 */
#include "fakeprogram.h"
#include "imagecodecs.h"
#include "mainform.h"
#include "testenv.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using lumenbox::test::FakePrograms;
using lumenbox::test::TestHome;

namespace {

QString binaryDir()
{
    return QStringLiteral(LUMENBOX_BINARY_DIR) + QStringLiteral("/bin/");
}

// The window with three pictures, and the desktop's programs recording their calls.
class MainFormExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<TestHome>();
        // The built services document is copied in before the form is created.
        QFile::copy(binaryDir() + "services.enc", home->programFolder() + "services.enc");
        const QString pictures = home->path() + "/my pictures/";
        QDir().mkpath(pictures);
        QImage image(40, 30, QImage::Format_RGB888);
        image.fill(qRgb(30, 140, 200));
        // The same 40x30 picture is saved under all three names.
        for (const char *name : {"one.jpg", "two.jpg", "three.jpg"}) {
            paths << pictures + name;
            imaging::saveImageFile(image, paths.last());
        }
        form = std::make_unique<TMainForm>();
        form->setTrayAvailable(true);
        // AddFile returns false when it cannot add a file, which stops SetUp.
        for (const QString &path : paths)
            ASSERT_TRUE(form->AddFile(path));
        // No file manager on this bus: the folder opens through xdg-open.
        form->setFileManagerBus(QDBusConnection::connectToBus("unix:path=/nonexistent", "none"));
    }
    void TearDown() override
    {
        form.reset();
        home.reset();
    }
    void select(std::initializer_list<int> rows)
    {
        form->ThumbList->clearSelection();
        for (int row : rows)
            form->ThumbList->selectRow(row, false);
        // RefreshControls updates the actions' visibility, which the checks below read without
        // opening a menu.
        form->RefreshControls();
    }

    std::unique_ptr<TestHome> home;
    std::unique_ptr<TMainForm> form;
    QStringList paths;
    FakePrograms fake{{"xdg-email", "xdg-open"}};
};

TEST_F(MainFormExportTest, TheItemMenuShowsTheActionsForTheSelection)
{
    struct Case
    {
        std::initializer_list<int> rows;
        bool send, saveCopy, openFolder;
    };
    // With one row, all three actions show. With two rows, only sending does.
    for (const Case &c : {Case{{1}, true, true, true}, Case{{0, 2}, true, false, false}}) {
        select(c.rows);
        // The signal opens the item menu; it is closed again before the next case.
        Q_EMIT form->ThumbList->rightButtonReleased(QPoint(10, 10));
        EXPECT_EQ(form->actImageSendTo->isVisible(), c.send);
        EXPECT_EQ(form->actImageSaveAs->isVisible(), c.saveCopy);
        EXPECT_EQ(form->actOpenContainerFolder->isVisible(), c.openFolder);
        form->ItemMenu->close();
    }
    // The Edit menu follows the selection too.
    select({});
    EXPECT_FALSE(form->actImageSendTo->isVisible());
    EXPECT_FALSE(form->actImageSaveAs->isVisible());
}

TEST_F(MainFormExportTest, SendToEmailAttachesTheSelectionLastFirst)
{
    select({0, 2});
    form->actImageSendTo->trigger();
    // Attachments are listed from the last selected row to the first, so rows 0 and 2 give
    // paths[2] and then paths[0].
    EXPECT_EQ(fake.arguments("xdg-email"), (QStringList{"--utf8", "--subject", "Images", "--attach",
                                                        paths[2], "--attach", paths[0]}));
}

TEST_F(MainFormExportTest, OpenContainerFolderOpensTheFolderOfOneImage)
{
    select({0, 1});
    form->actOpenContainerFolder->trigger();
    select({1});
    form->actOpenContainerFolder->trigger();
    // With two rows selected nothing opens. The one-row call passes the picture's folder, without
    // a trailing slash. QTRY waits up to 10 s, because the program is started asynchronously.
    QTRY_COMPARE_WITH_TIMEOUT(fake.arguments("xdg-open"),
                              QStringList{home->path() + "/my pictures"}, 10000);
}

TEST_F(MainFormExportTest, SaveCopyAsWritesTheTurnedPicture)
{
    select({1});
    form->actRotatecounterclockwise->trigger();
    const QString target = home->path() + "/copy.png";
    QString proposed;
    // Queued before the trigger, so it runs inside the save dialog's modal loop. It records the
    // folder the dialog proposes, picks the target and accepts.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        proposed = dialog->directory().absolutePath();
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form->actImageSaveAs->trigger();
    EXPECT_EQ(proposed, home->path() + "/my pictures");
    // Turned counterclockwise, the 40x30 picture is saved as 30x40.
    EXPECT_EQ(imaging::decodeImageFile(target).image.size(), QSize(30, 40));

    // Not while it is being uploaded: no dialog comes up.
    form->ThumbModel->entry(1)->Uploading = true;
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = QApplication::activeModalWidget()) {
            dialogShown = true;
            dialog->close();
        }
    });
    form->actImageSaveAs->trigger();
    // Waiting 50 ms lets the queued timer run. It finds no modal widget, because the entry being
    // uploaded blocks the dialog.
    QTest::qWait(50);
    EXPECT_FALSE(dialogShown);
}

TEST_F(MainFormExportTest, SaveCopyOverItsOwnFileIsShownTurnedOnce)
{
    select({1});
    TFileEntry *entry = form->ThumbModel->entry(1);
    form->actRotatecounterclockwise->trigger();
    const QSize shown = entry->Thumbnail.size();
    const QString own = entry->Path;
    bool overwriteAsked = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(own);
        // The overwrite question comes up inside accept: Yes.
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                overwriteAsked = true;
                box->button(QMessageBox::Yes)->click();
            }
        });
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form->actImageSaveAs->trigger();
    EXPECT_TRUE(overwriteAsked);
    // The file on disk now holds the turned 30x40 picture.
    EXPECT_EQ(imaging::decodeImageFile(own).image.size(), QSize(30, 40));
    // The file holds the turn now; the entry does not turn it a second time.
    EXPECT_EQ(entry->Rotate, 0);
    EXPECT_EQ(entry->Thumbnail.size(), shown);
    EXPECT_TRUE(form->FModified);
}

} // namespace
