/*
 * GoogleTest cases that drive TMainForm through its public widgets, actions and fields inside a
 * private home folder, then check the model entries, status texts, FModified and widget visibility
 * that result. MainFormTest's SetUp copies the services file and the toolbar and icon pictures
 * from the build tree into that home's program folder. makeForm then builds one form per test, and
 * TearDown destroys that form before the home. MainFormSixTest starts each case with six loaded
 * pictures titled 1 to 6. Actions that open a modal dialog block inside its event loop, so those
 * tests answer it from a timer that polls QApplication::activeModalWidget: answerNextMessageBox
 * for a single box, ModalScript for a sequence. Tests that need a fresh form inside one case call
 * makeForm again, which replaces the previous form.
 */
#include "albumform.h"
#include "imagebutton.h"
#include "imagecodecs.h"
#include "imageeditform.h"
#include "imageopendialog.h"
#include "mainform.h"
#include "modernfixtures.h"
#include "menuitemproxy.h"
#include "settingsstore.h"
#include "singleinstance.h"
#include "testenv.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QProgressDialog>
#include <QToolButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QHeaderView>
#include <QStyle>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lumenbox;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

namespace {

// Joins the compile-time LUMENBOX_BINARY_DIR with "/bin/", so callers append file and folder names
// straight onto the result.
QString binaryDir()
{
    return QStringLiteral(LUMENBOX_BINARY_DIR) + QStringLiteral("/bin/");
}

// Creates `to` first, then copies only the plain files directly inside `from`. Subfolders are not
// entered, and QFile::copy leaves any file already present under the target name as it is.
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &info : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(info.absoluteFilePath(), to + QLatin1Char('/') + info.fileName());
}

// Returns the bytes of a solid-colour RGB888 JPEG from imaging::encodeJpeg. Tests write these as
// readable pictures, and truncate them to make damaged ones.
QByteArray jpeg(int width, int height, QRgb colour = qRgb(200, 80, 40))
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return imaging::encodeJpeg(image);
}

// Answers the next modal message box with `button` and records its text.
void answerNextMessageBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    // The timer and the try counter live on the heap because this function returns long before the
    // box appears. The lambda alone owns them and frees them when it stops.
    auto *poll = new QTimer;
    auto *tries = new int(0);
    // Runs every 10 ms. A modal widget that is not a QMessageBox, or no modal widget at all, only
    // counts as one more try.
    QObject::connect(poll, &QTimer::timeout, [poll, tries, button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            if (text)
                *text = box->text();
            box->button(button)->click();
        }
        // Stops after answering one box, or after 500 empty tries (about five seconds at 10 ms),
        // so a box that never comes does not leave the timer running. deleteLater is used because
        // the code is still inside the timer's own timeout signal.
        if (box || ++*tries > 500) {
            poll->stop();
            poll->deleteLater();
            delete tries;
        }
    });
    poll->start(10);
}

// A program folder with the real services file and pictures, in a private home.
class MainFormTest : public ::testing::Test
{
protected:
    // Each test gets a fresh TestHome, so settings and files never carry over. The form looks for
    // services.enc, data/images and data/icons under the program folder, which is why they are
    // copied there before any form exists.
    void SetUp() override
    {
        home = std::make_unique<TestHome>();
        program = home->programFolder();
        QFile::copy(binaryDir() + QStringLiteral("services.enc"),
                    program + QStringLiteral("services.enc"));
        copyFolder(binaryDir() + QStringLiteral("data/images"),
                   program + QStringLiteral("data/images"));
        copyFolder(binaryDir() + QStringLiteral("data/icons"),
                   program + QStringLiteral("data/icons"));
        // Pictures written by picture() go here. The path ends in a slash, so names are appended
        // directly.
        pictures = home->path() + QStringLiteral("/pictures/");
    }

    // The form is destroyed first, so anything it does while being destroyed still finds the home
    // folder it writes into.
    void TearDown() override
    {
        form.reset();
        home.reset();
    }

    // Replaces, and so destroys, any earlier form. With the tray reported as available, closing a
    // window that holds images hides it instead of minimising it; tests that need the other case
    // switch it off.
    TMainForm &makeForm()
    {
        form = std::make_unique<TMainForm>();
        form->setTrayAvailable(true);
        return *form;
    }

    // Writes a width x height JPEG at pictures + name and returns that full path. The name may
    // include a subfolder, as with "folder/x.jpg".
    QString picture(const QString &name, int width = 160, int height = 120)
    {
        const QString path = pictures + name;
        writeFile(path, jpeg(width, height));
        return path;
    }

    // Reads Title row by row in model order, so one comparison checks both which files were taken
    // and where they ended up.
    QStringList titles() const
    {
        QStringList list;
        for (int row = 0; row < form->ThumbModel->count(); ++row)
            list.append(form->ThumbModel->entry(row)->Title);
        return list;
    }

    // Clears the selection first and then adds each row, so the selection ends up as exactly the
    // given rows; an empty list leaves nothing selected.
    void select(std::initializer_list<int> rows)
    {
        form->ThumbList->clearSelection();
        for (int row : rows)
            form->ThumbList->selectRow(row, false);
    }

    std::unique_ptr<TestHome> home;
    std::unique_ptr<TMainForm> form;
    QString program;
    QString pictures;
};

// --- adding

TEST_F(MainFormTest, AddFolderKeepsReadableImagesAndCountsEveryName)
{
    picture(QStringLiteral("a.jpg"));
    picture(QStringLiteral("b.jpg"));
    picture(QStringLiteral("c.JPG"));
    writeFile(pictures + QStringLiteral("notes.txt"), "text");
    writeFile(pictures + QStringLiteral("readme.md"), "text");
    // A folder whose name looks like a picture must be neither counted nor entered; its inner.jpg
    // never shows up.
    QDir().mkpath(pictures + QStringLiteral("sub.jpg")); // a folder with an image's name
    writeFile(pictures + QStringLiteral("sub.jpg/inner.jpg"), jpeg(10, 10));
    TMainForm &f = makeForm();

    f.AddFolder(pictures);
    // "c.JPG" is taken, so the extension match ignores case. Each title is the file name without
    // its extension.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // The count covers only names with an image extension, here three; the text files and the
    // sub.jpg folder are not included.
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("3 images loaded... Done"));
    EXPECT_TRUE(f.FModified);
    for (int row = 0; row < 3; ++row) {
        // Order numbers start at 1 and follow list position.
        EXPECT_EQ(f.ThumbModel->entry(row)->Order, row + 1);
        // A 160x120 source fits the 100-pixel thumbnail box at scale 100/160 = 0.625, which gives
        // 100x75. The preview keeps 160x120.
        EXPECT_EQ(f.ThumbModel->entry(row)->Thumbnail.size(), QSize(100, 75));
        EXPECT_EQ(f.ThumbModel->entry(row)->Preview.size(), QSize(160, 120));
    }
    EXPECT_FALSE(f.JvProgress->isVisible());
}

