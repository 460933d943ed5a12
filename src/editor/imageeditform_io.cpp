// Loading the entry's picture in the background, the status bar, and saving.
#include "error.h"
#include "fileentry.h"
#include "filters.h"
#include "imagecodecs.h"
#include "imageeditform.h"
#include "imageops.h"
#include "imagesavedialog.h"
#include "textutils.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>

#include <memory>

namespace lumenbox {

using namespace imaging;

namespace {

// What the background decode hands back to the window.
struct LoadResult
{
    QImage picture;
    QString description;
    int colorMapCount = 0;
};

} // namespace

void TImageEditForm::SetEntry(TFileEntry *entry)
{
    FEntry = entry;
}

void TImageEditForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!FLoadStarted) {
        FLoadStarted = true;
        StartLoading();
    }
}

void TImageEditForm::StartLoading()
{
    ProgressBar->hide();
    if (!FEntry)
        return;
    if (FEntry->isInMemory()) {
        ImageLoaded(FEntry->SourcePicture,
                    FEntry->FormatDescription.isEmpty() ? QStringLiteral("Bitmap (BMP) RGB")
                                                        : FEntry->FormatDescription,
                    FEntry->SourcePicture.colorCount());
        return;
    }
    // The decoder has no progress of its own: the bar runs busy until the picture is in.
    ImageEnView->setUpdatesEnabled(false);
    ProgressBar->setRange(0, 0);
    ProgressBar->show();
    // The worker gets copies of what it needs and hands its result over through the
    // thread's finished signal, which reaches this window only while it exists.
    auto result = std::make_shared<LoadResult>();
    TFileEntry transforms;
    transforms.Rotate = FEntry->Rotate;
    transforms.Flip = FEntry->Flip;
    transforms.Reverse = FEntry->Reverse;
    QThread *thread = QThread::create([result, transforms, path = FEntry->Path] {
        try {
            DecodedImage decoded = decodeImageFile(path);
            result->description = decoded.description;
            result->colorMapCount = decoded.image.colorCount();
            QImage picture = std::move(decoded.image);
            transforms.ApplyTransforms(picture, false, QString());
            result->picture = editingCopy(picture);
        } catch (const std::exception &) {
            // An unreadable file leaves the view empty.
            result->picture = QImage();
        }
    });
    connect(thread, &QThread::finished, this, [this, result] {
        ImageLoaded(result->picture, result->description, result->colorMapCount);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

void TImageEditForm::ImageLoaded(const QImage &picture, const QString &description,
                                 int colorMapCount)
{
    QImage working = editingCopy(picture);
    if (FEntry && FEntry->isInMemory()) {
        // An in-memory picture is turned and mirrored here; a file's was in the worker.
        FEntry->ApplyTransforms(working, false, QString());
        working = editingCopy(working);
    }
    FLoaded = true;
    FLoadedDescription = description;
    ImageEnView->setFitting(true);
    SetPicture(working);
    FillStatusBar(description, colorMapCount);
    ImageEnView->setUpdatesEnabled(true);
    ProgressBar->hide();
    ProgressBar->setRange(0, 100);
    Q_EMIT pictureLoaded();
}

void TImageEditForm::FillStatusBar(const QString &description, int colorMapCount)
{
    const int samples = FPicture.hasAlphaChannel() ? 4 : 3;
    const int bitsPerSample = FPicture.isNull() ? 0 : 8;
    UpdateZoomPanel(ImageEnView->zoom());
    const QString texts[] = {
        QStringLiteral("Height: %1 pixels  Width: %2 pixels ")
            .arg(FPicture.height())
            .arg(FPicture.width()),
        QStringLiteral("ColorMapCount: %1 ").arg(colorMapCount),
        QStringLiteral("BitsPerSample: %1 ").arg(bitsPerSample),
        ColorDepthName(bitsPerSample * samples) + QStringLiteral(" colors"),
        QStringLiteral("FileType: ") + description + QLatin1Char(' '),
    };
    // The panels keep their widths, which the wider texts of this desktop's font can
    // overrun: the whole text is the panel's tooltip.
    for (int i = 1; i <= 5; ++i) {
        StatusPanels[i]->setText(texts[i - 1]);
        StatusPanels[i]->setToolTip(texts[i - 1]);
    }
    StatusPanels[6]->clear();
}

void TImageEditForm::UpdateZoomPanel(double percent)
{
    StatusPanels[0]->setText(QStringLiteral("Zoom: %1%").arg(qRound(percent)));
}

void TImageEditForm::actSaveCopyAsExecute()
{
    if (!FEntry)
        return;
    if (FEntry->isInMemory()) {
        MergeObjects();
        FEntry->SourcePicture = blendOntoWhite(FPicture);
        FEntry->Flip = false;
        FEntry->Reverse = false;
        FEntry->Rotate = 0;
        FEntry->LoadPictures(false);
        accept();
        return;
    }
    const QFileInfo info(FEntry->Path);
    const ImageSaveRequest request{info.absolutePath(), info.fileName(),
                                   info.suffix().toLower()};
    SaveOptions options;
    const QString path = FSaveName ? FSaveName(request.folder, request.fileName,
                                               ImageSaveFilters(),
                                               ImageSaveFilterFor(request.extension))
                                   : AskImageSavePath(this, request, &options);
    if (path.isEmpty())
        return;
    // The objects go into the picture now, whether or not the file can be written.
    MergeObjects();
    if (SaveToFile(path, options))
        accept();
}

bool TImageEditForm::SaveToFile(const QString &path, const SaveOptions &options)
{
    try {
        saveImageFile(FPicture, path, options);
    } catch (const Error &e) {
        // The entry keeps its file, transforms and pictures; the edits stay in the window.
        ShowMessage(e.message(), true);
        return false;
    }
    FEntry->Flip = false;
    FEntry->Reverse = false;
    FEntry->Rotate = 0;
    FEntry->Path = path;
    // The entry describes the file it now refers to.
    FEntry->Width = FPicture.width();
    FEntry->Height = FPicture.height();
    FEntry->FileSize = QFileInfo(path).size();
    try {
        DecodeOptions header;
        header.headerOnly = true;
        const DecodedImage written = decodeImageFile(path, header);
        FEntry->FileType = written.fileType;
        FEntry->FormatDescription = written.description;
    } catch (const Error &) {
        // Written by us a moment ago; should it not read back, the old format stays.
    }
    QImage picture = FPicture;
    FEntry->MakePictures(picture);
    return true;
}

void TImageEditForm::ShowMessage(const QString &text, bool error)
{
    auto *box = new QMessageBox(error ? QMessageBox::Critical : QMessageBox::Information,
                                windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("editorMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace lumenbox
