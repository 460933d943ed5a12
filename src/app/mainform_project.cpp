// Album projects: opening, saving and the save question.
#include "mainform.h"

#include "error.h"
#include "projectfile.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

namespace lumenbox {

namespace {

// Used by both the open and the save dialog; together with the save dialog's default suffix, a
// name typed without an extension gets ".lbp".
const char kProjectFilter[] = "Lumenbox Project(*.lbp)";

} // namespace

void TMainForm::destroyAllEntries()
{
    ThumbList->hideHint();
    // The model is emptied before the unique_ptrs in FFileList are dropped, so no row ever points
    // at a freed entry.
    ThumbModel->clear();
    std::vector<std::unique_ptr<TFileEntry>> kept;
    for (auto &entry : FFileList) {
        // An entry that is being uploaded stays alive until its worker has ended.
        if (entry->Uploading)
            kept.push_back(std::move(entry));
    }
    FFileList = std::move(kept);
    // Only entries that survived are kept in the sent set: PendingCount and StartPendingUploads
    // skip any entry found there.
    QSet<const TFileEntry *> stillSent;
    for (auto &entry : FFileList) {
        ThumbModel->append(entry.get());
        if (m_sentThisRun.contains(entry.get()))
            stillSent.insert(entry.get());
    }
    m_sentThisRun = stillSent; // a new entry may get a freed address
}

// A path that is not a file returns at once and leaves the current list alone; any other path
// empties the list and becomes FProjectFileName before reading starts, so a read that throws still
// leaves that name set.
void TMainForm::OpenFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return;
    destroyAllEntries();
    FProjectFileName = path;
    XmlDocument doc;
    ProjectContents contents;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(tr("Cannot open file %1: %2").arg(path, file.errorString()));
        doc = XmlDocument::parse(file.readAll(), path);
        contents = ReadProjectDocument(doc);
    } catch (...) {
        // The list stays empty and usable; the caller reports the error.
        FModified = false;
        RefreshControls();
        throw;
    }
    // A project without album settings keeps the album settings already held.
    if (!contents.album.isNull())
        FAlbumSettings = std::move(contents.album);
    if (contents.hasImages) {
        const XmlNode images = FindChild(doc.root(), QStringLiteral("Images"));
        const int total = contents.imageChildCount;
        // The listed images are queued for decoding before the loop below adds them, in the same
        // order.
        QList<DecodeAhead::Job> jobs;
        for (const ProjectImage &image : std::as_const(contents.images))
            jobs.append({image.Path, image.Rotate, image.Flip, image.Reverse});
        beginProgress(tr("Open Album"), total);
        beginDecodeAhead(std::move(jobs));
        int i = 0;
        // i counts every child node, elements or not, and a cancel keeps the images added so far.
        // The status shows i+1 while the bar gets i: the third child (i=2) of 10 shows "3/10" with
        // the bar at 2.
        for (XmlNode child = images.firstChild(); child && !progressCancelled();
             child = child.nextSibling(), ++i) {
            if (child.isElement()
                && child.name().compare(QLatin1String("image"), Qt::CaseInsensitive) == 0
                && AddFile(QString(), child))
                ShowStatus(tr("%1/%2 images loaded").arg(i + 1).arg(total));
            setProgress(i, tr("%1/%2 images loaded").arg(i).arg(total));
        }
        endDecodeAhead();
        ShowStatus(tr("Open project %1 (%2 images loaded)").arg(path).arg(total));
        endProgress();
    }
    SortList();
    RefreshControls();
    ShowEntryInfo();
    // Cleared last, so AskSaveChanges asks nothing right after an open.
    FModified = false;
}

void TMainForm::SaveProject(const QString &path)
{
    // stable_sort keeps entries with equal Order in their present sequence before RenumberOrders.
    // The file itself gets the model's row order.
    std::stable_sort(FFileList.begin(), FFileList.end(), [](const auto &a, const auto &b) {
        return TFileEntry::CompareByOrder(a.get(), b.get()) < 0;
    });
    RenumberOrders();
    QList<const TFileEntry *> entries;
    for (int row = 0; row < ThumbModel->count(); ++row)
        entries.append(ThumbModel->entry(row));
    const XmlNode album = FAlbumSettings.isNull() ? XmlNode() : FAlbumSettings.root();
    WriteProjectFile(path, album, entries);
    FModified = false;
    ShowStatus(tr("Project save to %1").arg(path));
}

// True means go on: the project is unchanged, the answer is No, or the save succeeded. False means
// Cancel or no save.
bool TMainForm::AskSaveChanges()
{
    if (!FModified)
        return true;
    const auto answer = QMessageBox::warning(this, QStringLiteral("Lumenbox"),
                                             tr("Save your changes to the project?"),
                                             QMessageBox::Yes | QMessageBox::No
                                                 | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes) {
        // Nothing saved (an error, or the save dialog cancelled) counts as Cancel:
        // the changes must not go with the collection.
        bool saved = false;
        guarded([this, &saved] { saved = actSaveExecute(); });
        return saved;
    }
    return true;
}

void TMainForm::actNewProjectExecute()
{
    if (!AskSaveChanges())
        return;
    StopUpload(); // the entries of a run go with the collection
    // An empty document makes SaveProject write a null album node.
    FAlbumSettings = XmlDocument();
    FProjectFileName.clear();
    destroyAllEntries();
    RefreshControls();
}

void TMainForm::actOpenProjectExecute()
{
    if (!AskSaveChanges())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Album"), QString(),
                                                      QLatin1String(kProjectFilter));
    // An empty path is a cancelled dialog: nothing is stopped or opened. If OpenFile throws, the
    // path is not added to the recent list, and a path already in the list is appended again.
    if (!path.isEmpty()) {
        StopUpload();
        OpenFile(path);
        addRecentProject(path);
    }
    RefreshControls();
}

QString TMainForm::askProjectName()
{
    // Returns an empty string when the dialog is cancelled or nothing is selected. The current
    // project file is preselected.
    QFileDialog dialog(this, tr("Save Album"));
    dialog.setObjectName(QStringLiteral("sdProject"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QLatin1String(kProjectFilter));
    dialog.setDefaultSuffix(QStringLiteral("lbp"));
    if (!FProjectFileName.isEmpty())
        dialog.selectFile(FProjectFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// With no project name this falls back to Save As and returns false if that dialog is cancelled.
// Errors from writing leave as exceptions.
bool TMainForm::actSaveExecute()
{
    if (!FProjectFileName.isEmpty()) {
        SaveProject(FProjectFileName);
        return true;
    }
    return actSaveAsExecute();
}

bool TMainForm::actSaveAsExecute()
{
    const QString path = askProjectName();
    if (path.isEmpty())
        return false;
    // The name is set before writing, so after a failed write Save uses this path without asking.
    FProjectFileName = path;
    SaveProject(path);
    addRecentProject(path);
    return true;
}

} // namespace lumenbox