// Every extension of the formats read through their own libraries is taken from a
// folder: the raw extensions hold a DNG (the content decides, LibRaw reads it under
// any raw name), the others files of their own kind.
TEST_F(MainFormTest, AddFolderTakesTheLibraryFormats)
{
    // The single source image for every converter. The tool helper gets it as in.png and returns
    // the bytes of the named output file.
    QImage scene(64, 48, QImage::Format_RGB888);
    scene.fill(qRgb(30, 140, 220));
    QStringList expected;
    // Writes "f<ext>.<ext>" and expects the title "f<ext>". An ASSERT inside this lambda returns
    // only from the lambda, so a converter that produced nothing records a failure while the loop
    // goes on.
    const auto put = [&](const QString &extension, const QByteArray &bytes) {
        ASSERT_FALSE(bytes.isEmpty()) << extension.toStdString();
        writeFile(pictures + QStringLiteral("f") + extension + QLatin1Char('.') + extension, bytes);
        expected.append(QStringLiteral("f") + extension);
    };
    const auto tool = [&](const char *program, const QStringList &arguments, const char *out) {
        return test::convertWithTool(scene, QString::fromLatin1(program), arguments,
                                     QString::fromLatin1(out));
    };
    // One HEIC file from heif-enc is stored under all three HEIF extensions.
    const QByteArray heic = tool("heif-enc", {QStringLiteral("in.png"), QStringLiteral("-o"),
                                              QStringLiteral("o.heic")}, "o.heic");
    for (const char *extension : {"heic", "heif", "hif"})
        put(QString::fromLatin1(extension), heic);
    put(QStringLiteral("avif"), tool("heif-enc", {QStringLiteral("in.png"), QStringLiteral("-o"),
                                                  QStringLiteral("o.avif")}, "o.avif"));
    put(QStringLiteral("webp"), tool("cwebp", {QStringLiteral("-quiet"), QStringLiteral("in.png"),
                                               QStringLiteral("-o"), QStringLiteral("o.webp")},
                                     "o.webp"));
    QImage preview(160, 150, QImage::Format_RGB888);
    preview.fill(qRgb(30, 140, 220));
    // One DNG built from the scene plus an embedded 160x150 preview is stored under every raw
    // extension in the list below.
    const QByteArray dng = test::makeDng(scene, preview, 1);
    for (const char *extension : {"crw", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "dng",
                                  "orf", "rw2", "raf", "pef", "x3f", "bay", "mrw", "dcr", "kdc",
                                  "erf", "mos", "3fr", "iiq", "rwl", "srw", "raw"})
        put(QString::fromLatin1(extension), dng);
    // A small monochrome DICOM from the test helper, stored under each of the three DICOM
    // extensions.
    const QByteArray dicom = test::makeDicom({4, 2, 1, 16, false, "MONOCHROME2", 0, nullptr,
                                              nullptr, test::words({1, 2, 3, 4, 5, 6, 7, 8})});
    for (const char *extension : {"dcm", "dic", "dicom"})
        put(QString::fromLatin1(extension), dicom);
    put(QStringLiteral("wmf"), test::makeWmf(64, 32));
    // ffmpeg turns the single PNG into a file in each video container. Each file only needs a
    // readable frame for a thumbnail.
    for (const char *extension : {"avi", "mpg", "mpeg", "wmv", "mp4", "m4v", "mkv", "webm", "mov"}) {
        const QString out = QStringLiteral("o.") + QString::fromLatin1(extension);
        put(QString::fromLatin1(extension),
            tool("ffmpeg", {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                            QStringLiteral("in.png"), QStringLiteral("-r"), QStringLiteral("25"),
                            out},
                 qPrintable(out)));
    }
    TMainForm &f = makeForm();

    f.AddFolder(pictures);
    // AddFolder lists names in case-insensitive order, so the expected titles are sorted the same
    // way before the comparison.
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(titles(), expected);
    // A non-null thumbnail on every row shows that each format was actually decoded, not just
    // matched by its extension.
    for (int row = 0; row < f.ThumbModel->count(); ++row)
        EXPECT_FALSE(f.ThumbModel->entry(row)->Thumbnail.isNull()) << row;
}

TEST_F(MainFormTest, AddImageFiltersEndWithTheNewFormats)
{
    // The last five filters are the newer formats, and the entry just before them is the older
    // video filter. The order matters because the Add Image dialog shows the filters as they are
    // listed.
    const QStringList filters = TMainForm::ImageDialogFilters();
    ASSERT_GE(filters.size(), 5);
    EXPECT_EQ(filters.at(filters.size() - 6), QStringLiteral("Windows Media Video (*.wmv)"));
    EXPECT_EQ(filters.mid(filters.size() - 5),
              (QStringList{QStringLiteral("HEIF Image (*.heic *.heif *.hif)"),
                           QStringLiteral("AV1 Image (*.avif)"),
                           QStringLiteral("WebP Image (*.webp)"),
                           QStringLiteral("More Camera RAW (*.cr3 *.nrw *.arw *.dng *.rw2 *.srw "
                                          "*.kdc *.erf *.mos *.3fr *.iiq *.rwl)"),
                           QStringLiteral("Video (*.mp4 *.m4v *.mkv *.webm *.mov)")}));
}

TEST_F(MainFormTest, AddFolderLeavesOutDamagedFilesSilently)
{
    picture(QStringLiteral("a.jpg"));
    QByteArray broken = jpeg(200, 200);
    // Only the first 100 bytes remain, so the JPEG header is present but the image data is cut
    // off.
    broken.truncate(100);
    writeFile(pictures + QStringLiteral("b.jpg"), broken);
    writeFile(pictures + QStringLiteral("c.png"), "not a picture at all");
    picture(QStringLiteral("d.jpg"));
    TMainForm &f = makeForm();

    f.AddFolder(pictures);
    // Both damaged files drop out without any message box. Order numbers are given over the kept
    // entries only, so "d" gets 2 and leaves no gap.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    // The count reports all four image-named files, including the two that could not be read.
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("4 images loaded... Done"));
    EXPECT_EQ(f.ThumbModel->entry(1)->Order, 2);
}

TEST_F(MainFormTest, AddFolderWithoutImagesChangesNothing)
{
    QDir().mkpath(pictures + QStringLiteral("one"));
    QDir().mkpath(pictures + QStringLiteral("two"));
    TMainForm &f = makeForm();
    // Sets a known status so the test can see that the empty and the missing folder both leave it
    // untouched.
    f.ShowStatus(QStringLiteral("before"));

    f.AddFolder(pictures);
    f.AddFolder(home->path() + QStringLiteral("/missing"));
    EXPECT_EQ(f.ThumbModel->count(), 0);
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("before"));
    EXPECT_FALSE(f.FModified);
}

TEST_F(MainFormTest, NewEntriesTakeTheDefaultServiceOrTheFirstOne)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    TMainForm &f = makeForm();
    // At least two services are needed so that the chosen default differs from the fallback, which
    // is the first service.
    ASSERT_GE(f.cbIconList->count(), 2);
    const QString second = f.cbIconList->itemData(1).toString();

    WriteOption(QStringLiteral("default_service"), second);
    // The same path is added twice here and both calls succeed, so AddFile does not reject
    // duplicates. Each new entry reads default_service at the time it is added.
    ASSERT_TRUE(f.AddFile(a));
    EXPECT_EQ(f.FFileList.back()->ServiceUrl, second);

    WriteOption(QStringLiteral("default_service"), QStringLiteral("no-such-service"));
    ASSERT_TRUE(f.AddFile(a));
    // A default_service that names no known service falls back to the first entry of
    // FUploadServices' list.
    EXPECT_EQ(f.FFileList.back()->ServiceUrl, f.FUploadServices->ServicesList().first().Url);
}

TEST_F(MainFormTest, AddFileRefusesMissingFilesAndInMemoryPaths)
{
    TMainForm &f = makeForm();
    EXPECT_FALSE(f.AddFile(pictures + QStringLiteral("missing.jpg")));
    // kScreenshotPath marks pictures held only in memory. Because there is no file behind it,
    // AddFile refuses it like a missing file.
    EXPECT_FALSE(f.AddFile(TFileEntry::kScreenshotPath));
    EXPECT_EQ(f.ThumbModel->count(), 0);
    EXPECT_FALSE(f.FModified);
}

TEST_F(MainFormTest, DroppedFolderAndFileAreAddedInOrder)
{
    picture(QStringLiteral("folder/x.jpg"));
    picture(QStringLiteral("folder/y.jpg"));
    const QString single = picture(QStringLiteral("single.jpg"));
    TMainForm &f = makeForm();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pictures + QStringLiteral("folder")),
                  QUrl::fromLocalFile(single)});
    // The enter event must be accepted before the drop, because the view takes a drop only after
    // an accepted drag.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.ThumbList->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.ThumbList->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    // Adding runs after the drop returns, so the test waits up to five seconds for all three
    // entries. The extra qWait(0) lets the final status update run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ThumbModel->count() == 3; }, 5000));
    QTest::qWait(0);
    // The folder's pictures come first and the single file last, in the order of the dropped URLs.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("x"), QStringLiteral("y"),
                                     QStringLiteral("single")}));
    // The final status reports the folder's two images, not three.
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("2 images loaded"));
}

