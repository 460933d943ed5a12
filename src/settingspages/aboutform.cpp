/*
 * Shows the services document's About page in a fixed-size dialog. The constructor builds an HTML
 * view bound to the shared page handlers plus an OK button, and Escape rejects the dialog from
 * anywhere in the window. The page is loaded on the first show only, from the catalogue passed in.
 * A failure is kept for LoadError, leaves the view empty and is reported without blocking.
 */
#include "aboutform.h"

#include "error.h"
#include "htmleventhandlers.h"
#include "htmlviewer.h"
#include "uploadservices.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace lumenbox {

TAboutForm::TAboutForm(TUploadServices *services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , FUploadServices(services)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About"));

    HTMLAbout = new HtmlViewer(this);
    HTMLAbout->setObjectName(QStringLiteral("HTMLAbout"));
    HTMLAbout->page()->setBackgroundColor(Qt::white);
    QWebEngineSettings *settings = HTMLAbout->page()->settings();
    settings->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Times New Roman"));
    settings->setFontFamily(QWebEngineSettings::SerifFont, QStringLiteral("Times New Roman"));
    settings->setFontFamily(QWebEngineSettings::FixedFont, QStringLiteral("Courier New"));
    // Binding to the shared instance gives the page include directives, link handling and page
    // images, but no value source.
    TTHtmlEventHandlers::Shared()->Bind(HTMLAbout);

    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(HTMLAbout, 1);
    layout->addLayout(bottom);
    setFixedSize(351, 307);

    // Escape closes the box wherever the focus is, the page included.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut lets Escape work even while the web view holds the focus.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
}

void TAboutForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Later shows keep the loaded page and any position the user gave the box.
    if (m_shown)
        return;
    m_shown = true;
    // The owner window's centre minus the dialog's own centre gives the top-left corner that
    // centres the box over the owner's top-level window.
    if (QWidget *owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    try {
        if (!FUploadServices)
            throw Error(tr("Upload services unavailable"));
        HTMLAbout->LoadFromString(FUploadServices->GetAboutPage());
    } catch (const Error &e) {
        m_error = e.message();
        // The view is cleared so no earlier page stays visible after a failure.
        HTMLAbout->LoadFromString(QString());
        ReportPageError(this, m_error);
    }
}

} // namespace lumenbox
