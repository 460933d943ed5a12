#pragma once

#include <QDialog>

namespace lumenbox {

class HtmlViewer;
class TUploadServices;

// The about box: the services document's about page in an HTML view, bound to the
// shared page engine. Escape closes it like "OK".
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    TAboutForm(TUploadServices *services, QWidget *parent = nullptr);

    TUploadServices *FUploadServices = nullptr;
    HtmlViewer *HTMLAbout = nullptr;

    // Set when the about page could not be read; the view then stays empty.
    QString LoadError() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_error;
    bool m_shown = false;
};

} // namespace lumenbox
