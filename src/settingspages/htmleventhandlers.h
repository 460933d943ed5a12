#pragma once

#include "htmlviewer.h"
#include "settingspage.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QWidget;

namespace lumenbox {

class TDownload;

// The colour button of a "selectColor" panel: it edits the form field it is named
// after (`Name`) on the page of `Viewer`. The button itself is drawn in the page;
// clicking it opens a colour dialog.
class THTMLSelectColorPanel : public QObject
{
    Q_OBJECT
public:
    THTMLSelectColorPanel(HtmlViewer *viewer, int panelIndex, const QString &name, QObject *parent);

    QString Name;
    QPointer<HtmlViewer> Viewer;
    int PanelIndex = -1;

    // Invalid when the field held no colour: the picker shows empty.
    QColor SelectedColor() const { return m_color; }
    // Sets the colour without reporting a change.
    void SetSelectedColor(const QColor &color);
    // The user chose a colour: shown, and reported through OnChange.
    void ChooseColor(const QColor &color);

Q_SIGNALS:
    void OnChange(lumenbox::THTMLSelectColorPanel *sender);

private:
    QColor m_color;
};

// The settings-page vocabulary for one viewer: include directives ("version",
// "Value", "If") with values from the owner's value source, colour pickers bound to
// form fields, the Flash object (none exists here: treated as failed), links the
// desktop opens, and page images: web images fetched once and cached in
// ProgramFolder() + "Temp/", file images from the program folder and never outside
// it. It keeps every image it hands to the viewer while it lives.
class TTHtmlEventHandlers : public QObject
{
    Q_OBJECT
public:
    explicit TTHtmlEventHandlers(QObject *parent = nullptr);
    ~TTHtmlEventHandlers() override;

    // The instance without value source and command sink shared by the about box.
    static TTHtmlEventHandlers *Shared();

    PageValueSource ValueSource;
    // Commands of an embedded Flash movie; kept for the owner's sake, as no such
    // movie plays here.
    std::function<void(const QString &command, const QString &arguments)> CommandSink;

    void Bind(HtmlViewer *viewer);

    QString IncludeDirective(const QString &command, const QStringList &parameters) const;
    // True when the link was handed to the desktop.
    bool LinkClick(const QString &address);
    HtmlViewer::ImageAnswer ImageRequest(HtmlViewer *viewer, const QString &source);
    bool ObjectElement(const HtmlViewer::ObjectElement &element);
    void PanelCreate(HtmlViewer *viewer, int index, const HtmlViewer::PanelElement &panel);
    void ColorChange(QObject *sender);

    QList<THTMLSelectColorPanel *> Panels(const HtmlViewer *viewer) const;
    qsizetype StreamCount() const { return FStreams.size(); }

    // The web image cache: ProgramFolder() + "Temp/".
    static QString CacheFolder();

private:
    void downloadDone(TDownload *download, const QByteArray &body);
    void panelClicked(HtmlViewer *viewer, int index);

    QList<QByteArray> FStreams;
    QList<QPointer<THTMLSelectColorPanel>> m_panels;
    QSet<QString> m_downloading; // cache names of web images being fetched
};

// Reports a page that cannot be shown in a message box over `parent`, without
// waiting for it to be closed (the window goes on being built meanwhile).
void ReportPageError(QWidget *parent, const QString &message);

} // namespace lumenbox