TEST_F(MainFormTest, DragsWithoutFilesAreRefused)
{
    TMainForm &f = makeForm();
    QMimeData data;
    data.setText(QStringLiteral("just text"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.ThumbList->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // A URL is not enough: a remote https address is refused just like plain text, so only local
    // files start a drag.
    data.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg"))});
    QDragEnterEvent remote(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.ThumbList->viewport(), &remote);
    EXPECT_FALSE(remote.isAccepted());
}

// --- reordering, rotating, removing

class MainFormSixTest : public MainFormTest
{
protected:
    // After loading, FModified is reset, so each test sees only the changes it makes itself.
    void SetUp() override
    {
        MainFormTest::SetUp();
        for (int i = 1; i <= 6; ++i)
            picture(QStringLiteral("%1.jpg").arg(i));
        makeForm().AddFolder(pictures);
        ASSERT_EQ(form->ThumbModel->count(), 6);
        form->FModified = false;
    }

    // Emits the view's signals in the order a real drag produces them. The start records the
    // source row, the drop passes an empty path list with the target row (−1 for empty space), and
    // the end clears the drag state. Waiting and processing events lets any queued handling finish
    // before the test checks.
    void dragAndDrop(int sourceRow, int targetRow)
    {
        Q_EMIT form->ThumbList->itemDragStarted(sourceRow);
        Q_EMIT form->ThumbList->pathsDropped({}, targetRow, true);
        Q_EMIT form->ThumbList->itemDragEnded();
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
};

TEST_F(MainFormSixTest, DroppingAnItemOnAnotherExchangesThem)
{
    // Rows 4 and 1 swap places: 1,2,3,4,5,6 becomes 1,5,3,4,2,6. The others stay where they are.
    dragAndDrop(4, 1);
    EXPECT_EQ(titles().join(QLatin1Char(',')), QStringLiteral("1,5,3,4,2,6"));
    EXPECT_TRUE(form->FModified);
    EXPECT_EQ(form->FDragSourceIndex, -1);
    EXPECT_EQ(form->FDropTargetIndex, -1);
}

TEST_F(MainFormSixTest, DroppingAnItemOnEmptySpaceMovesItLast)
{
    // A drop on empty space moves "2" to the end and the rest move up one place.
    dragAndDrop(1, -1);
    EXPECT_EQ(titles().join(QLatin1Char(',')), QStringLiteral("1,3,4,5,6,2"));
}

TEST_F(MainFormSixTest, RotationsWrapAroundAndTurnThePictures)
{
    select({0});
    TFileEntry *entry = form->ThumbModel->entry(0);
    // Counterclockwise adds 90 degrees, wrapping at 360. From 0 it gives 90, and the 100x75
    // thumbnail and 160x120 preview turn into 75x100 and 120x160.
    form->actRotatecounterclockwise->trigger();
    EXPECT_EQ(entry->Rotate, 90);
    EXPECT_EQ(entry->Thumbnail.size(), QSize(75, 100));
    EXPECT_EQ(entry->Preview.size(), QSize(120, 160));
    EXPECT_TRUE(form->FModified);
    for (int i = 0; i < 3; ++i)
        form->actRotatecounterclockwise->trigger();
    EXPECT_EQ(entry->Rotate, 0);
    EXPECT_EQ(entry->Thumbnail.size(), QSize(100, 75));
    // Clockwise subtracts 90 degrees and wraps, so from 0 it gives 270.
    form->actRotateclockwise->trigger();
    EXPECT_EQ(entry->Rotate, 270);
}

TEST_F(MainFormSixTest, UploadedImagesDoNotTurn)
{
    // An ImageUrl marks the entry as uploaded. Rotation skips that entry but still turns entry 3,
    // which was selected with it.
    form->ThumbModel->entry(2)->ImageUrl = QStringLiteral("https://host.example/a.jpg");
    select({2, 3});
    form->actRotateclockwise->trigger();
    EXPECT_EQ(form->ThumbModel->entry(2)->Rotate, 0);
    EXPECT_EQ(form->ThumbModel->entry(3)->Rotate, 270);
}

TEST_F(MainFormSixTest, RemovingKeepsUploadsAndTracksModified)
{
    // An entry that is still uploading is not removed, so "Remove all" leaves one entry in both
    // the model and FFileList.
    form->ThumbModel->entry(0)->Uploading = true;
    form->actSelectAll->trigger();
    EXPECT_EQ(form->ThumbList->selectedCount(), 6);
    form->actRemoveImage->trigger();
    EXPECT_EQ(form->ThumbModel->count(), 1);
    EXPECT_EQ(form->FFileList.size(), 1u);
    EXPECT_TRUE(form->FModified);
    form->ThumbModel->entry(0)->Uploading = false;
    form->actSelectAll->trigger();
    form->actRemoveImage->trigger();
    EXPECT_EQ(form->ThumbModel->count(), 0);
    // Once the list is empty and there is no project file, FModified is cleared again.
    EXPECT_FALSE(form->FModified); // nothing left of an unsaved collection
}

TEST_F(MainFormSixTest, RemovingEverythingFromAProjectStaysModified)
{
    // With a project file name set, emptying the list is a change to the saved project, so
    // FModified stays set.
    form->FProjectFileName = home->path() + QStringLiteral("/album.lbp");
    form->actSelectAll->trigger();
    form->actRemoveImage->trigger();
    EXPECT_EQ(form->ThumbModel->count(), 0);
    EXPECT_TRUE(form->FModified);
}

TEST_F(MainFormSixTest, SelectionStatusTexts)
{
    struct Case { std::vector<int> rows; const char *text; };
    // With one row selected the status shows position/total (row 2 gives "3/6"). With several it
    // shows the total and the selected count, and with none just the total. The status changes on
    // selection alone, with no explicit refresh.
    const Case cases[] = {{{2}, "3/6 image selected"}, {{0, 4, 5}, "6 images, 3 selected"},
                          {{}, "6 images"}};
    for (const Case &c : cases) {
        form->ThumbList->clearSelection();
        for (int row : c.rows)
            form->ThumbList->selectRow(row, false);
        EXPECT_EQ(form->StatusPanel0->text(), QLatin1String(c.text));
    }
}

// --- the info panel

TEST_F(MainFormSixTest, SelectingNeverCountsAsAnEditButTypingDoes)
{
    // Selecting fills eTitle from the entry, here entry 3 whose title is "4". Filling the field
    // this way must not be taken as the user editing it.
    select({0});
    select({3});
    EXPECT_EQ(form->eTitle->text(), QStringLiteral("4"));
    EXPECT_FALSE(form->FModified);
    EXPECT_NE(form->StatusPanel0->text(), QStringLiteral("Updated image data"));

    // One typed key is appended to the shown title and written straight into the entry, which sets
    // FModified and the status text.
    QTest::keyClick(form->eTitle, Qt::Key_X);
    EXPECT_EQ(form->ThumbModel->entry(3)->Title, QStringLiteral("4x"));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Updated image data"));
    EXPECT_TRUE(form->FModified);
}

TEST_F(MainFormSixTest, EditsApplyToEverySelectedImage)
{
    // Entry 1 is uploaded, so its service must stay the same while the other selected entries
    // change theirs.
    form->ThumbModel->entry(1)->ImageUrl = QStringLiteral("https://host.example/b.jpg");
    const QString before = form->ThumbModel->entry(1)->ServiceUrl;
    select({0, 1, 2});
    // The six pictures were loaded without tags, so the shared tag field starts empty for this
    // selection.
    EXPECT_TRUE(form->eTags->text().isEmpty());
    QTest::keyClicks(form->eTags, QStringLiteral("sea"));
    form->eComments->setPlainText(QStringLiteral("line one\nline two"));
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(form->ThumbModel->entry(row)->Tags, QStringLiteral("sea"));
        EXPECT_EQ(form->ThumbModel->entry(row)->Comments, QStringLiteral("line one\nline two"));
    }
    // Takes whichever of the first two combo indexes is not the current service, so
    // setCurrentIndex really changes the value and the change handler runs.
    const int other = form->cbIconList->findData(before) == 0 ? 1 : 0;
    form->cbIconList->setCurrentIndex(other);
    const QString chosen = form->cbIconList->itemData(other).toString();
    EXPECT_EQ(form->ThumbModel->entry(0)->ServiceUrl, chosen);
    EXPECT_EQ(form->ThumbModel->entry(1)->ServiceUrl, before); // uploaded: kept
    EXPECT_EQ(form->ThumbModel->entry(2)->ServiceUrl, chosen);
    // Entry 3 was not selected, so it keeps its empty tags.
    EXPECT_EQ(form->ThumbModel->entry(3)->Tags, QString());
}

TEST_F(MainFormSixTest, AddressesShowOnlyForUploadedImages)
{
    TFileEntry *entry = form->ThumbModel->entry(0);
    // Setting ImageUrl and ThumbUrl directly makes the entry look uploaded; the panel reads these
    // fields when the selection changes.
    entry->ImageUrl = QStringLiteral("https://host.example/i.jpg");
    entry->ThumbUrl = QStringLiteral("https://host.example/t.jpg");
    select({0});
    EXPECT_TRUE(form->eImageUrl->isVisibleTo(form.get()));
    EXPECT_TRUE(form->lblThumbUrl->isVisibleTo(form.get()));
    EXPECT_EQ(form->eThumbUrl->text(), entry->ThumbUrl);
    // The service combo is disabled for an uploaded entry, and the error button stays hidden while
    // Error is empty.
    EXPECT_FALSE(form->cbIconList->isEnabled());
    EXPECT_FALSE(form->sbImageError->isVisibleTo(form.get()));
    // The copy button puts the image address on the clipboard and reports "Done" in the status.
    form->sbImageUrl->click();
    EXPECT_EQ(QApplication::clipboard()->text(), entry->ImageUrl);
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Done"));

    // The deletion address shows only where the host gave one, with its own copy button.
    EXPECT_FALSE(form->eDeleteUrl->isVisibleTo(form.get()));
    entry->DeleteUrl = QStringLiteral("https://host.example/delete/i/7f3a");
    // Clearing and reselecting makes the panel read the entry again, so the newly set DeleteUrl
    // shows up.
    select({});
    select({0});
    EXPECT_TRUE(form->lblDeleteUrl->isVisibleTo(form.get()));
    EXPECT_EQ(form->eDeleteUrl->text(), entry->DeleteUrl);
    form->sbDeleteUrl->click();
    EXPECT_EQ(QApplication::clipboard()->text(), entry->DeleteUrl);

    // An entry with an error and no ImageUrl shows neither address, keeps the service combo usable
    // and shows the error button.
    form->ThumbModel->entry(1)->Error = QStringLiteral("IMAGE_URL");
    select({1});
    EXPECT_FALSE(form->eImageUrl->isVisibleTo(form.get()));
    EXPECT_FALSE(form->eDeleteUrl->isVisibleTo(form.get()));
    EXPECT_TRUE(form->cbIconList->isEnabled());
    EXPECT_TRUE(form->sbImageError->isVisibleTo(form.get()));
}

TEST_F(MainFormTest, SizeLabelForFilesAndCapturedPictures)
{
    const QString longName = QStringLiteral("abcdefghij0123456789ABCDEFGHIJklmnop.jpg");
    // Forty characters, long enough to be shortened in the label.
    ASSERT_EQ(longName.size(), 40);
    TMainForm &f = makeForm();
    ASSERT_TRUE(f.AddFile(picture(longName, 640, 480)));
    TFileEntry *entry = f.ThumbModel->entry(0);
    entry->FileSize = 2048;
    select({0});
    // FileSize 2048 divided by 1024 gives "2 KB". The pixel size comes from the 640x480 picture.
    EXPECT_EQ(f.lblImgFileSize->text(), QStringLiteral("2 KB (640x480)"));
    // The shown name keeps the first ten characters and the last ten ("klmnop.jpg"), joined by
    // "...". The full name goes into the tooltip.
    EXPECT_EQ(f.lblImgFileName->text(), QStringLiteral("abcdefghij...klmnop.jpg"));
    EXPECT_EQ(f.lblImgFileName->toolTip(), longName);

    QImage captured(1000, 800, QImage::Format_ARGB32);
    captured.fill(Qt::blue);
    // A captured picture has no file behind it, so it gets fixed tags, a numbered "Screenshot #"
    // title and the next Order number. RefreshControls is called by hand before the size label is
    // checked.
    f.AddPicture(captured);
    f.RefreshControls();
    ASSERT_EQ(f.ThumbModel->count(), 2);
    const TFileEntry *shot = f.ThumbModel->entry(1);
    EXPECT_EQ(shot->Tags, QStringLiteral("Screenshot, Snapshot"));
    EXPECT_TRUE(shot->Title.startsWith(QStringLiteral("Screenshot #")));
    EXPECT_EQ(shot->Order, 2);
    select({1});
    // Without a file the size is an estimate, which the leading "~" marks.
    EXPECT_EQ(f.lblImgFileSize->text(), QStringLiteral("~55 KB (1000x800)"));
    select({0, 1});
    // With several entries selected, the name label shows the count and the size label is left
    // empty.
    EXPECT_EQ(f.lblImgFileName->text(), QStringLiteral("2 images"));
    EXPECT_TRUE(f.lblImgFileSize->text().isEmpty());
}

// --- enabling actions and buttons

TEST_F(MainFormSixTest, RefreshControlsFollowsSelectionAndUploadState)
{
    // With nothing selected, the commands that act on a selection are disabled and the info area
    // shows the list summary page.
    form->ThumbList->clearSelection();
    EXPECT_FALSE(form->actRemoveImage->isEnabled());
    EXPECT_FALSE(form->actRotateclockwise->isEnabled());
    EXPECT_EQ(form->lblImagesCount->text(), QStringLiteral("6 images"));
    EXPECT_EQ(form->pageImageInfo->currentWidget(), form->pnlImagesList);

    select({0});
    EXPECT_TRUE(form->actRemoveImage->isEnabled());
    EXPECT_TRUE(form->actRotateclockwise->isEnabled());
    EXPECT_TRUE(form->menuRotateclockwise->isEnabled());
    EXPECT_EQ(form->pageInfo->currentWidget(), form->pnlItemInfo);

    // An uploaded entry can still be removed, but every rotation control is off: both actions, the
    // menu and both image buttons.
    form->ThumbModel->entry(1)->ImageUrl = QStringLiteral("https://host.example/x.jpg");
    select({1});
    EXPECT_TRUE(form->actRemoveImage->isEnabled());
    EXPECT_FALSE(form->actRotateclockwise->isEnabled());
    EXPECT_FALSE(form->actRotatecounterclockwise->isEnabled());
    EXPECT_FALSE(form->menuRotateclockwise->isEnabled());
    EXPECT_FALSE(form->IBRRight->isEnabled());
    EXPECT_FALSE(form->IBRLeft->isEnabled());

    // For an entry that is still uploading, the Remove action stays enabled while the Remove
    // button is disabled and shows its disabled picture. The action and the button follow
    // different rules.
    form->ThumbModel->entry(2)->Uploading = true;
    select({2});
    EXPECT_TRUE(form->actRemoveImage->isEnabled());
    EXPECT_FALSE(form->IBRemove->isEnabled());
    EXPECT_EQ(form->IBRemove->CurrentPictureType(), ibpDisabled);

    // Uploading is cleared after Select All and before Remove, so all six go. The controls must
    // then show the empty-list state.
    form->actSelectAll->trigger();
    form->ThumbModel->entry(2)->Uploading = false;
    form->actRemoveImage->trigger();
    EXPECT_FALSE(form->actRemoveImage->isEnabled());
    EXPECT_FALSE(form->actRotateclockwise->isEnabled());
    EXPECT_EQ(form->lblImagesCount->text(), QStringLiteral("No images"));
    EXPECT_EQ(form->pageInfo->currentWidget(), form->pnlItemInfoEmpty);
}

TEST_F(MainFormTest, EmptyListStartsWithItsActionsDisabled)
{
    TMainForm &f = makeForm();
    // Every command that needs an image starts disabled, and its button shows the disabled
    // picture. Add is the only command available.
    for (QAction *a : {f.actRemoveImage, f.actUpload, f.actRotateclockwise,
                       f.actRotatecounterclockwise, f.actStopUpload})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (TImageButton *b : {f.IBRemove, f.IBUpload, f.IBRRight, f.IBRLeft})
        EXPECT_EQ(b->CurrentPictureType(), ibpDisabled) << b->objectName().toStdString();
    EXPECT_TRUE(f.actAddImage->isEnabled());
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"))));
    // Upload needs images but no selection, so one added file is enough to enable it and light its
    // button.
    EXPECT_TRUE(f.actUpload->isEnabled());
    EXPECT_EQ(f.IBUpload->CurrentPictureType(), ibpCool);
}

TEST_F(MainFormTest, EditImageOpensTheEditorAndTakesASavedPicture)
{
    TMainForm &f = makeForm();
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"), 40, 30)));
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("b.jpg"), 40, 30)));
    select({0});
    f.FModified = false;
    // Closed without saving: the entry and the collection stay as they were.
    bool shown = false;
    // actEditImage blocks while the editor runs, so this zero-delay timer fires inside the
    // editor's event loop. It records whether the editor was visible and then rejects it.
    QTimer::singleShot(0, [&] {
        shown = TImageEditForm::current() && TImageEditForm::current()->isVisible();
        if (shown)
            TImageEditForm::current()->reject();
    });
    f.actEditImage->trigger();
    EXPECT_TRUE(shown);
    // After closing, current() is null again, so a later trigger opens a fresh editor.
    EXPECT_EQ(TImageEditForm::current(), nullptr);
    EXPECT_FALSE(f.FModified);

    const QString target = pictures + QStringLiteral("edited.png");
    QTimer::singleShot(0, [&] {
        TImageEditForm *editor = TImageEditForm::current();
        // Waits up to ten seconds for the editor to load the picture before saving; without a
        // loaded editor the lambda does nothing.
        if (!editor || !QTest::qWaitFor([&] { return editor->isLoaded(); }, 10000))
            return;
        // Replaces the editor's save-name prompt with a fixed target, so "Save Copy As" needs no
        // dialog.
        editor->setSaveNameProvider([&](auto &&...) { return target; });
        editor->actSaveCopyAs->trigger();
    });
    f.actEditImage->trigger();
    // The entry now points at the saved copy, which counts as a change to the collection.
    EXPECT_EQ(f.ThumbModel->entry(0)->Path, target);
    EXPECT_TRUE(f.FModified);
    EXPECT_TRUE(QFile::exists(target));
}

