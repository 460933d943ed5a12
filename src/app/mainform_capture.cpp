// Pictures that exist only in memory: screen captures and the clipboard's picture,
// and the command line's "--capture" for a desktop keyboard shortcut.
#include "mainform.h"

#include "clipboardpicture.h"
#include "imagebutton.h"
#include "screencapture.h"
#include "uploader.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>

namespace lumenbox {

void TMainForm::createCapture()
{
    const std::pair<QAction *, CaptureKind> commands[] = {
        {actScreen, CaptureKind::Region},
        {actScreenAcive, CaptureKind::ActiveWindow},
        {actScreenObject, CaptureKind::Object},
        {actScreenIcon, CaptureKind::Icon},
    };
    for (const auto &[action, kind] : commands) {
        connect(action, &QAction::triggered, this,
                [this, kind] { guarded([this, kind] { CaptureScreen(kind); }); });
    }
    connect(actClipboardPaste, &QAction::triggered, this,
            [this] { guarded([this] { actClipboardPasteExecute(); }); });
    // The small arrow beside the capture button offers the other kinds where the
    // pointer is.
    connect(IBScreenMore, &TImageButton::clicked, this,
            [this] { menuCapture->popup(QCursor::pos()); });
}

TFileEntry *TMainForm::CaptureScreen(CaptureKind kind)
{
    // The capture windows are modal; a second request while one is open (a keyboard
    // shortcut pressed again) has nothing to add.
    if (m_capturing)
        return nullptr;
    m_capturing = true;
    ScreenCapture capture;
    capture.setDelay(m_captureDelay);
    const QImage picture = capture.capture(kind);
    m_capturing = false;
    TFileEntry *added = nullptr;
    const size_t before = FFileList.size();
    if (!picture.isNull()) {
        AddPicture(picture);
        if (FFileList.size() > before)
            added = FFileList.back().get();
    } else if (!capture.error().isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Lumenbox"), capture.error(),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("CaptureNotice"));
        box.exec();
    }
    RefreshControls();
    return added;
}

void TMainForm::actClipboardPasteExecute()
{
    const size_t before = FFileList.size();
    const QImage picture = ClipboardPicture::read(QGuiApplication::clipboard());
    if (!picture.isNull())
        AddPicture(picture);
    if (FFileList.size() == before)
        ShowStatus(tr("No image in Clipboard"));
    RefreshControls();
}

void TMainForm::runCaptureRequest(const CaptureRequest &request)
{
    TFileEntry *entry = CaptureScreen(request.kind);
    if (entry && request.upload)
        UploadNow(entry, /*addressToClipboard=*/true);
}

void TMainForm::UploadNow(TFileEntry *entry, bool addressToClipboard)
{
    if (!entry || entry->Uploading)
        return;
    TUploader *worker = startUpload(entry);
    if (!worker || !addressToClipboard)
        return;
    // Runs after the window's own handler has stored the address on the entry.
    connect(worker, &TUploader::OnDone, this, [this, entry] {
        if (fileListIndexOf(entry) >= 0 && !entry->ImageUrl.isEmpty())
            QGuiApplication::clipboard()->setText(entry->ImageUrl);
    });
}

} // namespace lumenbox
