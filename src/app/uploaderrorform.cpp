/*
 * Builds and runs the modal dialog that shows the details of one failed upload.
 * ShowUploadErrorDetails is the entry point: it skips entries without an error, builds the dialog,
 * has showEntry fill the read-only text box, and runs the dialog modally. The support label shows
 * plain text read from the settings. The dialog's event filter turns a left click on that label
 * into a call to openSupportPage, which opens the address only if it is an http or https address
 * with a host. Before the dialog first appears, showEvent centres the fixed-size dialog on a
 * screen.
 */
#include "uploaderrorform.h"

#include "fileentry.h"
#include "settingsstore.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

namespace lumenbox {

const QString TfrmUploadError::kDefaultSupportUrl =
    QStringLiteral("https://lumenbox.zentrel.com/support");

// CustomizeWindowHint limits the title bar to the hints listed here: the title, the system menu
// and the close button.
TfrmUploadError::TfrmUploadError(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Upload error details"));

    auto picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgError"));
    picture->setFixedSize(49, 49);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(48, 48));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMinimumSize(300, 120);

    // Plain text: the address comes from the settings file and is shown as written.
    lblSupport = new QLabel(supportUrl(), this);
    lblSupport->setObjectName(QStringLiteral("lblSupport"));
    lblSupport->setTextFormat(Qt::PlainText);
    lblSupport->setCursor(Qt::PointingHandCursor);
    QPalette blue = lblSupport->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblSupport->setPalette(blue);
    // A QLabel has no click signal, so this filter is the only thing that turns a release on the
    // label into opening the page.
    lblSupport->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(picture, 0, 0, Qt::AlignTop);
    layout->addWidget(Memo1, 0, 1, 1, 2);
    layout->addWidget(lblSupport, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(btnOK, 1, 2, Qt::AlignRight);
    layout->setColumnStretch(1, 1);

    // The fixed size stops the user from resizing the dialog, so the grid above always lays out in
    // the same box.
    setFixedSize(409, 203);
    btnOK->setFocus();
}

void TfrmUploadError::showEntry(const TFileEntry &entry)
{
    // Each field becomes one "label: value" line, and the lines are joined with newlines. An empty
    // field still gets its line, with nothing after the colon.
    const QStringList lines{
        QStringLiteral("Image: ") + entry.Path,
        QStringLiteral("Image type: ") + entry.FormatDescription,
        QStringLiteral("Service: ") + entry.ServiceUrl,
        QStringLiteral("Upload status: ") + entry.Status,
        QStringLiteral("Upload error: ") + entry.ErrorText(),
    };
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

QString TfrmUploadError::supportUrl()
{
    // Whitespace is trimmed first, so an option that holds only spaces counts as empty and the
    // built-in default is used instead.
    const QString url = ReadOption(QStringLiteral("support_url")).trimmed();
    return url.isEmpty() ? kDefaultSupportUrl : url;
}

bool TfrmUploadError::openSupportPage() const
{
    const QUrl url(lblSupport->text(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

bool TfrmUploadError::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release whose point is still inside the label counts, so pressing on the
    // link and dragging off it opens nothing. A counted release is consumed and goes no further.
    if (watched == lblSupport && event->type() == QEvent::MouseButtonRelease) {
        const auto mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            lblSupport->rect().contains(mouse->position().toPoint())) {
            openSupportPage();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmUploadError::showEvent(QShowEvent *event)
{
    // Only non-spontaneous shows, the ones caused by show() or exec(), move the dialog. A show
    // that the window system itself causes leaves it where it is.
    if (!event->spontaneous()) {
        // Centred on the screen rather than on the parent window.
        QScreen *screen = parentWidget() ? parentWidget()->screen() : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            // A rectangle of the dialog's size is centred on the available area, which leaves out
            // panels, and its top-left corner becomes the dialog's position.
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void ShowUploadErrorDetails(const TFileEntry &entry, QWidget *parent)
{
    if (entry.Error.isEmpty())
        return;
    TfrmUploadError dialog(parent);
    dialog.showEntry(entry);
    dialog.exec();
}

} // namespace lumenbox