TEST_F(MainFormTest, EveryCommandIsInItsPlace)
{
    TMainForm &f = makeForm();
    // Each of these commands must be reachable from the menu or toolbar.
    for (QAction *a : {f.actAddImage, f.actAddDirectory, f.actRemoveImage, f.actSave, f.actExit,
                       f.actUpload, f.actEditImage, f.actServicesSettings, f.actAbout,
                       f.actUpdates, f.actAlbum, f.actClipboardPaste, f.actScreen})
        EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
    EXPECT_TRUE(f.IBAlbum->isVisibleTo(&f));
    EXPECT_TRUE(f.IBEditImage->isVisibleTo(&f));
    EXPECT_TRUE(f.IBUpload->isVisibleTo(&f));
    EXPECT_TRUE(f.IBAdd->isVisibleTo(&f));
    EXPECT_EQ(f.actAddImage->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(f.actSaveAs->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(f.actAddDirectory->toolTip(), QStringLiteral("Add Images from Directory"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lumenbox"));
    EXPECT_EQ(f.minimumSize(), QSize(520, 600));
}

// --- start-up

TEST_F(MainFormTest, MissingToolbarPictureHidesTheToolbarOnly)
{
    // Two toolbar pictures are removed before the form is built. The form then hides the whole top
    // panel but still works, as the removal through the action shows.
    QFile::remove(program + QStringLiteral("data/images/exitImageDis.gif"));
    QFile::remove(program + QStringLiteral("data/images/moreImageOver.gif"));
    TMainForm &f = makeForm();
    EXPECT_FALSE(f.PanelTop->isVisibleTo(&f));
    const QString a = picture(QStringLiteral("a.jpg"));
    ASSERT_TRUE(f.AddFile(a));
    f.ThumbList->selectRow(0, true);
    f.actRemoveImage->trigger();
    EXPECT_EQ(f.ThumbModel->count(), 0);

    QFile::copy(binaryDir() + QStringLiteral("data/images/exitImageDis.gif"),
                program + QStringLiteral("data/images/exitImageDis.gif"));
    // With the "disabled exit" picture back, loading succeeds even though the "more" picture is
    // still missing, so that picture is optional.
    EXPECT_TRUE(f.LoadToolbarPictures()); // "more" is not needed
}

TEST_F(MainFormTest, DamagedServicesFileIsExplainedAndAddsNothing)
{
    // A services file that cannot be read leaves the form without services. The notice names the
    // program folder, and AddFile refuses pictures because a new entry needs a service.
    writeFile(program + QStringLiteral("services.enc"), "garbage");
    TMainForm &f = makeForm();
    EXPECT_FALSE(f.servicesError().isEmpty());
    EXPECT_TRUE(f.servicesNotice->isVisibleTo(&f));
    EXPECT_TRUE(f.servicesNotice->text().contains(program));
    EXPECT_EQ(f.cbIconList->count(), 0);
    EXPECT_FALSE(f.AddFile(picture(QStringLiteral("a.jpg"))));
    EXPECT_EQ(f.ThumbModel->count(), 0);

    QFile::remove(program + QStringLiteral("services.enc"));
    // Built directly rather than through makeForm, to check that a missing file also shows the
    // notice.
    TMainForm missing;
    EXPECT_TRUE(missing.servicesNotice->isVisibleTo(&missing));
}

TEST_F(MainFormTest, CommandLineAddsImagesAndIgnoresTheRest)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    const QString b = picture(QStringLiteral("b.jpg"));
    TMainForm &f = makeForm();
    // The pictures folder holds a.jpg and b.jpg too, so any folder handling would have added them
    // twice. Only the two file arguments are taken, in order; the missing file, the folder and the
    // "/upload" switch are ignored.
    f.ProcessCommandLine({a, home->path() + QStringLiteral("/nothing.jpg"), pictures,
                          QStringLiteral("/upload"), b});
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Ignored arguments do not bring up a message box.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainFormTest, CommandLineOpensProjects)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    const QString project = home->path() + QStringLiteral("/album.LBP");
    // The upper-case ".LBP" extension is still recognised as a project, and the non-ASCII title
    // shows that the file is read as UTF-8.
    writeFile(project, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                      "<Lumenbox_Project><Images><Image><Path>%1</Path>"
                                      "<Title>Sommer in Köln</Title><Order>1</Order></Image>"
                                      "</Images></Lumenbox_Project>")
                           .arg(a)
                           .toUtf8());
    TMainForm &f = makeForm();
    f.ProcessCommandLine({project});
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Sommer in Köln")});
    EXPECT_EQ(f.FProjectFileName, project);
    // A project that has just been opened is not modified.
    EXPECT_FALSE(f.FModified);
    EXPECT_EQ(f.StatusPanel0->text(),
              QStringLiteral("Open project %1 (1 images loaded)").arg(project));
}

TEST_F(MainFormTest, SecondStartHandsItsFilesToTheRunningWindow)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    const QString b = picture(QStringLiteral("b.jpg"));
    QTemporaryDir sockets;
    // Both instances use the same socket path inside a temporary folder, so the test cannot reach
    // a real running program.
    SingleInstance running(sockets.filePath(QStringLiteral("lumenbox.sock")));
    ASSERT_TRUE(running.listen());
    TMainForm &f = makeForm();
    QObject::connect(&running, &SingleInstance::argumentsReceived, &f,
                     &TMainForm::OnInstanceArguments);
    // Hidden first, so the test can see the handed-over files bring the window back.
    f.hide();

    SingleInstance second(sockets.filePath(QStringLiteral("lumenbox.sock")));
    // The second instance sends its arguments over the socket. OnInstanceArguments, connected
    // above, adds them and shows the window again.
    ASSERT_TRUE(second.handOver({a, b}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ThumbModel->count() == 2; }, 5000));
    EXPECT_TRUE(f.isVisible());
}

