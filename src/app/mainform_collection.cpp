// The collection: adding files, folders and pictures, removing, rotating, reordering.
#include "mainform.h"

#include "decodeahead.h"
#include "error.h"
#include "fileutils.h"
#include "folderbrowser.h"
#include "imagecodecs.h"
#include "imageeditform.h"
#include "imageopendialog.h"
#include "imageops.h"
#include "projectfile.h"
#include "settingsstore.h"
#include "textutils.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QSet>

namespace lumenbox {

namespace {

// The filters of the Add Image dialog: description, then the patterns it stands for.
const char *const kImageFilters[][2] = {
    {"Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;"
     "*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.avi;*.mpg;*.wmv)",
     nullptr},
    {"All Files (*.*)", "*"},
    {"TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", nullptr},
    {"CompuServe Bitmap (*.gif)", nullptr},
    {"JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)", nullptr},
    {"PaintBrush (*.pcx)", nullptr},
    {"Windows Bitmap (*.bmp;*.dib;*.rle)", nullptr},
    {"Windows Icon (*.ico)", nullptr},
    {"Windows Cursor (*.cur)", nullptr},
    {"Portable Network Graphics (*.png)", nullptr},
    {"DICOM Bitmap (*.dcm;*.dic;*.dicom)", nullptr},
    {"Windows Metafile (*.wmf)", nullptr},
    {"Enhanced Windows Metafile (*.emf)", nullptr},
    {"Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)", nullptr},
    {"Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)", nullptr},
    {"Wireless Bitmap (*.wbmp)", nullptr},
    {"JPEG2000 (*.jp2)", nullptr},
    {"JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)", nullptr},
    {"Multipage PCX (*.dcx)", nullptr},
    {"Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)",
     nullptr},
    {"Photoshop PSD (*.psd)", nullptr},
    {"Vectorial objects (*.iev)", nullptr},
    {"Layers (*.lyr)", nullptr},
    {"Layers and objects (*.all)", nullptr},
    {"Video for Windows (*.avi)", nullptr},
    {"Mpeg (*.mpeg;*.mpg)", nullptr},
    {"Windows Media Video (*.wmv)", nullptr},
    // The formats of phones, cameras and the web that the list above predates.
    {"HEIF Image (*.heic;*.heif;*.hif)", nullptr},
    {"AV1 Image (*.avif)", nullptr},
    {"WebP Image (*.webp)", nullptr},
    {"More Camera RAW (*.cr3;*.nrw;*.arw;*.dng;*.rw2;*.srw;*.kdc;*.erf;*.mos;*.3fr;*.iiq;*.rwl)",
     nullptr},
    {"Video (*.mp4;*.m4v;*.mkv;*.webm;*.mov)", nullptr},
};

} // namespace

// Builds the strings Qt shows as name filters. For an entry with a second field, the text is cut
// before its last '(' and that field becomes the pattern, so "All Files (*.*)" turns into "All
// Files (*)". Any other entry only has its semicolons turned into spaces, so "JPEG Bitmap
// (*.jpg;*.jpeg;...)" lists its patterns as Qt expects. The filters keep the order of
// kImageFilters, so the common-formats filter comes first.
QStringList TMainForm::ImageDialogFilters()
{
    // Qt reads the patterns from the last parentheses, separated by spaces.
    QStringList filters;
    for (const auto &filter : kImageFilters) {
        QString text = QString::fromLatin1(filter[0]);
        if (filter[1])
            text = text.left(text.lastIndexOf(QLatin1Char('(')))
                   + QStringLiteral("(%1)").arg(QLatin1String(filter[1]));
        else
            text.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.append(text);
    }
    return filters;
}

// Adds one file to the collection and returns true only when it was decoded and appended. With a
// project node, its fields are copied and a non-empty path argument wins over the node's Path. A
// file that fails is left out quietly. Every call that gets past the early returns ends by
// refreshing the controls and processing events, so the window repaints and a click on the
// progress dialog's Cancel is delivered between the files of a bulk add.
bool TMainForm::AddFile(const QString &path, const XmlNode &element)
{
    ProjectImage fields;
    QString filePath = path;
    if (element) {
        if (!ReadProjectImage(element, &fields))
            return false; // no Path, an in-memory picture or an Order that is no number
        if (filePath.isEmpty())
            filePath = fields.Path;
    }
    // An entry with this path is built by AddPicture from pixels in memory, so there is no file to
    // load from it.
    if (filePath == TFileEntry::kScreenshotPath)
        return false;

    auto entry = std::make_unique<TFileEntry>();
    entry->Path = filePath;
    bool added = false;
    try {
        if (element) {
            entry->Title = fields.Title;
            entry->Tags = fields.Tags;
            entry->Comments = fields.Comments;
            entry->ImageUrl = fields.ImageUrl;
            entry->ThumbUrl = fields.ThumbUrl;
            entry->DeleteUrl = fields.DeleteUrl;
            entry->LastCheckDate = fields.LastCheckDate;
            entry->Order = fields.Order;
            entry->ServiceUrl = fields.ServiceUrl;
            entry->Flip = fields.Flip;
            entry->Reverse = fields.Reverse;
            entry->Rotate = fields.Rotate;
        } else {
            // A file added by hand starts with the default service from the options; later checks
            // may still replace it.
            entry->ServiceUrl = ReadOption(QStringLiteral("default_service"));
        }
        // The throw lands in the catch below, so without a service catalogue no file is added.
        if (!FUploadServices)
            throw Error(m_servicesError);
        const QList<TServiceItem> &services = FUploadServices->ServicesList();
        // An unknown service falls back to the first service, or to the second when the first is
        // the "all" entry, which is no real target and which FillServiceBox also leaves out.
        // Example: with ["all", "x"] the fallback is 1 and gives "x"; with only ["all"] it is 1,
        // not below the size of 1, so the file is skipped. An empty list gives 0 >= 0 and the same
        // result.
        if (FUploadServices->ServicesListIndexByUrl(entry->ServiceUrl) < 0) {
            const int fallback = !services.isEmpty() && services.first().Url == QLatin1String("all")
                                     ? 1 : 0;
            if (fallback >= services.size())
                throw Error(QStringLiteral("No upload service"));
            entry->ServiceUrl = services.at(fallback).Url;
        }
        if (entry->Title.isEmpty())
            entry->Title = TitleFromFileName(filePath);
        // The picture may come ready from the running decode-ahead batch, otherwise it is decoded
        // here.
        loadListPictures(*entry);
        // A width of at least 1 is the sign that decoding worked. Otherwise the unique_ptr frees
        // the entry when it goes out of scope.
        if (entry->Width >= 1) {
            FModified = true;
            // A project's Order is kept, while a new file goes after the current end. With 3
            // entries it gets 4. Equal orders can still occur, and SortList is what settles the
            // display order.
            if (entry->Order < 1)
                entry->Order = int(FFileList.size()) + 1;
            // The model is given the raw pointer before the move empties entry, while FFileList
            // takes over ownership.
            ThumbModel->append(entry.get());
            FFileList.push_back(std::move(entry));
            added = true;
        }
    } catch (const std::exception &) {
        // Left out without a message; bulk adds go on with the next file.
    }
    RefreshControls();
    QCoreApplication::processEvents();
    return added;
}

qreal TMainForm::listPictureRatio() const
{
    // The list's pictures carry as many pixels as the screen shows in their place.
    return ThumbList->devicePixelRatioF();
}

// Only the innermost decode-ahead batch, at the back of the stack, is asked. When it cannot hand
// over the entry's pictures, they are decoded on the spot at the same ratio.
void TMainForm::loadListPictures(TFileEntry &entry)
{
    const qreal ratio = listPictureRatio();
    if (!m_decodeStack.empty() && m_decodeStack.back()->takeInto(entry, ratio))
        return;
    entry.LoadPictures(true, ratio);
}

// Wraps each path in a job, in the same order as the later AddFile calls, and passes the jobs on.
void TMainForm::beginDecodeAhead(const QStringList &paths)
{
    QList<DecodeAhead::Job> jobs;
    jobs.reserve(paths.size());
    for (const QString &path : paths)
        jobs.append({path});
    beginDecodeAhead(std::move(jobs));
}

// Stamps the list's current pixel ratio into every job and pushes a new batch. Each call needs a
// matching endDecodeAhead. A folder dropped together with files pushes a second batch above the
// first, and while it is on top loadListPictures asks only that one.
void TMainForm::beginDecodeAhead(QList<DecodeAhead::Job> jobs)
{
    const qreal ratio = listPictureRatio();
    for (DecodeAhead::Job &job : jobs)
        job.ratio = ratio;
    m_decodeStack.push_back(std::make_unique<DecodeAhead>(std::move(jobs)));
}

// Pops and destroys the innermost batch. An unmatched call on an empty stack does nothing.
void TMainForm::endDecodeAhead()
{
    if (!m_decodeStack.empty())
        m_decodeStack.pop_back();
}

// Starts a possibly nested progress phase on one shared dialog, which is created on first use. The
// dialog's current caption, text, range and value are pushed so that endProgress can restore them.
// The cancel flag is cleared only when the outermost phase starts, so a cancel during a nested
// AddFolder also stops the loop that called it.
QProgressDialog *TMainForm::beginProgress(const QString &caption, int maximum)
{
    if (!JvProgress) {
        JvProgress = new QProgressDialog(this);
        JvProgress->setObjectName(QStringLiteral("JvProgress"));
        JvProgress->setWindowModality(Qt::WindowModal);
        // With auto-close and auto-reset off, reaching the maximum does not hide or reset the
        // dialog in the middle of a nested phase. A minimum duration of 0 shows it at once.
        JvProgress->setAutoClose(false);
        JvProgress->setAutoReset(false);
        JvProgress->setMinimumDuration(0);
        JvProgress->setMinimumWidth(360);
        // The add loops poll this flag through progressCancelled.
        connect(JvProgress, &QProgressDialog::canceled, this, [this] { m_progressCancelled = true; });
    }
    if (m_progressStack.isEmpty())
        m_progressCancelled = false;
    m_progressStack.append({JvProgress->windowTitle(), JvProgress->labelText(),
                            JvProgress->maximum(), JvProgress->value()});
    JvProgress->setWindowTitle(caption.isEmpty() ? tr("Progress") : caption);
    JvProgress->setLabelText(QString());
    // A maximum of 0 still gives the range 0..1.
    JvProgress->setRange(0, std::max(maximum, 1));
    JvProgress->setValue(0);
    JvProgress->show();
    // m_bulkDepth counts the open phases; endProgress decrements it.
    ++m_bulkDepth;
    return JvProgress;
}

bool TMainForm::progressCancelled() const
{
    return m_progressCancelled;
}

void TMainForm::setProgress(int position, const QString &text)
{
    if (!JvProgress)
        return;
    // A position past the range is clamped to its end.
    JvProgress->setValue(std::min(position, JvProgress->maximum()));
    JvProgress->setLabelText(text);
}

// Closes the innermost phase. An unmatched call with an empty stack is ignored.
void TMainForm::endProgress()
{
    if (m_progressStack.isEmpty())
        return;
    // The entry saved by the matching beginProgress holds the outer phase's display, which is
    // restored below.
    const ProgressState outer = m_progressStack.takeLast();
    --m_bulkDepth;
    // Only when the outermost phase ends is the dialog hidden and are instance arguments that
    // arrived meanwhile replayed. The list is emptied before replaying, and each replay is queued
    // so it runs after the current call chain has returned.
    if (m_progressStack.isEmpty()) {
        JvProgress->hide();
        // Second starts that arrived meanwhile.
        const QList<QStringList> deferred = std::exchange(m_deferredArguments, {});
        for (const QStringList &arguments : deferred)
            QMetaObject::invokeMethod(
                this, [this, arguments] { OnInstanceArguments(arguments); }, Qt::QueuedConnection);
        return;
    }
    JvProgress->setWindowTitle(outer.caption);
    JvProgress->setRange(0, std::max(outer.maximum, 1));
    JvProgress->setValue(outer.value);
    JvProgress->setLabelText(outer.text);
}

// Adds the readable images directly inside one folder; subfolders are not entered. The files are
// added in case-insensitive name order under their own progress phase and decode-ahead batch,
// which nest inside any that are already open.
void TMainForm::AddFolder(const QString &folderPath)
{
    const QString folder = WithTrailingSlash(folderPath);
    // Every entry but folders, by name: the extension test first, as it is cheap.
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        // The isDir test also keeps out a folder whose name merely ends in an image extension,
        // such as "trip.jpg".
        if (imaging::isReadableImageFile(it.fileName()) && !it.fileInfo().isDir())
            names.append(path);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // An empty folder still sorts and refreshes, the same way a non-empty one ends.
    if (names.isEmpty()) {
        SortList();
        RefreshControls();
        return;
    }
    const int total = int(names.size());
    beginProgress(tr("Add images"), total);
    // The batch gets the names in the order the loop asks for them.
    beginDecodeAhead(names);
    // On cancel the loop stops, and the files added so far stay.
    for (int i = 0; i < total && !progressCancelled(); ++i) {
        // The label shows the 0-based index, so with 10 files the last one reads "9/10".
        if (AddFile(names.at(i)))
            setProgress(i, tr("%1/%2 images loaded").arg(i).arg(total));
    }
    endDecodeAhead();
    ShowStatus(tr("%1 images loaded... Done").arg(total));
    endProgress();
    SortList();
    RefreshControls();
}

// Adds a screenshot from pixels in memory, with a title made of the system locale's short date and
// long time. An image with no width or height is dropped before it reaches the list.
void TMainForm::AddPicture(const QImage &bitmap)
{
    auto entry = std::make_unique<TFileEntry>();
    entry->Path = TFileEntry::kScreenshotPath;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    entry->Title = QStringLiteral("Screenshot #")
                   + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                   + locale.toString(now.time(), QLocale::LongFormat);
    entry->Tags = QStringLiteral("Screenshot, Snapshot");
    entry->ServiceUrl = ReadOption(QStringLiteral("default_service"));
    // When the default is unknown or there is no catalogue, the first item of the service box is
    // used; if the box is empty, the value read from the options stays.
    if (!FUploadServices || FUploadServices->ServicesListIndexByUrl(entry->ServiceUrl) < 0) {
        if (cbIconList->count() > 0)
            entry->ServiceUrl = cbIconList->itemData(0).toString();
    }
    if (bitmap.width() < 1 || bitmap.height() < 1)
        return;
    // Painted onto white RGB888, so transparent areas come out white.
    QImage picture(bitmap.size(), QImage::Format_RGB888);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, bitmap);
    }
    entry->SourcePicture = picture;
    entry->LoadPictures(false, listPictureRatio());
    entry->Order = int(FFileList.size()) + 1;
    ThumbModel->append(entry.get());
    FFileList.push_back(std::move(entry));
    FModified = true;
}

