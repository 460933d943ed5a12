/*
 * Checks Save Copy As in the image editor, both for files in a temporary folder and for in-memory
 * screenshot entries. A picture opens with the entry's rotation and flips already applied. Saving
 * writes that turned picture, then points the entry at the new file with its transforms cleared
 * and its size and preview refreshed. Cancelling with an empty name, a failed write, saving over
 * the source, a large picture scaled down on opening and an unreadable file are each checked for
 * what they leave in the entry, the editor and the undo history.
 */
#include "editortestsupport.h"
#include "filters.h"
#include "imagecodecs.h"
#include "imageops.h"
#include "selection.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// write() saves a picture into the temporary folder and returns its path. fileEntry() makes an
// entry for that path with its pictures loaded, which is the state the editor is opened on.
class EditorSaveTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QImage &picture)
    {
        const QString path = dir.filePath(name);
        imaging::saveImageFile(picture, path);
        return path;
    }
    TFileEntry fileEntry(const QString &path)
    {
        TFileEntry entry;
        entry.Path = path;
        entry.LoadPictures(false);
        return entry;
    }
    QTemporaryDir dir;
};

TEST_F(EditorSaveTest, OpensTurnedAndMirroredAndSavesThoseTransformsInto)
{
    const QImage original = gradient(6, 4);
    const QString path = write("a.png", original);
    TFileEntry entry = fileEntry(path);
    entry.Rotate = 90;
    entry.Flip = true;
    auto form = openEditor(entry);
    // The expected picture is the source turned 90 degrees and then mirrored, so the 6 × 4
    // gradient opens as 4 × 6.
    const QImage turned = imaging::mirrorImage(imaging::rotateImage(original, 90), true, false);
    EXPECT_EQ(form->picture(), turned);

    QString askedFolder, askedName;
    const QString target = dir.filePath("b.png");
    // The provider stands in for the save dialog. It records the folder and name it is offered,
    // which come from the source file, and answers with b.png.
    form->setSaveNameProvider([&](const QString &folder, const QString &name, const QStringList &,
                                  const QString &selected) {
        askedFolder = folder;
        askedName = name;
        EXPECT_TRUE(selected.contains("*.png"));
        return target;
    });
    form->actSaveCopyAs->trigger();
    EXPECT_EQ(askedFolder, dir.path());
    EXPECT_EQ(askedName, "a.png");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(imaging::decodeImageFile(target).image, turned);
    EXPECT_EQ(imaging::decodeImageFile(path).image, original); // the first file untouched
    // Saving bakes the turn and the flip into the file, so the entry now points at b.png with
    // Rotate 0, no flips and the 4 × 6 size.
    EXPECT_EQ(entry.Path, target);
    EXPECT_EQ(entry.Rotate, 0);
    EXPECT_FALSE(entry.Flip);
    EXPECT_FALSE(entry.Reverse);
    EXPECT_EQ(QSize(entry.Width, entry.Height), QSize(4, 6));
    EXPECT_EQ(entry.Preview.size(), QSize(4, 6));
}

TEST_F(EditorSaveTest, ALargePictureOpensWithinFourThousandPixels)
{
    QImage big(6000, 3000, QImage::Format_RGB888);
    big.fill(qRgb(10, 120, 200));
    TFileEntry entry = fileEntry(write("big.png", big));
    auto form = openEditor(entry);
    // 6000 × 3000 opens at 4000 × 2000: the longer side is capped at 4000 and the 2:1 shape is
    // kept.
    EXPECT_EQ(form->picture().size(), QSize(4000, 2000));
    EXPECT_EQ(form->StatusPanels[1]->text(), "Height: 2000 pixels  Width: 4000 pixels ");
    EXPECT_TRUE(form->StatusPanels[5]->text().startsWith("FileType: "));
}

TEST_F(EditorSaveTest, ACancelledDialogChangesNothing)
{
    const QString path = write("a.png", gradient(8, 8));
    TFileEntry entry = fileEntry(path);
    auto form = openEditor(entry);
    form->actEffNegative->trigger();
    // An empty name from the provider counts as a cancel. The form stays open, the entry keeps its
    // path and the Negative step can still be undone.
    form->setSaveNameProvider([](auto &&...) { return QString(); });
    form->actSaveCopyAs->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(entry.Path, path);
    EXPECT_TRUE(form->actUndo->isEnabled());
}