// --- closing

TEST_F(MainFormTest, ClosingWithImagesHidesToTheTray)
{
    TMainForm &f = makeForm();
    f.show();
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"))));
    // close() returns false because the close is refused: the window only hides, and the images
    // stay.
    EXPECT_FALSE(f.close());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.ThumbModel->count(), 1);
    f.RestoreFromTray();
    EXPECT_TRUE(f.isVisible());

    // Without a tray the window is only minimised, so it can be found again.
    f.setTrayAvailable(false);
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isMinimized());
}

TEST_F(MainFormTest, ExitAsksToSaveAndCancelKeepsRunning)
{
    // AddFile sets FModified, so Exit asks its question. The answering timer is started before the
    // trigger, which blocks in the message box.
    TMainForm &f = makeForm();
    f.show();
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"))));
    QString asked;
    answerNextMessageBox(QMessageBox::Cancel, &asked);
    f.actExit->trigger();
    EXPECT_EQ(asked, QStringLiteral("Save your changes to the project?"));
    // Cancel keeps the window and its images.
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.ThumbModel->count(), 1);

    answerNextMessageBox(QMessageBox::No);
    f.actExit->trigger();
    // No quits without saving, and the list is emptied on the way out.
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.ThumbModel->count(), 0);
}

TEST_F(MainFormTest, EmptyWindowClosesWithoutQuestion)
{
    TMainForm &f = makeForm();
    f.show();
    // FModified is set but there are no images, so close() goes through without a question or
    // hiding to the tray.
    f.FModified = true;
    EXPECT_TRUE(f.close());
}

