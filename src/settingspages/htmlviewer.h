#pragma once

#include "settingspage.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QPointer>
#include <QStringList>
#include <QWebEngineView>

#include <functional>

class QWebEngineUrlRequestJob;

namespace lumenbox {

namespace detail {
class ViewerBridge;
class ViewerPage;
class PageSchemeHandler;
} // namespace detail

// The HTML viewer of settings pages, the about box and album templates, on Qt
// WebEngine. Pages come from outside (services files, templates), so the viewer
// keeps them in a box: none of their JavaScript runs, no request leaves the machine
// except web images fetched through the image handler, nothing they hold reaches a
// file of ours except through that handler, and they navigate nowhere.
//
// It offers what the page engine needs: include directives replaced on the page text
// before it is parsed; image requests answered with data, nothing, or later
// (InsertImage); link clicks with a handled flag; "object" and "panel" elements
// reported with their attributes; the form controls listed and settable; the form
// data per form; the submit event with the submitted name=value list. The page's
// form controls and elements are known once `pageReady` has been emitted.
class HtmlViewer : public QWebEngineView
{
    Q_OBJECT
public:
    struct FormControl
    {
        QString name;
        QString type; // "text", "password", "checkbox", "select-one", "textarea", ...
        QString value;
        bool checked = false;
        bool disabled = false;
        int form = -1; // position of its form on the page; -1 outside any form
    };
    struct ImageAnswer
    {
        enum Kind { Nothing, Data, Wait };
        Kind kind = Nothing;
        QByteArray data;
    };
    struct PanelElement
    {
        QString name, type, src;
    };
    struct ObjectElement
    {
        QMap<QString, QString> attributes; // names lowered
        QStringList params;                // "name=value" of its "param" children
    };

    using ImageRequestHandler = std::function<ImageAnswer(const QString &source)>;
    // True: the link was handled and the viewer does not follow it.
    using LinkHandler = std::function<bool(const QString &address)>;
    // True: the handler put something in the object's place (wants its panel).
    using ObjectHandler = std::function<bool(const ObjectElement &element)>;
    using PanelHandler = std::function<void(int index, const PanelElement &panel)>;

    // Everything the browser engine needs before the application object is created:
    // the scheme, shared GL contexts, and for root a start without Chromium's sandbox,
    // which refuses to run as root and would end the whole program with it.
    static void PrepareProcess();

    explicit HtmlViewer(QWidget *parent = nullptr);
    ~HtmlViewer() override;

    void setIncludeHandler(IncludeDirectiveHandler handler) { m_include = std::move(handler); }
    void setImageRequestHandler(ImageRequestHandler handler) { m_image = std::move(handler); }
    void setLinkHandler(LinkHandler handler) { m_link = std::move(handler); }
    void setObjectHandler(ObjectHandler handler) { m_object = std::move(handler); }
    void setPanelHandler(PanelHandler handler) { m_panel = std::move(handler); }

    // The page's margins in pixels (the body's own style may still set others).
    void SetMargins(int height, int width);

    void LoadFromString(const QString &html);
    // Reads the page as UTF-8; relative names are then expanded against its folder.
    void LoadFromFile(const QString &path);
    // `name` against the page's location: the loaded file's folder, else the
    // program folder.
    QString HTMLExpandFilename(const QString &name) const;

    // The image for `source` that was answered with Wait.
    void InsertImage(const QString &source, const QByteArray &data);

    bool isReady() const { return m_ready; }
    const QList<FormControl> &FormControls() const { return m_controls; }
    void SetControlValue(int index, const QString &value);
    // One list of name=value strings per form, as the form would submit it now.
    QList<QStringList> FormData() const;
    const QList<PanelElement> &Panels() const { return m_panels; }
    // Shows the colour of a colour panel; an invalid colour shows it empty.
    void ShowPanelColor(int index, const QColor &color);

    // The text the page was last loaded with, its directives expanded.
    const QString &PageText() const { return m_text; }

Q_SIGNALS:
    void pageReady();
    void FormSubmit(const QStringList &fields);
    void PanelClicked(int index);
    // The controls' values changed on the page (typing, choosing).
    void controlsChanged();

private:
    // The URL scheme of the pages, known before the application object exists.
    static void RegisterSchemes();
    friend class detail::ViewerBridge;
    friend class detail::ViewerPage;
    friend class detail::PageSchemeHandler;

    void loadText(const QString &html);
    void answerRequest(QWebEngineUrlRequestJob *job);
    bool linkClicked(const QUrl &url);
    void reported(const QVariantList &controls, const QVariantList &panels,
                  const QVariantList &objects);
    void updateControls(const QVariantList &controls);
    void runScript(const QString &script);

    int m_id = 0;
    int m_generation = 0;
    QString m_text;
    QString m_location; // the folder relative names are expanded against
    int m_marginHeight = 0, m_marginWidth = 0;
    bool m_ready = false;
    QList<FormControl> m_controls;
    QList<PanelElement> m_panels;
    QMultiHash<QString, QPointer<QWebEngineUrlRequestJob>> m_waiting;

    IncludeDirectiveHandler m_include;
    ImageRequestHandler m_image;
    LinkHandler m_link;
    ObjectHandler m_object;
    PanelHandler m_panel;

    detail::ViewerPage *m_page = nullptr;
    detail::ViewerBridge *m_bridge = nullptr;
};

} // namespace lumenbox
