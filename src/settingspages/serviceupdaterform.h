#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumenbox {

class HttpClient;

// The services file's refresh: a small window with a progress bar and Cancel that
// downloads the services file from the update server and, once it decodes and lists
// services, puts it in place of the old one. "Last Updated" is written after every
// attempt.
class TServiceUpdaterForm : public QDialog
{
    Q_OBJECT
public:
    explicit TServiceUpdaterForm(QWidget *parent = nullptr);
    ~TServiceUpdaterForm() override;

    // At start-up, before any catalogue is read: UpdateServices when it is due.
    void CheckForUpdate();
    // Shows the window, downloads and replaces the file, records the attempt. Waits
    // for the download while the window goes on handling events. True when the file
    // was replaced.
    bool UpdateServices();
    void btnCancelClick();

    bool Cancelled() const { return m_cancelled; }
    // The file replaced; ServicesFilePath() unless set otherwise.
    QString ServicesFile;

    QProgressBar *ProgressBar = nullptr;
    QLabel *Label = nullptr;
    QPushButton *btnCancel = nullptr;

    static const QString kErrorMessage;
    // How long the download may take before it counts as failed.
    static constexpr int kTimeoutSeconds = 300;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    HttpClient *m_client = nullptr;
    bool m_cancelled = false;
    bool m_running = false;
};

} // namespace lumenbox
