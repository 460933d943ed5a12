#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumenbox {

class TFileEntry;

// The details of one failed upload: what the image is, where it went, its status
// and the error, with a link to the support page (option "support_url").
class TfrmUploadError : public QDialog
{
    Q_OBJECT
public:
    static const QString kDefaultSupportUrl;

    explicit TfrmUploadError(QWidget *parent = nullptr);

    // Fills Memo1 with the entry's path, format, service, status and error text.
    void showEntry(const TFileEntry &entry);

    // The option "support_url", or the maker's page when it is empty.
    static QString supportUrl();
    // Opens the support page in the default browser; false (nothing opened) unless
    // the address is an http or https address with a host.
    bool openSupportPage() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *lblSupport = nullptr;
    QPushButton *btnOK = nullptr;
};

// Shows the details of `entry` modally; an entry without an error shows nothing.
void ShowUploadErrorDetails(const TFileEntry &entry, QWidget *parent);

} // namespace lumenbox