TEST_F(EditorSaveTest, AFailedWriteKeepsTheEntryAndTheEdits)
{
    const QString path = write("a.png", gradient(8, 8));
    TFileEntry entry = fileEntry(path);
    entry.Rotate = 180;
    const QImage preview = entry.Preview;
    auto form = openEditor(entry);
    form->actEffNegative->trigger();
    const QImage edited = form->picture();
    // A folder that cannot exist: its parent is a file (root may write anywhere else).
    const QString target = dir.filePath("a.png/inside/b.png");
    form->setSaveNameProvider([&](auto &&...) { return target; });
    // The write fails, so the editor shows a critical message. It keeps the entry's path, rotation
    // and preview, and the edited picture with its undo step, and the source file is left
    // unchanged.
    form->actSaveCopyAs->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_NE(editorMessage(*form), nullptr);
    EXPECT_EQ(editorMessage(*form)->icon(), QMessageBox::Critical);
    EXPECT_EQ(entry.Path, path);
    EXPECT_EQ(entry.Rotate, 180);
    EXPECT_EQ(entry.Preview, preview);
    EXPECT_EQ(form->picture(), edited);
    EXPECT_EQ(form->actUndo->toolTip(), "Undo Negative");
    EXPECT_EQ(imaging::decodeImageFile(path).image, gradient(8, 8));
}

TEST_F(EditorSaveTest, SavingOverTheSameNameReplacesTheFile)
{
    const QString path = write("a.png", gradient(8, 8));
    TFileEntry entry = fileEntry(path);
    auto form = openEditor(entry);
    form->actEffNegative->trigger();
    // Saving to the source's own path replaces that file with the negative.
    form->setSaveNameProvider([&](auto &&...) { return path; });
    form->actSaveCopyAs->trigger();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(imaging::decodeImageFile(path).image, imaging::negative(gradient(8, 8)));
}

TEST_F(EditorSaveTest, AnInMemoryPictureSavesWithoutADialog)
{
    TFileEntry entry = memoryEntry(gradient(300, 150));
    entry.Rotate = 270;
    entry.Reverse = true;
    // The entry's previews are made from a copy of its source before opening. With Rotate 270, the
    // 300 × 150 picture opens as 150 × 300.
    entry.MakePictures(*std::make_unique<QImage>(entry.SourcePicture));
    auto form = openEditor(entry);
    ASSERT_EQ(form->picture().size(), QSize(150, 300));
    form->actEffGreyscale->trigger();
    bool asked = false;
    form->setSaveNameProvider([&](auto &&...) {
        asked = true;
        return QString();
    });
    // An in-memory entry is saved without calling the name provider. The picture goes back into
    // the entry as RGB888, the screenshot path is kept and the transforms are cleared.
    form->actSaveCopyAs->trigger();
    EXPECT_FALSE(asked);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(entry.Path, TFileEntry::kScreenshotPath);
    EXPECT_EQ(entry.SourcePicture.format(), QImage::Format_RGB888);
    EXPECT_EQ(entry.SourcePicture, form->picture());
    EXPECT_EQ(entry.Rotate, 0);
    EXPECT_FALSE(entry.Reverse);
    EXPECT_EQ(QSize(entry.Width, entry.Height), QSize(150, 300));
    EXPECT_EQ(entry.Preview.size(), QSize(100, 200));
    EXPECT_EQ(entry.Thumbnail.size(), QSize(50, 100));
    // Grey all through.
    const QRgb p = entry.Thumbnail.pixel(20, 30);
    EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
}

TEST_F(EditorSaveTest, AnUnreadableFileOpensEmpty)
{
    QFile bad(dir.filePath("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    TFileEntry entry;
    entry.Path = bad.fileName();
    auto form = openEditor(entry);
    // A file that does not decode still counts as loaded, with a null picture, and an effect
    // applied to it leaves no undo step.
    EXPECT_TRUE(form->isLoaded());
    EXPECT_TRUE(form->picture().isNull());
    form->actEffNegative->trigger();
    EXPECT_FALSE(form->actUndo->isEnabled());
}

} // namespace
