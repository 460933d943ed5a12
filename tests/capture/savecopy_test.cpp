/*
 * Tests SaveCopyAs, which writes an entry's picture to another file with the entry's rotation and
 * mirroring applied. The target comes from a callback or, when none is given, from the real file
 * dialog. The fixture writes a gradient into a temporary folder and loads it as a TFileEntry, so
 * each test starts from a real file on disk. The callback receives the proposed ImageSaveRequest
 * and the SaveOptions and returns the target path; an empty path means cancel. The tests check the
 * written pixels, the entry left unchanged, the reset when the entry's own file is overwritten,
 * and the dialog's folder, filter and JPEG quality.
 */
#include "fileentry.h"
#include "imagecodecs.h"
#include "imageops.h"
#include "savecopy.h"
#include "testenv.h"

#include <QApplication>
#include <QFileDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// Every pixel's colour depends on its position, so any turn or mirror shows in a comparison. For
// example, width 6 gives red values 0, 42, 85, 127, 170 and 212 along a row.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

class SaveCopyTest : public ::testing::Test
{
protected:
    // Saves the picture under the given name in the temporary folder, then loads it, so the entry
    // has a real Path and Thumbnail like a file opened by the user.
    TFileEntry fileEntry(const QString &name, const QImage &picture)
    {
        TFileEntry entry;
        entry.Path = dir.filePath(name);
        imaging::saveImageFile(picture, entry.Path);
        entry.LoadPictures(false);
        return entry;
    }
    QTemporaryDir dir;
};

TEST_F(SaveCopyTest, WritesTheTurnedPictureAndLeavesTheEntryAsItWas)
{
    const QImage original = gradient(6, 4);
    TFileEntry entry = fileEntry("a.png", original);
    // The turn and flip are set only on the entry and the file on disk stays unturned, so the
    // written copy shows whether SaveCopyAs applied them.
    entry.Rotate = 270;
    entry.Flip = true;
    const QImage thumbnail = entry.Thumbnail;
    const QByteArray source = test::readFile(entry.Path);

    ImageSaveRequest asked;
    const QString target = dir.filePath("copy.png");
    ASSERT_TRUE(SaveCopyAs(entry, nullptr, [&](const ImageSaveRequest &r, imaging::SaveOptions &) {
        asked = r;
        return target;
    }));
    EXPECT_EQ(asked.folder, dir.path());
    EXPECT_EQ(asked.fileName, "a.png");
    EXPECT_EQ(asked.extension, "png");
    // The expected copy: rotate by 270 first, then mirror, matching Flip.
    const QImage expected = imaging::mirrorImage(imaging::rotateImage(original, 270), true, false);
    EXPECT_EQ(imaging::decodeImageFile(target).image, expected);
    // The entry's path, turn, flip, thumbnail and file bytes are all unchanged, so saving a copy
    // leaves what is shown as it was.
    EXPECT_EQ(entry.Path, dir.filePath("a.png"));
    EXPECT_EQ(entry.Rotate, 270);
    EXPECT_TRUE(entry.Flip);
    EXPECT_EQ(entry.Thumbnail, thumbnail);
    EXPECT_EQ(test::readFile(entry.Path), source);

    // The format follows the chosen name.
    const QString asJpeg = dir.filePath("copy.jpg");
    // The generic lambda ignores both arguments; only the .jpg suffix can make the result JPEG.
    ASSERT_TRUE(SaveCopyAs(entry, nullptr, [&](auto &&...) { return asJpeg; }));
    EXPECT_EQ(imaging::decodeImageFile(asJpeg).fileType, imaging::ftJPEG);
}

