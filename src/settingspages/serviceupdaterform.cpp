/*
 * Refreshes the services file behind a small progress window. UpdateServices shows the window,
 * sends one HttpClient request and runs a local event loop until the client finishes or the dialog
 * closes. The Cancel button and closing the window both abort the client and set m_cancelled,
 * which makes UpdateServices skip installing and the error box. WriteLastUpdated runs after every
 * attempt that got past the start checks, and m_running stops a second call while one is waiting.
 */
#include "serviceupdaterform.h"

#include "error.h"
#include "fileutils.h"
#include "httpclient.h"
#include "servicesfile.h"
#include "serviceupdate.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lumenbox {

const QString TServiceUpdaterForm::kErrorMessage =
    QStringLiteral("And error occurrs while attempting to update software");

TServiceUpdaterForm::TServiceUpdaterForm(QWidget *parent)
    : QDialog(parent)
    , ServicesFile(ServicesFilePath())
{
    setObjectName(QStringLiteral("ServiceUpdaterForm"));
    setWindowTitle(tr("Updating..."));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // A 0..0 range shows a busy bar until the first progress report gives a total size.
    ProgressBar->setRange(0, 0);
    Label = new QLabel(tr("Getting updates..."), this);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar);
    layout->addWidget(Label);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);
    setFixedWidth(320);
}

TServiceUpdaterForm::~TServiceUpdaterForm() = default;

void TServiceUpdaterForm::CheckForUpdate()
{
    if (!ServicesUpdateUrl().isEmpty() && ShouldUpdate())
        UpdateServices();
}

bool TServiceUpdaterForm::UpdateServices()
{
    const QString address = ServicesUpdateUrl();
    // m_running matters because the event loop below keeps handling events, so a second call can
    // arrive while the first still waits.
    if (address.isEmpty() || m_running)
        return false; // updates are off
    m_running = true;
    m_cancelled = false;
    // Centres the window on the owner's top-level window.
    if (QWidget *owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    show();

    m_client = new HttpClient(QStringLiteral("Lumenbox/") +
                                  FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d")),
                              this);
    connect(m_client, &HttpClient::downloadProgress, this, [this](qint64 total, qint64 received) {
        // QProgressBar takes int, so totals above INT_MAX are clamped; the range is only reset
        // when the clamped total differs from the current maximum.
        if (total > 0 && ProgressBar->maximum() != int(std::min<qint64>(total, INT_MAX)))
            ProgressBar->setRange(0, int(std::min<qint64>(total, INT_MAX)));
        if (total > 0)
            ProgressBar->setValue(int(std::min(received, total)));
    });
    HttpClient::Result result;
    QEventLoop loop;
    // The lambda captures result and loop by reference; both outlive it because the client, and
    // with it this connection, is deleted right after exec() returns.
    connect(m_client, &HttpClient::finished, &loop, [&](const HttpClient::Result &r) {
        result = r;
        loop.quit();
    });
    // Closing the dialog emits finished, so the wait also ends when the window is closed without
    // the client reporting.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    HttpClient::Request request;
    request.url = HttpClient::NormalizeUrl(address);
    // A secure address stays secure, redirects included.
    request.httpsOnly = QUrl(address).scheme() == QLatin1String("https");
    request.timeoutSeconds = kTimeoutSeconds;
    m_client->send(request);
    loop.exec();
    // Nulling m_client after deleting it keeps btnCancelClick and closeEvent from aborting a
    // client that no longer exists.
    delete m_client;
    m_client = nullptr;

    bool replaced = false;
    // After a cancel nothing is installed and no error is shown.
    if (!m_cancelled) {
        if (result.outcome == HttpClient::Outcome::Success) {
            try {
                // A thrown Error leaves replaced false, which leads to the error box below.
                InstallServicesFile(result.body, ServicesFile);
                replaced = true;
            } catch (const Error &) {
            }
        }
        hide();
        if (!replaced) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Lumenbox"), kErrorMessage,
                            QMessageBox::Ok, parentWidget());
            box.setObjectName(QStringLiteral("UpdateError"));
            box.exec();
        }
    }
    try {
        // Recorded even after a cancel or failure; a failed write is ignored so the result is
        // still returned.
        WriteLastUpdated();
    } catch (const Error &) {
    }
    // This hide covers the cancelled path, where the hide above was skipped.
    hide();
    m_running = false;
    return replaced;
}

void TServiceUpdaterForm::btnCancelClick()
{
    // m_cancelled is set before close(), so closeEvent sees it and does not abort a second time.
    if (m_client)
        m_client->abort();
    m_cancelled = true;
    close();
}

void TServiceUpdaterForm::closeEvent(QCloseEvent *event)
{
    // Closing the window while the download runs cancels it.
    if (m_running && !m_cancelled) {
        if (m_client)
            m_client->abort();
        m_cancelled = true;
    }
    QDialog::closeEvent(event);
}

} // namespace lumenbox
