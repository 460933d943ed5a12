// The album dialog: storing the choices, making the album, preview and closing.
#include "albumform.h"

#include "albumsettings.h"
#include "error.h"
#include "htmlviewer.h"
#include "settingspage.h"
#include "settingsstore.h"
#include "templatemaker.h"
#include "templatemanager.h"
#include "textutils.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>

namespace lumenbox {

// Empty when no settings document is attached; otherwise the text of the last stored param of that
// name, as StoredAlbumParam finds it.
QString TAlbumForm::GetStoredParam(const QString &name) const
{
    return FAlbumSettings ? StoredAlbumParam(*FAlbumSettings, name) : QString();
}

// Once the page has loaded, its live form data is used, and an empty list counts as no form.
// Before that, the fields are rebuilt from the page text as one form.
std::optional<QList<QStringList>> TAlbumForm::pageFormData() const
{
    if (HTMLSettings->isReady()) {
        const QList<QStringList> forms = HTMLSettings->FormData();
        return forms.isEmpty() ? std::nullopt : std::optional(forms);
    }
    // Still loading: nobody can have changed a field yet, so the page's fields hold
    // what it was loaded with (stored values, else the page's own defaults).
    const QMap<QString, QString> fields = SettingsPageDefaults(HTMLSettings->PageText());
    if (fields.isEmpty())
        return std::nullopt;
    // Pairs come out in the map's key order: fields size=3 and color=red give the form color=red,
    // size=3.
    QStringList form;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        form.append(it.key() + QLatin1Char('=') + it.value());
    return QList<QStringList>{form};
}

// WriteAlbumSettings replaces every child of the Album element, so each field is filled here. That
// includes the template kept from before when no row is selected. Without a settings document
// nothing is stored.
void TAlbumForm::SaveSettings()
{
    if (!FAlbumSettings)
        return;
    AlbumSettings settings;
    if (const TTemplate *t = SelectedTemplate()) {
        settings.templateName = t->Name;
        settings.templateVersion = t->Version;
    } else {
        // No row selected: the template stored before is kept.
        const AlbumSettings stored = ReadAlbumSettings(*FAlbumSettings);
        settings.templateName = stored.templateName;
        settings.templateVersion = stored.templateVersion;
    }
    settings.output = eOutput->text();
    settings.imagesFolder = eIOuput->text();
    settings.resize = cbPresetSizes->currentText();
    settings.thumbnail = cbPresetThSizes->currentText();
    settings.format = cbStandartFormat->currentText();
    // With no form the params stay unset, and the rewritten element then has no params element at
    // all.
    if (const auto forms = pageFormData()) {
        settings.params = QStringList();
        for (const QStringList &form : *forms) {
            for (const QString &pair : form) {
                if (pair.contains(QLatin1Char('=')))
                    settings.params->append(pair);
            }
        }
    }
    WriteAlbumSettings(*FAlbumSettings, settings);
}

// Steps run in order: a template must be selected, the folder must pass AlbumOutputProblem, and a
// folder holding other files needs a Yes. Only then are the choices saved and the generator
// started.
void TAlbumForm::btnCreateClick()
{
    if (FGenerating)
        return;
    const TTemplate *t = SelectedTemplate();
    if (!t) {
        showPage(spSkin);
        showMessage(tr("Choose a template for the album first."), false);
        return;
    }
    // A separator is added so the generator gets a folder path: /home/me/Album becomes
    // /home/me/Album/. An empty text stays empty so that AlbumOutputProblem reports it.
    QString output = eOutput->text();
    if (!output.isEmpty() && !output.endsWith(QLatin1Char('/')))
        output += QLatin1Char('/');
    if (const QString problem = AlbumOutputProblem(output, *t); !problem.isEmpty()) {
        showPage(spGeneral);
        eOutput->setFocus();
        showMessage(problem, false);
        return;
    }
    // Pages and pictures replace files of their names: a folder of other files is
    // used only when the user says so.
    const QString madeIn = FAlbumSettings ? ReadAlbumSettings(*FAlbumSettings).output : QString();
    if (AlbumOutputHoldsOtherFiles(output, madeIn)) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        tr("The folder %1 already holds files. Files of the same names as the "
                           "album's pages and pictures will be replaced.\n\nMake the album "
                           "there?")
                            .arg(output),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("AlbumMessage"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            showPage(spGeneral);
            eOutput->setFocus();
            return;
        }
    }