// Removes the selected entries that are not uploading. The model drops its raw pointers before
// FFileList frees the entries, so the view never holds a freed pointer.
void TMainForm::RemoveSelected()
{
    QSet<const TFileEntry *> removed;
    for (int row : ThumbList->selectedRows()) {
        const TFileEntry *entry = ThumbModel->entry(row);
        if (entry && !entry->Uploading)
            removed.insert(entry);
    }
    if (!removed.isEmpty()) {
        // One pass over the list and the collection, however many go.
        ThumbList->setUpdatesEnabled(false);
        ThumbModel->removeEntries(removed);
        ThumbList->setUpdatesEnabled(true);
        std::erase_if(FFileList, [&removed](const std::unique_ptr<TFileEntry> &entry) {
            return removed.contains(entry.get());
        });
        m_sentThisRun.subtract(removed); // a new entry may get a freed address
        FModified = true;
    }
    // An empty list with no project file behind it has nothing to save.
    if (ThumbModel->count() == 0 && FProjectFileName.isEmpty())
        FModified = false;
}

void TMainForm::actRemoveImageExecute()
{
    RemoveSelected();
    RefreshControls();
}

// Turns the selected entries by a quarter, skipping any that are uploading or already uploaded.
// Rotate stays in {0, 90, 180, 270}: clockwise takes 0 to -90, which becomes 270, then 180.
// Counterclockwise takes 270 to 360, which becomes 0. Only the cached Preview and Thumbnail are
// turned here.
void TMainForm::rotateSelected(bool clockwise)
{
    const QList<int> rows = ThumbList->selectedRows();
    if (rows.isEmpty())
        return;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        TFileEntry *entry = ThumbModel->entry(*it);
        if (!entry || entry->Uploading || entry->state() == TFileEntry::State::Uploaded)
            continue;
        if (clockwise) {
            entry->Rotate -= 90;
            if (entry->Rotate == -90)
                entry->Rotate = 270;
        } else {
            entry->Rotate += 90;
            if (entry->Rotate == 360)
                entry->Rotate = 0;
        }
        // The sign matches the change to Rotate: clockwise is -90.
        const double turn = clockwise ? -90 : 90;
        for (QImage *picture : {&entry->Preview, &entry->Thumbnail}) {
            if (picture->isNull())
                continue;
            // The old ratio is put back on the turned picture, so it keeps the same logical size
            // in the list.
            const qreal ratio = picture->devicePixelRatio();
            *picture = imaging::rotateImage(*picture, turn);
            picture->setDevicePixelRatio(ratio);
        }
        FModified = true;
    }
    ThumbModel->refreshAll();
    ShowEntryInfo();
}

