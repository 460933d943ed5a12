/*
 * Answers the requests that HTML views make of their pages: include directives, link clicks,
 * images, object elements and colour-picker panels, with one handler object able to serve several
 * views. Bind installs callbacks that reach this object through guarded pointers, so a view that
 * outlives its handler gets empty answers. A web image is fetched once per cache name, written to
 * the cache folder and pushed into the waiting view when its download finishes. Colour panels are
 * kept per view, deleted when that view starts a new page, and edit every form field bearing their
 * name. ReportPageError shows error boxes without blocking.
 */
#include "htmleventhandlers.h"

#include "download.h"
#include "error.h"
#include "fileutils.h"
#include "pagevocabulary.h"
#include "textutils.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QUrl>

namespace lumenbox {

namespace {

// A page image, from the web or the program folder, larger than this is not shown.
constexpr qint64 kMaxPageImage = 16ll << 20;

// Returns empty when the file cannot be opened or is over the bound; the read is capped as well,
// in case the file grew after the size check.
QByteArray readImageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPageImage)
        return {};
    return file.read(kMaxPageImage);
}

// The position of the last control named `name` (ignoring case); -1 when none.
int lastControlNamed(const HtmlViewer *viewer, const QString &name)
{
    const QList<HtmlViewer::FormControl> &controls = viewer->FormControls();
    // Walks backward so the last of several same-named controls is found; for example, controls
    // "Color", "x", "color" searched with "COLOR" give 2.
    for (qsizetype i = controls.size(); i > 0; --i) {
        if (controls.at(i - 1).name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i - 1);
    }
    return -1;
}

} // namespace

THTMLSelectColorPanel::THTMLSelectColorPanel(HtmlViewer *viewer, int panelIndex,
                                             const QString &name, QObject *parent)
    : QObject(parent)
    , Name(name)
    , Viewer(viewer)
    , PanelIndex(panelIndex)
{
    setObjectName(name);
}

void THTMLSelectColorPanel::SetSelectedColor(const QColor &color)
{
    m_color = color;
    if (Viewer)
        Viewer->ShowPanelColor(PanelIndex, m_color);
}

void THTMLSelectColorPanel::ChooseColor(const QColor &color)
{
    SetSelectedColor(color);
    Q_EMIT OnChange(this);
}

TTHtmlEventHandlers::TTHtmlEventHandlers(QObject *parent)
    : QObject(parent)
{}

TTHtmlEventHandlers::~TTHtmlEventHandlers() = default;

TTHtmlEventHandlers *TTHtmlEventHandlers::Shared()
{
    // QPointer lets a deleted instance be replaced by a fresh one on the next call; parenting to
    // the application frees it at shutdown.
    static QPointer<TTHtmlEventHandlers> shared;
    if (!shared)
        shared = new TTHtmlEventHandlers(QCoreApplication::instance());
    return shared;
}

QString TTHtmlEventHandlers::CacheFolder()
{
    return NormalizePath(ProgramFolder() + QStringLiteral("/Temp/"));
}

void TTHtmlEventHandlers::Bind(HtmlViewer *viewer)
{
    // The callbacks stored in the viewer capture guarded pointers, because either the viewer or
    // this object may be destroyed first.
    const QPointer<TTHtmlEventHandlers> self(this);
    const QPointer<HtmlViewer> view(viewer);
    viewer->SetMargins(0, 0);
    viewer->setIncludeHandler([self](const QString &command, const QStringList &parameters) {
        return self ? self->IncludeDirective(command, parameters) : QString();
    });
    viewer->setLinkHandler(
        [self](const QString &address) { return self && self->LinkClick(address); });
    viewer->setImageRequestHandler([self, view](const QString &source) {
        return self && view ? self->ImageRequest(view, source) : HtmlViewer::ImageAnswer{};
    });
    viewer->setObjectHandler([self](const HtmlViewer::ObjectElement &element) {
        return self && self->ObjectElement(element);
    });
    viewer->setPanelHandler([self, view](int index, const HtmlViewer::PanelElement &panel) {
        if (self && view)
            self->PanelCreate(view, index, panel);
    });
    connect(viewer, &HtmlViewer::PanelClicked, this, [this, view](int index) {
        if (view)
            panelClicked(view, index);
    });
    // A new page has new panels.
    connect(viewer, &QWebEngineView::loadStarted, this, [this, view] {
        // Deleting a panel nulls its QPointer, so removeAll(nullptr) then drops the entries just
        // deleted along with any deleted elsewhere.
        for (const QPointer<THTMLSelectColorPanel> &panel : std::as_const(m_panels)) {
            if (panel && panel->Viewer == view)
                delete panel;
        }
        m_panels.removeAll(nullptr);
    });
}