// --- recent projects and placement

TEST_F(MainFormTest, RecentListKeepsMissingFilesButDoesNotShowThem)
{
    const QString kept = home->path() + QStringLiteral("/kept.lbp");
    writeFile(kept, "<Lumenbox_Project><Images/></Lumenbox_Project>");
    const QString gone = home->path() + QStringLiteral("/gone.lbp");
    {
        QSettings ini(TMainForm::IniFilePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Recent/Count"), 2);
        ini.setValue(QStringLiteral("Recent/Item0"), gone);
        ini.setValue(QStringLiteral("Recent/Item1"), kept);
    }
    makeForm();
    QStringList shown;
    for (QAction *a : form->miOpenRecentAlbum->actions())
        shown.append(a->text());
    // The menu holds two fixed actions and then only the existing project, at index 2; the missing
    // one is not shown.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.value(2), kept);
    form.reset();
    QSettings ini(TMainForm::IniFilePath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Recent/Count")).toInt(), 2);
    // After the form is destroyed the stored list is unchanged, so the missing entry is kept for
    // when it comes back.
    EXPECT_EQ(ini.value(QStringLiteral("Recent/Item0")).toString(), gone);
}

TEST_F(MainFormTest, RecentItemsOpenAndClear)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    TMainForm &f = makeForm();
    ASSERT_TRUE(f.AddFile(a));
    const QString path = home->path() + QStringLiteral("/saved.lbp");
    // With a file name already set, Save writes straight to it without a dialog and clears
    // FModified.
    f.FProjectFileName = path;
    f.actSave->trigger();
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("Project save to %1").arg(path));
    EXPECT_FALSE(f.FModified);
    EXPECT_TRUE(QFileInfo::exists(path));

    f.actOpenRecentClear->trigger();
    EXPECT_TRUE(f.FRecentProjects.isEmpty());
    // Clearing empties FRecentProjects and leaves only the menu's two fixed actions.
    EXPECT_EQ(f.miOpenRecentAlbum->actions().size(), 2);
}

} // namespace

namespace {

// --- projects that cannot be read or written

TEST_F(MainFormTest, DamagedProjectsLeaveAnEmptyUsableList)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    struct Case { const char *name; QByteArray bytes; };
    // Three unreadable forms of a project: not XML, XML cut off inside an element, and an empty
    // file.
    const Case cases[] = {
        {"not xml", "this is not a project"},
        {"truncated", "<?xml version=\"1.0\"?><Lumenbox_Project><Images><Image><Path>"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form for each case, holding one picture, so the test can see that the list is
        // emptied.
        TMainForm &f = makeForm();
        ASSERT_TRUE(f.AddFile(a));
        const QString project = home->path() + QStringLiteral("/broken.lbp");
        writeFile(project, c.bytes);
        QString reported;
        answerNextMessageBox(QMessageBox::Ok, &reported);
        // Opening the damaged project clears the current list and reports the project path in a
        // message box. The form remains usable afterwards.
        f.StartWithArguments({project});
        EXPECT_TRUE(reported.contains(project)) << reported.toStdString();
        EXPECT_EQ(f.ThumbModel->count(), 0);
        EXPECT_FALSE(f.FModified);
        EXPECT_TRUE(f.AddFile(a)); // still usable
    }
}

TEST_F(MainFormTest, ProjectNamingVanishedFilesOpensTheRest)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    const QString project = home->path() + QStringLiteral("/album.lbp");
    // The same picture appears twice (once with a non-numeric Order), and one listed file no
    // longer exists.
    writeFile(project, QStringLiteral("<Lumenbox_Project><Images>"
                                      "<Image><Path>%1</Path><Order>2</Order></Image>"
                                      "<Image><Path>%2</Path><Order>1</Order></Image>"
                                      "<Image><Path>%1</Path><Order>x</Order></Image>"
                                      "</Images></Lumenbox_Project>")
                           .arg(a, home->path() + QStringLiteral("/gone.jpg"))
                           .toUtf8());
    TMainForm &f = makeForm();
    f.OpenFile(project);
    // Only one entry results, while the status counts all three Image elements of the file.
    EXPECT_EQ(f.ThumbModel->count(), 1);
    EXPECT_EQ(f.StatusPanel0->text(),
              QStringLiteral("Open project %1 (3 images loaded)").arg(project));
}

TEST_F(MainFormTest, RefusedSaveIsReportedAndStaysModified)
{
    TMainForm &f = makeForm();
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"))));
    const QString folder = home->path() + QStringLiteral("/taken.lbp");
    // The project path is a folder, so writing the file fails. The error names the path and
    // FModified stays set.
    QDir().mkpath(folder); // a folder where the file should go
    f.FProjectFileName = folder;
    QString reported;
    answerNextMessageBox(QMessageBox::Ok, &reported);
    f.actSave->trigger();
    EXPECT_TRUE(reported.contains(folder)) << reported.toStdString();
    EXPECT_TRUE(f.FModified);
}

TEST_F(MainFormTest, NewAlbumEmptiesTheCollectionAndKeepsTheQuestion)
{
    TMainForm &f = makeForm();
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"))));
    f.FProjectFileName = home->path() + QStringLiteral("/old.lbp");
    // The answer is set up before the trigger, because New Album blocks in its question.
    answerNextMessageBox(QMessageBox::No);
    f.actNewProject->trigger();
    EXPECT_EQ(f.ThumbModel->count(), 0);
    EXPECT_TRUE(f.FProjectFileName.isEmpty());
    EXPECT_TRUE(f.FModified); // answered No: the next Exit asks again
}

} // namespace

namespace {

// --- the Add Image dialog

TEST_F(MainFormTest, AddImageDialogPreviewsAndAddsTheChosenFile)
{
    const QString a = picture(QStringLiteral("chosen.jpg"), 640, 480);
    writeFile(pictures + QStringLiteral("broken.jpg"), "not a picture");
    TMainForm &f = makeForm();
    QString caption, broken;
    // The 50 ms delay lets the dialog open inside actAddImage's event loop before the test looks
    // for it. Without the dialog, any other modal widget is closed so the trigger returns.
    QTimer::singleShot(50, [&] {
        auto *dialog = qobject_cast<ImageOpenDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no Add Image dialog";
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        // The first filters are fixed: "All Files" second, then TIFF.
        EXPECT_EQ(dialog->nameFilters().value(1), QStringLiteral("All Files (*)"));
        EXPECT_TRUE(dialog->nameFilters().value(2).startsWith(
            QStringLiteral("TIFF Bitmap (*.tif *.tiff *.fax")));
        // The preview caption reports "No preview" for an unreadable file. For a readable one it
        // starts with the size and the format.
        dialog->showPreview(pictures + QStringLiteral("broken.jpg"));
        broken = dialog->previewCaption()->text();
        dialog->showPreview(a);
        caption = dialog->previewCaption()->text();
        // The name box, as a user types into it (the list fills in the background).
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(a);
        // accept is called through the meta-object, so the dialog handles the typed name as a
        // user's OK would.
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible())
            dialog->reject(); // never leave the test waiting on the dialog
    });
    f.actAddImage->trigger();
    EXPECT_EQ(broken, QStringLiteral("No preview"));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("640 x 480\nJPEG"))) << caption.toStdString();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("chosen")});
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("1/1 images loaded"));
}

} // namespace

namespace {

// Answers the modal dialogs that come up, in turn, and records each one: a message
// box by its text, any other dialog by its object name. A dialog without a step of
// its own is rejected, so a test never waits on one.
class ModalScript
{
public:
    using Step = std::function<void(QWidget *)>;

