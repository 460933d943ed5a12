#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace lumenbox {

// The choices made before every upload run: how many images upload at the same
// time, the size limit, the format that replaces non-standard ones and whether
// pictures keep their metadata (camera, GPS position) when sent. Closing it,
// whichever way, writes them to the options "default_threads", "default_size",
// "default_format" and "keep_metadata" ("1" or "0") and remembers the selected rows
// and the dialog's size under "frm/PreferencesForm".
//
// exec() gives Accepted for "&Upload" and Rejected for "&Close", Escape and the
// close button. When the choices cannot be written the result is Rejected, so no
// run starts, and lastError() holds the message to show.
class TPreferencesForm : public QDialog
{
    Q_OBJECT
public:
    explicit TPreferencesForm(QWidget *parent = nullptr);

    // The message of the last failed save; empty when the last close saved everything.
    QString lastError() const { return m_lastError; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildToolbar();
    QWidget *buildGeneralPage();
    QWidget *buildImagesPage();
    QWidget *buildButtons();

    // Shows `page` and puts down exactly the toolbar button that belongs to it.
    void showPage(QWidget *page);
    void restoreState();
    // Writes the options, then the rows and size; false with `error` set at the
    // first value that cannot be written.
    bool saveChoices(QString *error);

    QToolBar *tbTop = nullptr;
    QToolButton *tbGeneral = nullptr;
    QToolButton *tbImages = nullptr;
    QStackedWidget *pageList = nullptr;
    QWidget *spGeneral = nullptr;
    QWidget *spImages = nullptr;
    QComboBox *cbThreads = nullptr;
    QComboBox *cbPresetSizes = nullptr;
    QComboBox *cbStandartFormat = nullptr;
    QCheckBox *cbKeepMetadata = nullptr;

    QString m_lastError;
};

} // namespace lumenbox