QString TTHtmlEventHandlers::IncludeDirective(const QString &command,
                                              const QStringList &parameters) const
{
    return PageDirectiveText(command, parameters, ValueSource,
                             FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d")));
}

bool TTHtmlEventHandlers::LinkClick(const QString &address)
{
    if (!IsShellLink(address))
        return false;
    QDesktopServices::openUrl(QUrl(address));
    return true;
}

HtmlViewer::ImageAnswer TTHtmlEventHandlers::ImageRequest(HtmlViewer *viewer, const QString &source)
{
    using Answer = HtmlViewer::ImageAnswer;
    // A web image is looked up by its cache name; an empty name means the image gets no answer at
    // all.
    if (IsWebImage(source)) {
        const QString name = ImageCacheName(source);
        if (name.isEmpty())
            return {};
        const QString cached = CacheFolder() + name;
        if (QFileInfo(cached).isFile()) {
            const QByteArray data = readImageFile(cached);
            FStreams.append(data);
            return Answer{Answer::Data, data};
        }
        // m_downloading keeps a second request for the same image from starting another download;
        // every such request still answers Wait and is filled in by downloadDone.
        if (!m_downloading.contains(name)) {
            m_downloading.insert(name);
            auto *download = new TDownload(this);
            connect(download, &TDownload::OnDone, this,
                    [this](TDownload *sender, qint64, const QByteArray &body) {
                        downloadDone(sender, body);
                    });
            download->Download(source, nullptr, viewer);
        }
        return Answer{Answer::Wait, {}};
    }
    // Any other source is resolved by PageImageFile against the program folder, and an empty
    // result means no image.
    const QString file = PageImageFile(source, ProgramFolder());
    if (file.isEmpty())
        return {};
    const QByteArray data = readImageFile(file);
    // The bytes are kept in FStreams for this object's lifetime, like every image it hands out.
    FStreams.append(data);
    return Answer{Answer::Data, data};
}

void TTHtmlEventHandlers::downloadDone(TDownload *download, const QByteArray &body)
{
    // The cache name is recomputed from the download's URL, so it has to match the name
    // ImageRequest added to m_downloading.
    const QString name = ImageCacheName(download->Url);
    m_downloading.remove(name);
    ForceFolders(CacheFolder());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written cache file.
    QSaveFile file(CacheFolder() + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(body);
        file.commit();
    }
    // The viewer may be gone by now; the cast then yields null and only the cache is filled.
    if (auto *viewer = qobject_cast<HtmlViewer *>(download->Viewer.data()))
        viewer->InsertImage(download->Url, body);
    FStreams.append(body);
    download->deleteLater();
}

bool TTHtmlEventHandlers::ObjectElement(const HtmlViewer::ObjectElement &element)
{
    // Only the Flash player's object would get a panel, and no Flash player exists
    // here: its object is treated as failed, the command sink never called.
    if (!IsFlashObject(element.attributes.value(QStringLiteral("classid"))))
        return false;
    return false;
}

void TTHtmlEventHandlers::PanelCreate(HtmlViewer *viewer, int index,
                                      const HtmlViewer::PanelElement &panel)
{
    if (!IsSelectColorPanel(panel.type))
        return;
    // The panel is named after panel.src, which is the form field it edits.
    auto *button = new THTMLSelectColorPanel(viewer, index, panel.src, this);
    m_panels.append(button);
    const int field = lastControlNamed(viewer, panel.src);
    QColor color;
    try {
        // HexToColor throws Error for text that is not a colour; the colour then stays invalid,
        // which the picker shows as empty.
        color = HexToColor(field >= 0 ? viewer->FormControls().at(field).value : QString());
    } catch (const Error &) {
        // No colour in the field: the page is shown with the picker empty.
    }
    button->SetSelectedColor(color);
    connect(button, &THTMLSelectColorPanel::OnChange, this,
            [this](THTMLSelectColorPanel *sender) { ColorChange(sender); });
}

QList<THTMLSelectColorPanel *> TTHtmlEventHandlers::Panels(const HtmlViewer *viewer) const
{
    QList<THTMLSelectColorPanel *> list;
    for (const QPointer<THTMLSelectColorPanel> &panel : m_panels) {
        if (panel && panel->Viewer == viewer)
            list.append(panel);
    }
    return list;
}

void TTHtmlEventHandlers::ColorChange(QObject *sender)
{
    auto *button = qobject_cast<THTMLSelectColorPanel *>(sender);
    if (!button || !button->Viewer)
        return;
    HtmlViewer *viewer = button->Viewer;
    const int field = lastControlNamed(viewer, button->Name);
    const QString current = field >= 0 ? viewer->FormControls().at(field).value : QString();
    // The new text comes from ColorFieldText, given the current text of the last same-named field
    // and the chosen colour.
    const QString text = ColorFieldText(current, button->SelectedColor());
    // Every control with the panel's name gets the new text, not just the last one. The list is
    // copied because SetControlValue changes the viewer's controls.
    const QList<HtmlViewer::FormControl> controls = viewer->FormControls();
    for (int i = 0; i < controls.size(); ++i) {
        if (controls.at(i).name.compare(button->Name, Qt::CaseInsensitive) == 0)
            viewer->SetControlValue(i, text);
    }
    viewer->ShowPanelColor(button->PanelIndex, button->SelectedColor());
}

void TTHtmlEventHandlers::panelClicked(HtmlViewer *viewer, int index)
{
    for (const QPointer<THTMLSelectColorPanel> &panel : std::as_const(m_panels)) {
        if (!panel || panel->Viewer != viewer || panel->PanelIndex != index)
            continue;
        // open() makes the dialog window-modal over the viewer without blocking, and
        // WA_DeleteOnClose frees it on close.
        auto *dialog = new QColorDialog(panel->SelectedColor(), viewer);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // A new page may delete the panel while the dialog is open; the guarded pointer then turns
        // the choice into a no-op.
        const QPointer<THTMLSelectColorPanel> target = panel;
        connect(dialog, &QColorDialog::colorSelected, this, [target](const QColor &color) {
            if (target)
                target->ChooseColor(color);
        });
        dialog->open();
        return;
    }
}

void ReportPageError(QWidget *parent, const QString &message)
{
    // open() returns at once, and WA_DeleteOnClose frees the box when it is closed.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Lumenbox"), message,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("ErrorReport"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace lumenbox