    // Polls every 10 ms. m_poll is a member, so polling stops when the script goes out of scope at
    // the end of a loop pass.
    explicit ModalScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start(10);
    }

    // A step that clicks the given button. It does nothing if the widget is not a message box.
    static Step press(QMessageBox::StandardButton button)
    {
        return [button](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(button)->click();
        };
    }
    // A step that rejects any dialog; this is also the default once the script runs out of steps.
    static Step reject()
    {
        return [](QWidget *w) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
        };
    }

    // One entry for each modal seen, in order: a box's text, or another dialog's objectName.
    const QStringList &seen() const { return m_seen; }

private:
    // Each new modal widget is handled once. m_last is a QPointer, so it turns null when the last
    // dialog is destroyed and a later dialog is never taken for the earlier one.
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == m_last)
            return;
        m_last = w;
        auto *box = qobject_cast<QMessageBox *>(w);
        m_seen.append(box ? box->text() : w->objectName());
        // Steps are used up in order; after the last one, every further modal is rejected.
        const Step step = m_steps.isEmpty() ? reject() : m_steps.takeFirst();
        step(w);
    }

    QList<Step> m_steps;
    QStringList m_seen;
    QPointer<QWidget> m_last;
    QTimer m_poll;
};

// --- Exit ends the program

TEST_F(MainFormTest, ExitEndsTheProgramShownHiddenOrMinimised)
{
    struct Case { const char *name; std::function<void(TMainForm &)> put; };
    // Exit has to end the program from all three window states: shown, hidden to the tray, and
    // minimised for lack of a tray.
    const Case cases[] = {
        {"shown", [](TMainForm &f) { f.show(); }},
        {"hidden to the tray", [](TMainForm &f) {
             f.show();
             f.close();
         }},
        {"minimised without a tray", [](TMainForm &f) {
             f.setTrayAvailable(false);
             f.show();
             f.close();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm &f = makeForm();
        ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"))));
        c.put(f);
        ModalScript answers({ModalScript::press(QMessageBox::No)});
        // Queued so that the trigger runs inside QApplication::exec below, where quitting the
        // event loop can be observed.
        QTimer::singleShot(0, f.actExit, &QAction::trigger);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // If the program keeps running, exec returns 99 after ten seconds instead of the 0 that
        // Exit gives, so the case fails rather than hangs.
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        giveUp.start(10000);
        EXPECT_EQ(QApplication::exec(), 0) << "the program went on after Exit";
        // Exactly one question, answered No, then the program quits and the list is emptied.
        EXPECT_EQ(answers.seen(), QStringList{QStringLiteral("Save your changes to the project?")});
        EXPECT_EQ(f.ThumbModel->count(), 0);
    }
}

// --- nothing is lost when the save does not happen

TEST_F(MainFormTest, UnsavedChangesSurviveAFailedOrCancelledSave)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    const QString other = home->path() + QStringLiteral("/other.lbp");
    writeFile(other, QStringLiteral("<Lumenbox_Project><Images><Image><Path>%1</Path>"
                                    "<Order>1</Order></Image></Images></Lumenbox_Project>")
                         .arg(a)
                         .toUtf8());
    const QString question = QStringLiteral("Save your changes to the project?");
    struct Trigger { const char *name; std::function<void(TMainForm &)> run; };
    // The four commands that drop the current collection; each must first offer to save it.
    const Trigger triggers[] = {
        {"Exit", [](TMainForm &f) { f.actExit->trigger(); }},
        {"New Album", [](TMainForm &f) { f.actNewProject->trigger(); }},
        {"Open Album", [](TMainForm &f) { f.actOpenProject->trigger(); }},
        {"recent project", [](TMainForm &f) { f.miOpenRecentAlbum->actions().value(2)->trigger(); }},
    };
    for (const Trigger &t : triggers) {
        // The save fails in one of two ways: its folder has gone, or the save-as dialog is
        // cancelled.
        for (const bool folderGone : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (folderGone ? ", folder removed" : ", dialog cancelled"));
            {
                // Gives the recent menu an entry, so action 2 of that menu exists for the "recent
                // project" trigger.
                QSettings ini(TMainForm::IniFilePath(), QSettings::IniFormat);
                ini.setValue(QStringLiteral("Recent/Count"), 1);
                ini.setValue(QStringLiteral("Recent/Item0"), other);
            }
            TMainForm &f = makeForm();
            f.show();
            QString project;
            // When the folder is kept, project stays empty, so FProjectFileName is empty and a Yes
            // opens the save dialog, named sdProject, rather than writing a file.
            if (folderGone) {
                // A saved project whose folder went away before the next save.
                const QString folder = home->path() + QStringLiteral("/gone");
                project = folder + QStringLiteral("/album.lbp");
                QDir().mkpath(folder);
                f.FProjectFileName = project;
                ASSERT_TRUE(f.AddFile(a));
                // A first save into the folder succeeds. Removing the folder afterwards makes the
                // next save fail with an error box that names the path.
                f.SaveProject(project);
                QDir(folder).removeRecursively();
            }
            ASSERT_TRUE(f.AddFile(picture(QStringLiteral("b.jpg"))));
            const int count = f.ThumbModel->count();
            ASSERT_TRUE(f.FModified);

            // Yes to the question, then OK to the error box or reject for the save dialog.
            ModalScript answers({ModalScript::press(QMessageBox::Yes),
                                 folderGone ? ModalScript::press(QMessageBox::Ok)
                                            : ModalScript::reject()});
            t.run(f);
            // Gives the poll timer time to see any further modal. A third modal, such as an open
            // dialog, would mean the command went on after nothing was saved.
            QTest::qWait(50);
            ASSERT_GE(answers.seen().size(), 2);
            EXPECT_EQ(answers.seen().first(), question);
            EXPECT_EQ(answers.seen().size(), 2) << "went on after nothing was saved: "
                                                << answers.seen().join(QLatin1String(" | ")).toStdString();
            if (folderGone) {
                EXPECT_TRUE(answers.seen().value(1).contains(project));
            } else {
                EXPECT_EQ(answers.seen().value(1), QStringLiteral("sdProject"));
            }
            // A failed or cancelled save keeps the window, the entries, the project name and
            // FModified as they were.
            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(f.ThumbModel->count(), count);
            EXPECT_EQ(f.FProjectFileName, project);
            EXPECT_TRUE(f.FModified);
            form.reset();
        }
    }
}

// --- the status texts and the info panel follow the list

TEST_F(MainFormSixTest, StatusTextsFollowRemovalsResetsAndMoves)
{
    struct Case
    {
        const char *name;
        std::function<void()> change;
        const char *status;
        const char *count; // lblImagesCount, or nullptr when an image is shown
        const char *title; // eTitle
    };
    // Each case runs on a freshly loaded form with FModified cleared. That is why New Album
    // proceeds without asking a question.
    const Case cases[] = {
        {"remove all",
         [this] {
             form->actSelectAll->trigger();
             form->actRemoveImage->trigger();
         },
         "0 images", "No images", ""},
        {"remove two",
         [this] {
             // Rows 1 and 2 are removed, leaving four entries and nothing selected, so the summary
             // page shows.
             select({1, 2});
             form->actRemoveImage->trigger();
         },
         "4 images", "4 images", ""},
        {"new album",
         [this] {
             select({2});
             form->actNewProject->trigger();
         },
         "0 images", "No images", ""},
        {"move the selected image forward",
         [this] {
             // Row 4 ("5") is selected and swapped with row 1. The selection moves with the image
             // to row 1, giving "2/6" and title "5".
             select({4});
             dragAndDrop(4, 1);
         },
         "2/6 image selected", nullptr, "5"},
        {"move another image onto the selected one",
         [this] {
             // Row 1 ("2") is selected, and "6" is dropped onto it. "2" goes to row 5 and the
             // selection moves with it, giving "6/6" and title "2".
             select({1});
             dragAndDrop(5, 1);
         },
         "6/6 image selected", nullptr, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        makeForm().AddFolder(pictures);
        ASSERT_EQ(form->ThumbModel->count(), 6);
        form->FModified = false;
        c.change();
        EXPECT_EQ(form->StatusPanel0->text(), QLatin1String(c.status));
        if (c.count) {
            EXPECT_EQ(form->pageImageInfo->currentWidget(), form->pnlImagesList);
            EXPECT_EQ(form->lblImagesCount->text(), QLatin1String(c.count));
        } else {
            EXPECT_EQ(form->pageImageInfo->currentWidget(), form->pnlImageInfo);
        }
        EXPECT_EQ(form->eTitle->text(), QLatin1String(c.title));
    }
}

TEST_F(MainFormSixTest, ErrorDetailsOnlyForOneFailedImage)
{
    // Entries 0 and 1 carry errors and entry 2 has none. The error button shows only when exactly
    // one selected entry has an error.
    form->ThumbModel->entry(0)->Error = QStringLiteral("Quota exceeded");
    form->ThumbModel->entry(1)->Error = QStringLiteral("Host is unreachable");
    const QWidget *top = form.get();
    select({0});
    EXPECT_TRUE(form->sbImageError->isVisibleTo(top));
    select({0, 1});
    EXPECT_FALSE(form->sbImageError->isVisibleTo(top));
    select({1});
    EXPECT_TRUE(form->sbImageError->isVisibleTo(top));
    select({1, 2});
    EXPECT_FALSE(form->sbImageError->isVisibleTo(top));
    select({2});
    EXPECT_FALSE(form->sbImageError->isVisibleTo(top));
}

// --- small layout faults

TEST_F(MainFormTest, AddressCaptionsAreBoldLikeTheOthers)
{
    TMainForm &f = makeForm();
    const QLabel *title = nullptr;
    // Keeps the last label whose text is "Title"; the address captions must match its bold font.
    for (const QLabel *label : f.pnlItemInfo->findChildren<QLabel *>())
        title = label->text() == QLatin1String("Title") ? label : title;
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->font().bold());
    EXPECT_EQ(f.lblImageUrl->font(), title->font());
    EXPECT_EQ(f.lblThumbUrl->font(), title->font());
}

