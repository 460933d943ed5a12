#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumenbox {

class HtmlViewer;
class TServiceItem;
class TTHtmlEventHandlers;
class TUploadServices;

// The service settings dialog: every service of the catalogue on the left, the
// chosen service's settings page on the right. Submitting the page's form stores
// its fields as the service's settings (password fields as secrets); "Default
// Service" makes the chosen service the default. Its size and state are kept in the
// INI file under the form's name.
class TSSettingsForm : public QDialog
{
    Q_OBJECT
public:
    TSSettingsForm(TUploadServices *services, QWidget *parent = nullptr);
    ~TSSettingsForm() override;

    TUploadServices *FUploadServices = nullptr;
    int FPreselect = -1;
    // The picture of a service in the tree, by identifier (the main window's icons).
    std::function<QImage(const QString &serviceUrl)> ServiceIcon;
    // The INI file that keeps the window's size and state.
    QString IniFile;

    QTreeWidget *tvOptions = nullptr;
    HtmlViewer *HTMLSettings = nullptr;
    QPushButton *BDefService = nullptr;
    QPushButton *btnClose = nullptr;
    QStatusBar *StatusBar = nullptr;

    const TServiceItem *Current() const { return FCurrent; }
    const QString &DefaultService() const { return FDefaultService; }
    QString StatusText() const;

    void ShowServicePage(const TServiceItem *service);
    QString ReadPageValue(const QString &name) const;
    void FlashCommand(const QString &command, const QString &arguments);

    void tvOptionsClick();
    void BDefServiceClick();
    void HTMLSettingsFormSubmit(const QStringList &fields);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormKeyPress();
    void tvOptionsCustomDrawItem();
    void restorePlacement();
    void savePlacement();

    TTHtmlEventHandlers *FHandlers = nullptr;
    const TServiceItem *FCurrent = nullptr;
    QString FDefaultService;
    QLabel *m_status = nullptr;
    bool m_shown = false;
};

} // namespace lumenbox