// Anything other than exactly one selected row opens the Add Image dialog instead. The editor
// opens only for an entry with no ImageUrl that is not uploading.
void TMainForm::actEditImageExecute()
{
    const QList<int> rows = ThumbList->selectedRows();
    if (rows.size() != 1) {
        actAddImage->trigger();
        return;
    }
    TFileEntry *entry = ThumbModel->entry(rows.first());
    if (entry && entry->ImageUrl.isEmpty() && !entry->Uploading) {
        auto editor = std::make_unique<TImageEditForm>(this);
        editor->SetEntry(entry);
        if (editor->exec() == QDialog::Accepted) {
            ShowEntryInfo();
            FModified = true;
        }
    }
    ThumbModel->refreshAll();
}

void TMainForm::actSelectAllExecute()
{
    ThumbList->selectAll();
}

// Makes the orders 1..n in the current row order.
void TMainForm::RenumberOrders()
{
    for (int row = 0; row < ThumbModel->count(); ++row)
        ThumbModel->entry(row)->Order = row + 1;
}

void TMainForm::SortList()
{
    ThumbModel->sortByOrder();
}

// A linear search; it returns -1 when the entry is not in FFileList, including for null.
int TMainForm::fileListIndexOf(const TFileEntry *entry) const
{
    for (size_t i = 0; i < FFileList.size(); ++i) {
        if (FFileList[i].get() == entry)
            return int(i);
    }
    return -1;
}