    // Saving stores this folder as the project's output, so a later run into the same folder is
    // not asked about again.
    SaveSettings();
    // A generator that has been started is not reused; the next run gets a new one, so each
    // generator is connected to this dialog only once.
    if (FMakerStarted) {
        FMaker = std::make_unique<TTemplateMaker>();
        FMakerStarted = false;
    }
    if (output != eOutput->text())
        eOutput->setText(output); // the box shows the separator added
    // Set before start so that UpdateControls, Close, Escape and the title bar all see the run.
    FGenerating = true;
    m_stopRequested = false;
    FMaker->Params = pageFormData();
    PBGenerate->setValue(0);
    FMaker->Template = t;
    FMaker->Entries = &FFileList;
    FMaker->Title = eAlbumTitle->text();
    FMaker->OutputFolder = output;
    FMaker->ImagesFolder = SanitizeFileName(eIOuput->text());
    // The generator gets the preset's row while the stored settings keep its label;
    // ResizePresetRow maps a label back to its row.
    FMaker->ResizePreset = cbPresetSizes->currentIndex();
    FMaker->ThumbnailSize = cbPresetThSizes->currentText();
    FMaker->ImageFormat = cbStandartFormat->currentText();
    FMaker->ShowMessage = [this](const QString &message) { showMessage(message, true); };
    connect(FMaker.get(), &TTemplateMaker::OnProgress, this, &TAlbumForm::MakerProgress);
    connect(FMaker.get(), &TTemplateMaker::OnDone, this, &TAlbumForm::MakerDone);
    FMakerStarted = true;
    FMaker->start();
    UpdateControls();
}

void TAlbumForm::MakerProgress(TTemplateMaker *sender)
{
    PBGenerate->setValue(sender->Percent());
    UpdateControls();
}

void TAlbumForm::MakerDone(TTemplateMaker *sender)
{
    // Cleared first so that UpdateControls and the close checks see the dialog idle; the Cancel
    // button is also restored from its Stopping state.
    FGenerating = false;
    btnCancel->setText(tr("&Cancel"));
    btnCancel->setEnabled(true);
    UpdateControls();
    const bool stopped = m_stopRequested;
    // What went wrong is told, naming the picture or page; a stop asked for is not.
    if (!sender->failure().isEmpty()) {
        showMessage(
            tr("The album could not be made:\n\n%1").arg(sender->notes().join(QLatin1Char('\n'))),
            true);
    } else if (!stopped && sender->pages().isEmpty()) {
        showMessage(tr("The template \"%1\" made no page: it lists no stylesheet that exists.")
                        .arg(sender->Template ? sender->Template->Name : QString()),
                    true);
    } else if (!sender->notes().isEmpty()) {
        showMessage(tr("The album was made, with these remarks:\n\n%1")
                        .arg(sender->notes().join(QLatin1Char('\n'))),
                    false);
    }
    Q_EMIT albumDone();
}

void TAlbumForm::btnCancelClick()
{
    btnCancel->setText(tr("Stopping..."));
    btnCancel->setEnabled(false);
    // The button stays disabled until MakerDone restores it. The flag keeps MakerDone from
    // reporting the pages that a stopped run did not make.
    m_stopRequested = true;
    FMaker->Terminate();
    UpdateControls();
}

void TAlbumForm::btnViewClick()
{
    // The text is used as typed. After a run it holds the separator that btnCreateClick added, so
    // the index file names join it as a path.
    const QString file = AlbumPreviewFile(eOutput->text());
    if (!file.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TAlbumForm::btnCloseClick()
{
    // Refused during a run. A failure to write the output_dir option is shown, but the dialog
    // still closes.
    if (FGenerating)
        return;
    SaveSettings();
    try {
        WriteOption(QStringLiteral("output_dir"), eOutput->text());
    } catch (const Error &e) {
        showMessage(e.message(), true);
    }
    accept();
}

void TAlbumForm::sbtnChooseDirClick()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select Album folder"), eOutput->text());
    if (folder.isEmpty())
        return;
    eOutput->setText(folder);
    try {
        WriteOption(QStringLiteral("output_dir"), folder);
    } catch (const Error &e) {
        showMessage(e.message(), true);
    }
}

void TAlbumForm::eOutputChange()
{
    UpdateControls();
}

void TAlbumForm::eIOuputChange()
{
    const QString text = eIOuput->text();
    const QString clean = SanitizeFileName(text);
    if (clean != text) {
        // The cursor moves back by as much as the text got shorter: at position 7 with 2
        // characters fewer it goes to 5, and never below 0.
        const int cursor = eIOuput->cursorPosition() - int(text.size() - clean.size());
        eIOuput->setText(clean);
        eIOuput->setCursorPosition(std::max(cursor, 0));
    }
    UpdateControls();
}

void TAlbumForm::showMessage(const QString &text, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, windowTitle(), text,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AlbumMessage"));
    box.exec();
}

void TAlbumForm::closeEvent(QCloseEvent *event)
{
    // During a run the close is ignored and the window stays open.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TAlbumForm::done(int result)
{
    // Accept, reject and Escape all end here; the window placement is saved only when the dialog
    // really closes.
    if (!FormCloseQuery())
        return; // Escape or the title bar during a run: the run goes on
    savePlacement();
    QDialog::done(result);
}

} // namespace lumenbox
