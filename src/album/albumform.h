#pragma once

#include "xmldocument.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace lumenbox {

class HtmlViewer;
class TFileEntry;
class TTemplate;
class TTemplateMaker;
class TTemplateManager;
class TTHtmlEventHandlers;
class TUploadServices;

// "Album Settings": the user picks a template, fills its settings page, sets the
// title, the album folder and how local pictures are sized and converted, then makes
// the album on a background generator, watches it, may stop it and previews the
// result. The choices are kept in the Album element of the main window's album
// settings, so every project remembers them; the window's size and state are kept in
// the INI file under the form's name.
class TAlbumForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAlbumForm(QWidget *parent = nullptr);
    ~TAlbumForm() override;

    // Set by the opener before the dialog is shown; none of them is owned.
    XmlDocument *FAlbumSettings = nullptr;      // its document element is Album
    QList<TFileEntry *> FFileList;              // the collection; the generator sorts it
    TUploadServices *FUploadServices = nullptr; // the style block of inline pages
    QString IniFile;                            // keeps the window's size and state

    QWidget *tbTop = nullptr;
    QToolButton *tbGeneral = nullptr, *tbImages = nullptr, *tbSkin = nullptr,
                *tbSkinSettings = nullptr;
    QStackedWidget *pageList = nullptr;
    QWidget *spGeneral = nullptr, *spImages = nullptr, *spSkin = nullptr, *spSkinSettings = nullptr;
    QLineEdit *eAlbumTitle = nullptr, *eOutput = nullptr, *eIOuput = nullptr;
    QToolButton *sbtnChooseDir = nullptr;
    QGroupBox *GroupBoxImagesFolder = nullptr;
    QComboBox *cbPresetThSizes = nullptr, *cbPresetSizes = nullptr, *cbStandartFormat = nullptr;
    QLabel *lblSkinName = nullptr, *imgPreview = nullptr;
    QTextEdit *mDesc = nullptr;
    QTreeWidget *lbTemplateList = nullptr;
    HtmlViewer *HTMLSettings = nullptr;
    QWidget *panelButtons = nullptr;
    QPushButton *btnCreate = nullptr, *btnCancel = nullptr, *btnView = nullptr, *btnClose = nullptr;
    QProgressBar *PBGenerate = nullptr;

    bool Generating() const { return FGenerating; }
    int LocalCount() const { return FLocalCount; }
    const TTemplateManager &Templates() const { return *FTemplates; }
    // The template of the selected row; none when no row is selected.
    const TTemplate *SelectedTemplate() const;
    // The generator of the current or last run.
    TTemplateMaker *Maker() const { return FMaker.get(); }

    void lbTemplatesClick();
    void loadTemplateSettings();
    void tbGeneralClick();
    void tbImagesClick();
    void tbSkinClick();
    void tbSkinSettingsClick();
    void sbtnChooseDirClick();
    void eOutputChange();
    void eIOuputChange();
    void btnCreateClick();
    void btnCancelClick();
    void btnViewClick();
    void btnCloseClick();

    void UpdateControls();
    void SaveSettings();
    QString GetStoredParam(const QString &name) const;

Q_SIGNALS:
    // A run has ended: the dialog is idle again and its messages have been closed.
    void albumDone();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void buildWindow();
    QWidget *buildGeneralPage();
    QWidget *buildImagesPage();
    QWidget *buildSkinPage();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery() const { return !FGenerating; }
    void showPage(QWidget *page);
    void restoreStoredChoices();
    void selectStoredTemplate();
    // The settings page's form data: none when the page has no form.
    std::optional<QList<QStringList>> pageFormData() const;
    void MakerProgress(TTemplateMaker *sender);
    void MakerDone(TTemplateMaker *sender);
    void showMessage(const QString &text, bool warning);
    void restorePlacement();
    void savePlacement();

    TTHtmlEventHandlers *FHandlers = nullptr;
    std::unique_ptr<TTemplateManager> FTemplates;
    std::unique_ptr<TTemplateMaker> FMaker;
    bool FMakerStarted = false;
    bool FGenerating = false;
    int FLocalCount = 0;
    bool m_stopRequested = false; // Cancel was pressed during this run
    bool m_shown = false;
};

} // namespace lumenbox