TEST_F(MainFormTest, ListIsFramedWhileFilesAreDraggedOverIt)
{
    const QString a = picture(QStringLiteral("a.jpg"));
    TMainForm &f = makeForm();
    // The form must be shown and given a size so that grab() paints the viewport.
    f.resize(800, 640);
    f.show();
    QWidget *viewport = f.ThumbList->viewport();
    const QColor highlight = f.ThumbList->palette().color(QPalette::Highlight);
    // Samples the left edge at mid-height, where the drop frame is drawn.
    auto edge = [&] { return viewport->grab().toImage().pixelColor(0, viewport->height() / 2); };
    const QColor before = edge();
    // The frame colour has to differ from the normal edge, or the checks below would prove
    // nothing.
    ASSERT_NE(before, highlight);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    // An accepted drag of local files paints the edge in the palette's highlight colour, and
    // leaving restores it.
    EXPECT_EQ(edge(), highlight);

    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(edge(), before);

    // Text is refused: no frame.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent refused(QPoint(40, 40), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    // A refused drag of text draws no frame.
    EXPECT_EQ(edge(), before);
}

} // namespace

namespace {

// --- screens of twice the density (ctest runs this as app.HighDensityScreen with
// QT_SCALE_FACTOR=2)

TEST_F(MainFormTest, HighDensityScreenGetsSharpPictures)
{
    // Runs only when the screen reports a device pixel ratio of at least 2, which the
    // HighDensityScreen ctest entry provides.
    if (qApp->devicePixelRatio() < 2)
        GTEST_SKIP() << "needs a 2x screen: QT_SCALE_FACTOR=2 (app.HighDensityScreen)";
    TMainForm &f = makeForm();
    ASSERT_TRUE(f.PanelTop->isVisibleTo(&f));
    // The button picture has twice the pixels (80x80) of its 40x40 logical size.
    EXPECT_EQ(f.IBAdd->picture().devicePixelRatio(), 2);
    EXPECT_EQ(f.IBAdd->picture().size(), QSize(80, 80));
    EXPECT_EQ(f.IBAdd->size(), QSize(40, 40));

    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"), 640, 480)));
    TFileEntry *entry = f.ThumbModel->entry(0);
    // A 200x150 thumbnail at ratio 2 is 100x75 logical, the same as at 1x. The 640x480 source
    // gives a 400x300 preview.
    EXPECT_EQ(entry->Thumbnail.size(), QSize(200, 150));
    EXPECT_EQ(entry->Thumbnail.devicePixelRatio(), 2);
    EXPECT_EQ(entry->Preview.size(), QSize(400, 300));
    // Service icons are 32x32 pixels at ratio 2, which is 16x16 logical.
    const QImage icon = f.ServiceIcon(entry->ServiceUrl);
    EXPECT_EQ(icon.devicePixelRatio(), 2);
    EXPECT_EQ(icon.size(), QSize(32, 32));

    // A turned picture stays sharp.
    select({0});
    f.actRotateclockwise->trigger();
    // Rotation keeps the ratio, so the thumbnail becomes 150x200 and stays sharp.
    EXPECT_EQ(entry->Thumbnail.size(), QSize(150, 200));
    EXPECT_EQ(entry->Thumbnail.devicePixelRatio(), 2);

    // Without its 2x pictures the toolbar goes, as without the 1x ones.
    QFile::remove(program + QStringLiteral("data/images/exitImageDis@2x.gif"));
    TMainForm missing;
    EXPECT_FALSE(missing.PanelTop->isVisibleTo(&missing));
}

} // namespace

namespace {

TEST_F(MainFormTest, AddImageDialogKeepsTheFileColumnsReadable)
{
    for (const char *name : {"IMG_20240612_183455_holiday_beach.jpg", "b.jpg"})
        picture(QLatin1String(name));
    // The dialog is tested on its own in Detail view, so that the size, type and date columns are
    // laid out.
    ImageOpenDialog dialog;
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(pictures);
    dialog.show();
    auto *files = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(files, nullptr);
    // The file list fills in the background. The test waits up to five seconds for both rows, then
    // another 100 ms for the column widths to settle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 2; },
                                5000));
    QTest::qWait(100);
    // Size, type and date show whole: each column is wider than its longest text with
    // the item's margins.
    const QFontMetrics metrics(files->font());
    // Each item has a focus-frame margin plus one pixel on both sides, hence the factor of two.
    const int margins = 2 * (files->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // Column 0, the name, is not checked; only the columns after it must fit their text.
    for (int column = 1; column < files->header()->count(); ++column) {
        for (int row = 0; row < 2; ++row) {
            const QString text = files->model()->index(row, column, files->rootIndex()).data().toString();
            EXPECT_GE(files->columnWidth(column), metrics.horizontalAdvance(text) + margins)
                << text.toStdString();
        }
    }
}

} // namespace

TEST_F(MainFormTest, MakeAlbumOpensTheDialogOnTheProjectAndMarksItModified)
{
    TMainForm &f = makeForm();
    // Make Album needs images, so it starts disabled on an empty list.
    EXPECT_FALSE(f.actAlbum->isEnabled()); // nothing to make an album of
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("a.jpg"), 40, 30)));
    ASSERT_TRUE(f.AddFile(picture(QStringLiteral("b.jpg"), 40, 30)));
    EXPECT_TRUE(f.actAlbum->isEnabled());
    // Stored album settings whose output folder the dialog is expected to show.
    f.FAlbumSettings = XmlDocument::parse("<Album><output>/srv/album/</output></Album>",
                                          QStringLiteral("album"));
    // A wrong Order is planted so that the test can see the form renumber the entries before
    // handing them to the dialog.
    f.ThumbModel->entry(0)->Order = 7;
    f.FModified = false;
    QString shownOutput;
    int entries = -1;
    // The album dialog is modal, so this timer reads it from inside actAlbum's event loop and
    // closes it there.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TAlbumForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownOutput = dialog->eOutput->text();
        entries = int(dialog->FFileList.size());
        dialog->close(); // the title bar: nothing is stored
    });
    f.actAlbum->trigger();
    EXPECT_EQ(shownOutput, QStringLiteral("/srv/album/"));
    EXPECT_EQ(entries, 2);
    // The entries are numbered 1, 2 again by list position, and that renumbering marks the
    // collection modified even though the dialog was closed without storing anything.
    EXPECT_EQ(f.ThumbModel->entry(0)->Order, 1) << "the orders follow the list again";
    EXPECT_TRUE(f.FModified);
}