QList<TFileEntry *> TMainForm::selectedEntries() const
{
    QList<TFileEntry *> entries;
    for (int row : ThumbList->selectedRows())
        entries.append(ThumbModel->entry(row));
    return entries;
}

// The dialog starts in the last folder files were picked from. The status line counts from 1,
// while the progress label shows the 0-based index.
void TMainForm::actAddImageExecute()
{
    ImageOpenDialog dialog(this);
    dialog.setWindowTitle(tr("Add Image"));
    dialog.setObjectName(QStringLiteral("odImage"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilters(ImageDialogFilters());
    dialog.setSizeGripEnabled(true);
    if (!m_lastImageFolder.isEmpty())
        dialog.setDirectory(m_lastImageFolder);
    if (dialog.exec() == QDialog::Accepted) {
        const QStringList files = dialog.selectedFiles();
        m_lastImageFolder = dialog.directory().absolutePath();
        const int total = int(files.size());
        beginProgress(tr("Add images"), total);
        beginDecodeAhead(files);
        for (int i = 0; i < total && !progressCancelled(); ++i) {
            AddFile(files.at(i));
            ShowStatus(tr("%1/%2 images loaded").arg(i + 1).arg(total));
            setProgress(i, tr("%1/%2 images loaded").arg(i).arg(total));
        }
        endDecodeAhead();
        endProgress();
    }
    SortList();
    RefreshControls();
}

void TMainForm::actAddDirectoryExecute()
{
    QString folder;
    if (BrowseForFolder(tr("Select folder to add images"), QString(), false, folder, this))
        AddFolder(folder);
}

// The source is stored as an index into FFileList, found through its entry pointer, because
// ThumbListDrop works on FFileList indices.
void TMainForm::ThumbListDragStart(int row)
{
    ThumbList->hideHint();
    FDragSourceIndex = fileListIndexOf(ThumbModel->entry(row));
    FDropTargetIndex = -1;
}

void TMainForm::ThumbListDragEnd()
{
    FDragData = false;
    FDragSourceIndex = -1;
    FDropTargetIndex = -1;
}

// First adds any dropped paths: folders through AddFolder, which opens its own nested progress
// phase and batch. That is why the outer batch gets only the non-folder paths. Then, for a drag
// inside this list, the source and target entries swap their Order and the list is re-sorted.
// Example: a source with Order 2 dropped on Order 5 ends with 5, and the target gets 2.
void TMainForm::ThumbListDrop(const QStringList &paths, int targetRow, bool fromThisList)
{
    FDragData = false;
    if (!paths.isEmpty()) {
        const int total = int(paths.size());
        QStringList files;
        for (const QString &path : paths) {
            if (!QFileInfo(path).isDir())
                files.append(path);
        }
        beginProgress(QString(), total);
        beginDecodeAhead(files);
        for (int i = 0; i < total && !progressCancelled(); ++i) {
            if (QFileInfo(paths.at(i)).isDir())
                AddFolder(paths.at(i));
            else
                AddFile(paths.at(i));
            ShowStatus(tr("%1 images loaded").arg(i + 1));
            setProgress(i, QString());
        }
        endDecodeAhead();
        endProgress();
    }
    if (fromThisList && FDragSourceIndex >= 0 && FDragSourceIndex < int(FFileList.size())) {
        TFileEntry *target = ThumbModel->entry(targetRow);
        FDropTargetIndex = target ? fileListIndexOf(target) : -1;
        TFileEntry *source = FFileList[size_t(FDragSourceIndex)].get();
        if (FDropTargetIndex >= 0)
            std::swap(source->Order, FFileList[size_t(FDropTargetIndex)]->Order);
        else
            source->Order = int(FFileList.size()) + 1;
        SortList();
        FModified = true;
    }
    FDragSourceIndex = -1;
    FDropTargetIndex = -1;
    RefreshControls();
}

// With exactly one selection a double-click edits it, if the edit action is visible. With none or
// several, it opens the Add Image dialog.
void TMainForm::ThumbListDblClick()
{
    if (ThumbList->selectedCount() == 1) {
        if (actEditImage->isVisible())
            actEditImage->trigger();
        return;
    }
    actAddImage->trigger();
}

// No menu appears without a selection. Save As and Open Container Folder appear only for a single
// entry.
void TMainForm::ThumbListContextPopup(const QPoint &globalPos)
{
    const int selected = ThumbList->selectedCount();
    if (selected < 1)
        return;
    actImageSendTo->setVisible(true);
    actImageSaveAs->setVisible(selected == 1);
    actOpenContainerFolder->setVisible(selected == 1);
    ItemMenu->popup(globalPos);
}

} // namespace lumenbox