TEST_F(SaveCopyTest, OverTheEntrysOwnFileTheTurnIsNotAppliedTwice)
{
    const QImage original = gradient(6, 4);
    TFileEntry entry = fileEntry("a.png", original);
    entry.Rotate = 90;
    entry.Reverse = true;
    // The ./ makes the returned path differ as text from entry.Path while naming the same file, so
    // the test only passes if the entry's own file is recognised through that path.
    ASSERT_TRUE(SaveCopyAs(entry, nullptr, [&](auto &&...) { return dir.filePath("./a.png"); }));
    const QImage turned = imaging::mirrorImage(imaging::rotateImage(original, 90), false, true);
    EXPECT_EQ(imaging::decodeImageFile(entry.Path).image, turned);
    // Loading the entry again gives what was shown before, not a second turn.
    QImage loaded;
    // The file now holds the turned picture and the entry's Rotate and Reverse are reset, so
    // loading applies the turn once and not twice.
    entry.Load(loaded, false, QString());
    EXPECT_EQ(loaded, turned);
    EXPECT_EQ(entry.Rotate, 0);
    EXPECT_FALSE(entry.Reverse);
}

// kScreenshotPath marks a picture held only in memory, with no folder of its own to propose.
TEST_F(SaveCopyTest, AnInMemoryPictureIsProposedAsScreenshot)
{
    TFileEntry shot;
    shot.Path = TFileEntry::kScreenshotPath;
    shot.SourcePicture = gradient(5, 3);
    shot.Rotate = 90;
    ImageSaveRequest asked;
    const QString target = dir.filePath("screenshot.png");
    ASSERT_TRUE(SaveCopyAs(shot, nullptr, [&](const ImageSaveRequest &r, imaging::SaveOptions &) {
        asked = r;
        return target;
    }));
    EXPECT_EQ(asked.fileName, "screenshot");
    EXPECT_TRUE(asked.folder.isEmpty());
    EXPECT_EQ(imaging::decodeImageFile(target).image, imaging::rotateImage(shot.SourcePicture, 90));
}

// An empty path from the callback means cancel. While Uploading is set, the callback is never
// called. In both cases the folder still holds only a.png.
TEST_F(SaveCopyTest, CancelledOrUploadingWritesNothing)
{
    TFileEntry entry = fileEntry("a.png", gradient(4, 4));
    EXPECT_FALSE(SaveCopyAs(entry, nullptr, [](auto &&...) { return QString(); }));
    entry.Uploading = true;
    bool asked = false;
    EXPECT_FALSE(SaveCopyAs(entry, nullptr, [&](auto &&...) {
        asked = true;
        return dir.filePath("b.png");
    }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.png"});
}

// The real dialog: it proposes the entry's folder, name and type, and its JPEG
// quality reaches the file.
TEST_F(SaveCopyTest, TheDialogOffersTheJpegQuality)
{
    const QImage original = gradient(64, 48);
    TFileEntry entry = fileEntry("photo.jpg", original);
    const QString target = dir.filePath("low.jpg");
    QString folder, filter;
    bool qualityShown = false, qualityHiddenForPng = false;
    // The zero-delay timer fires once SaveCopyAs's modal dialog is running, so it reaches the
    // dialog through activeModalWidget and acts as the user.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        filter = dialog->selectedNameFilter();
        auto *quality = dialog->findChild<QSpinBox *>("jpegQuality");
        ASSERT_NE(quality, nullptr);
        qualityShown = quality->isVisible();
        // Changing the filter and emitting filterSelected, as a user's choice would, must hide the
        // quality spin box for PNG and show it again for JPEG.
        dialog->selectNameFilter("Portable Network Graphics (*.png)");
        Q_EMIT dialog->filterSelected(dialog->selectedNameFilter());
        qualityHiddenForPng = !quality->isVisible();
        dialog->selectNameFilter("JPEG Bitmap (*.jpg)");
        Q_EMIT dialog->filterSelected(dialog->selectedNameFilter());
        quality->setValue(20);
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // With no callback the real dialog opens and blocks until the timer accepts it.
    ASSERT_TRUE(SaveCopyAs(entry, nullptr));
    EXPECT_EQ(folder, dir.path());
    EXPECT_EQ(filter, "JPEG Bitmap (*.jpg)");
    EXPECT_TRUE(qualityShown);
    EXPECT_TRUE(qualityHiddenForPng);
    QImage loaded;
    entry.Load(loaded, false, QString());
    // Byte equality with the loaded picture encoded at quality 20 shows that the spin box value
    // reached the encoder.
    EXPECT_EQ(test::readFile(target), imaging::encodeJpeg(loaded, 20));
}

} // namespace
