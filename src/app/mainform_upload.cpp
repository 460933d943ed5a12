// The upload run: which entries go, how many at once, and what the workers report.
#include "mainform.h"

#include "error.h"
#include "imagebutton.h"
#include "preferencesform.h"
#include "settingsstore.h"
#include "thumblistmodel.h"
#include "thumblistview.h"
#include "uploader.h"
#include "uploaderrorform.h"

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QTimer>

#include <limits>

namespace lumenbox {

namespace {

constexpr int kTrayFrameMs = 120;
constexpr int kBalloonMs = 5000;

} // namespace

void TMainForm::createUploadRun()
{
    m_trayAnimation = new QTimer(this);
    m_trayAnimation->setInterval(kTrayFrameMs);
    connect(m_trayAnimation, &QTimer::timeout, this, [this] {
        m_trayFrame = (m_trayFrame + 1) % int(m_trayFrames.size());
        TrayIcon->setIcon(m_trayFrames.at(m_trayFrame));
    });
    connect(actUpload, &QAction::triggered, this, [this] { guarded([this] { actUploadExecute(); }); });
    connect(actStopUpload, &QAction::triggered, this, [this] { guarded([this] { StopUpload(); }); });
    connect(sbImageError, &QPushButton::clicked, this, [this] {
        const QList<TFileEntry *> selected = selectedEntries();
        if (selected.size() == 1)
            ShowUploadErrorDetails(*selected.first(), this);
    });
    totalProgressBar->setVisible(false);
}

int TMainForm::PendingCount() const
{
    // Pending in this run: waiting, and not sent in it already.
    int pending = 0;
    for (int row = 0; row < ThumbModel->count(); ++row) {
        const TFileEntry *entry = ThumbModel->entry(row);
        if (isPending(*entry) && !m_sentThisRun.contains(entry))
            ++pending;
    }
    return pending;
}

int TMainForm::finishedCount() const
{
    // Uploaded or failed: neither waiting nor on its way.
    int finished = 0;
    for (int row = 0; row < ThumbModel->count(); ++row) {
        const TFileEntry *entry = ThumbModel->entry(row);
        if (!entry->Uploading && !isPending(*entry))
            ++finished;
    }
    return finished;
}

bool TMainForm::isPending(const TFileEntry &entry)
{
    return !entry.Uploading && entry.ImageUrl.isEmpty() && entry.Error.isEmpty();
}

void TMainForm::actUploadExecute()
{
    RenumberOrders();
    if (runActive()) {
        StopUpload();
        RefreshControls();
        return;
    }
    TPreferencesForm dialog(this);
    const int result = dialog.exec();
    if (!dialog.lastError().isEmpty())
        throw Error(dialog.lastError());
    if (result == QDialog::Accepted) {
        m_runReports.clear();
        ResetUploadState();
        StartPendingUploads();
    }
    RefreshControls();
}

void TMainForm::ResetUploadState()
{
    m_sentThisRun.clear();
    for (const auto &entry : FFileList) {
        entry->Error.clear();
        entry->Status.clear();
    }
    // The bars and the count start from what is already uploaded, so all three agree.
    showRunProgress();
}

void TMainForm::StartPendingUploads()
{
    const QString stored = ReadOption(QStringLiteral("default_threads")).trimmed();
    int limit = 1;
    if (!stored.isEmpty()) {
        bool ok = false;
        limit = stored.toInt(&ok);
        if (!ok)
            throw Error(tr("'%1' is not a valid integer value").arg(stored));
    }
    limit = std::min(limit, 5);

    int started = 0;
    for (int row = 0; row < ThumbModel->count() && started < limit
                      && FUploadingThreads.Count() < limit;
         ++row) {
        TFileEntry *entry = ThumbModel->entry(row);
        if (!isPending(*entry) || m_sentThisRun.contains(entry))
            continue;
        FUploading = true;
        ++started;
        startUpload(entry);
    }
    RefreshControls();
}

TUploader *TMainForm::startUpload(TFileEntry *entry)
{
    m_sentThisRun.insert(entry);
    if (!m_trayAnimation->isActive()) {
        TrayIcon->show();
        m_trayAnimation->start();
    }
    entry->Order = ThumbModel->rowOf(entry) + 1;
    entry->Status.clear();
    entry->Error.clear();
    entry->Uploading = true;
    TUploader *worker = nullptr;
    try {
        worker = new TUploader(QString(), m_uploadStartDelay, this);
    } catch (const Error &e) {
        // No worker without a readable services file: the entry fails at once.
        entry->Uploading = false;
        entry->Error = e.message();
        return nullptr;
    }
    connect(worker, &TUploader::OnStatusChange, this, &TMainForm::FUploaderOnStatusChange);
    connect(worker, &TUploader::OnProgress, this, &TMainForm::FUploaderOnProgress);
    connect(worker, &TUploader::OnError, this, &TMainForm::FUploaderOnError);
    connect(worker, &TUploader::OnDone, this, &TMainForm::FUploaderOnDone);
    m_workerEntries.insert(worker, entry);
    worker->SetFileEntry(entry);
    worker->start();
    FUploadingThreads.Add(worker);
    totalProgressBar->setVisible(true);
    return worker;
}

TFileEntry *TMainForm::workerEntry(TUploader *worker)
{
    TFileEntry *entry = m_workerEntries.take(worker);
    return entry && fileListIndexOf(entry) >= 0 ? entry : nullptr;
}

void TMainForm::FUploaderOnStatusChange(TUploader *sender, const QString &text)
{
    if (TFileEntry *entry = m_workerEntries.value(sender))
        entry->Status = text;
}

void TMainForm::FUploaderOnProgress(TUploader *sender, qint64 total, qint64 done)
{
    TFileEntry *entry = m_workerEntries.value(sender);
    if (!entry)
        return;
    // The cell's bar needs only the ratio: keep large files within the fields' range.
    while (total > std::numeric_limits<qint32>::max()) {
        total /= 2;
        done /= 2;
    }
    entry->ProgressTotal = qint32(total);
    entry->ProgressDone = qint32(done);
    ThumbModel->refreshEntry(entry);
}

void TMainForm::FUploaderOnDone(TUploader *sender)
{
    TFileEntry *entry = workerEntry(sender);
    if (entry) {
        const QString imageUrl = sender->GetParsedParam(QStringLiteral("IMAGE_URL"));
        if (imageUrl.isEmpty()) {
            // A script that ended without the address: failed, so this run does not
            // send the image again.
            m_workerEntries.insert(sender, entry);
            FUploaderOnError(sender, QStringLiteral("IMAGE_URL"));
            return;
        }
        entry->ImageUrl = imageUrl;
        entry->ThumbUrl = sender->GetParsedParam(QStringLiteral("THUMB_URL"));
        entry->DeleteUrl = sender->GetParsedParam(QStringLiteral("DELETE_URL"));
        entry->ServiceUrl = sender->ServiceUrl();
        entry->LastCheckDate = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        entry->Uploading = false;
        FModified = true;
    }
    FUploadingThreads.Remove(sender);
    const int remaining = PendingCount();
    reportRunProgress();
    if (FUploading && remaining > 0)
        StartPendingUploads();
    else
        endRun(tr("Upload compleate."), QSystemTrayIcon::Information);
    RefreshControls();
}

void TMainForm::FUploaderOnError(TUploader *sender, const QString &text)
{
    if (TFileEntry *entry = workerEntry(sender)) {
        entry->ImageUrl.clear();
        entry->ThumbUrl.clear();
        entry->DeleteUrl.clear();
        entry->Uploading = false;
        // An empty error would read as "not failed" and put the image back in line.
        entry->Error = text.trimmed().isEmpty() ? tr("Upload failed.") : text;
    }
    FUploadingThreads.Remove(sender);
    const int remaining = PendingCount();
    // Failures move the bars as successes do: both bars and the count say the same.
    reportRunProgress();
    if (FUploading && remaining > 0)
        StartPendingUploads();
    else
        endRun(tr("Upload compleate but with errors."), QSystemTrayIcon::Critical);
    RefreshControls();
}

QString TMainForm::showRunProgress()
{
    const int count = ThumbModel->count();
    const int done = finishedCount();
    for (QProgressBar *bar : {totalProgressBar, totalUploadProgressBar}) {
        bar->setMaximum(std::max(count, 1));
        bar->setValue(std::min(done, bar->maximum()));
    }
    const QString text = QStringLiteral("%1/%2").arg(done).arg(count);
    StatusPanel2->setText(text);
    TrayIcon->setToolTip(text);
    return text;
}

void TMainForm::reportRunProgress()
{
    m_runReports.append(showRunProgress());
}

bool TMainForm::runActive() const
{
    return FUploading || FUploadingThreads.Count() > 0;
}

void TMainForm::endRun(const QString &balloon, int icon)
{
    if (FUploadingThreads.Count() == 0) {
        m_lastBalloon = balloon;
        TrayIcon->show();
        TrayIcon->showMessage(tr("Upload status"), balloon,
                              QSystemTrayIcon::MessageIcon(icon), kBalloonMs);
        // The icon stays while the message is read, then only while hidden.
        QTimer::singleShot(kBalloonMs, this, [this] {
            if (isVisible() && !FUploading)
                TrayIcon->hide();
        });
    }
    FUploading = false;
    stopTrayAnimation();
    // Uploads still running keep their bar until the last one has reported.
    if (FUploadingThreads.Count() == 0)
        totalProgressBar->setVisible(false);
}

void TMainForm::stopTrayAnimation()
{
    m_trayAnimation->stop();
    m_trayFrame = 0;
    TrayIcon->setIcon(m_trayFrames.first());
}

void TMainForm::StopUpload()
{
    // Also once nothing is pending: the last uploads can still be stopped.
    if (!runActive())
        return;
    FUploading = false;
    stopTrayAnimation();
    // Each aborted worker reports "Aborted by user." before this returns.
    FUploadingThreads.AbortAll();
}

} // namespace lumenbox
