// The info panel, the status texts and the rule that enables actions and buttons.
#include "mainform.h"

#include "fileutils.h"
#include "imagebutton.h"
#include "menuitemproxy.h"
#include "settingsstore.h"
#include "textutils.h"
#include "thumbcell.h"
#include "thumblistmodel.h"
#include "thumblistview.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <cmath>

namespace lumenbox {

namespace {

// Draws the service box items: the service's icon, then its name.
class ServiceBoxDelegate : public QStyledItemDelegate
{
public:
    // Keeps a pointer to the form, which it does not own, so each paint asks the form for the
    // current icon.
    ServiceBoxDelegate(const TMainForm *form, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_form(form)
    {}

    // The item's text is the service's display name, and its user data is the URL that
    // FillServiceBox stores, which selects the icon. A selected item is drawn in the palette's
    // highlight colours. The painter is saved and restored so the helper's settings do not carry
    // over to other items.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        painter->save();
        DrawServiceBoxItem(*painter, option.rect, index.data(Qt::DisplayRole).toString(),
                           m_form->ServiceIcon(index.data(Qt::UserRole).toString()),
                           selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base),
                           selected ? pal.color(QPalette::HighlightedText)
                                    : pal.color(QPalette::Text));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Items are at least 20 pixels high.
        size.setHeight(std::max(size.height(), 20));
        return size;
    }

private:
    const TMainForm *m_form;
};

} // namespace

// Panel 0 always gets the text; panel 2 is cleared only when no run is active.
void TMainForm::ShowStatus(const QString &text)
{
    StatusPanel0->setText(text);
    // While uploads run, panel 2 keeps the count its bars show.
    if (!runActive())
        StatusPanel2->clear();
}

// Refills the service box, leaving out the "all" entry. FUpdatingInfo is raised during the refill
// so that InfoChange returns early for any change this causes. std::exchange keeps the caller's
// earlier value for restoring afterwards. Each call installs a new delegate, parented to the box.
void TMainForm::FillServiceBox()
{
    const bool updating = std::exchange(FUpdatingInfo, true);
    cbIconList->clear();
    if (FUploadServices) {
        for (const TServiceItem &item : FUploadServices->ServicesList()) {
            if (item.Url != QLatin1String("all"))
                cbIconList->addItem(item.DisplayName, item.Url);
        }
    }
    cbIconList->setItemDelegate(new ServiceBoxDelegate(this, cbIconList));
    FUpdatingInfo = updating;
}

namespace {

// The icon file's first picture; on a denser screen the picture of the file that is
// as many times larger, when it has one, marked with the ratio.
QImage readServiceIcon(const QString &path, qreal ratio)
{
    QImageReader reader(path);
    QImage first = reader.read();
    // At a ratio of 1 or less, or when nothing could be read, the first picture is the answer.
    if (first.isNull() || ratio <= 1)
        return first;
    // The wanted size is the first picture's size times the ratio: 16x16 gives 32x32 at 2 and
    // 24x24 at 1.5.
    const QSize wanted = (QSizeF(first.size()) * ratio).toSize();
    for (int i = 1; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        // The size is checked before decoding, so pictures of other sizes are never read. It is
        // checked again after reading.
        if (reader.size() != wanted)
            continue;
        QImage dense = reader.read();
        if (dense.size() == wanted) {
            dense.setDevicePixelRatio(ratio);
            return dense;
        }
    }
    return first;
}

} // namespace

// Rebuilds the icon cache from the program's icon folder. A service uses the file named after its
// URL, or the default icon when that file is missing or unreadable, or when the URL contains a
// '/'. A service with neither file gets no cache entry. Afterwards every item of the service box
// gets its icon again, or an empty one.
void TMainForm::LoadServiceIcons()
{
    m_serviceIcons.clear();
    const qreal ratio = listPictureRatio();
    if (FUploadServices) {
        const QString folder = ProgramFolder() + QStringLiteral("data/icons/");
        for (const TServiceItem &item : FUploadServices->ServicesList()) {
            QImage icon;
            const QString own = folder + item.Url + QStringLiteral(".ico");
            // An identifier that is no plain file name gets the default icon.
            if (!item.Url.contains(QLatin1Char('/')) && QFileInfo::exists(own))
                icon = readServiceIcon(own, ratio);
            if (icon.isNull() && QFileInfo::exists(folder + QStringLiteral("default.ico")))
                icon = readServiceIcon(folder + QStringLiteral("default.ico"), ratio);
            if (!icon.isNull())
                m_serviceIcons.insert(item.Url, icon.convertToFormat(QImage::Format_ARGB32));
        }
    }
    for (int i = 0; i < cbIconList->count(); ++i) {
        const QImage icon = ServiceIcon(cbIconList->itemData(i).toString());
        cbIconList->setItemIcon(i, icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
    }
}

// Stores the item count followed by the selected rows as the state last shown, so ThumbListChanged
// can skip calls that would change nothing. The single-selection status counts from 1: row 0 of 5
// reads "1/5".
void TMainForm::ThumbListSelectionChanged()
{
    const int count = ThumbModel->count();
    const QList<int> rows = ThumbList->selectedRows();
    m_shownSelection = QList<int>{count} + rows;
    if (rows.isEmpty())
        ShowStatus(tr("%1 images").arg(count));
    else if (rows.size() == 1)
        ShowStatus(tr("%1/%2 image selected").arg(rows.first() + 1).arg(count));
    else
        ShowStatus(tr("%1 images, %2 selected").arg(count).arg(rows.size()));
    RefreshControls();
}

void TMainForm::ThumbListChanged()
{
    // Example: 5 items with row 2 selected give [5, 2]. Only a different count or selection
    // updates the status again.
    if (QList<int>{ThumbModel->count()} + ThumbList->selectedRows() != m_shownSelection)
        ThumbListSelectionChanged();
    // The run's count is of the images in the list.
    if (runActive())
        showRunProgress();
}

// Brings actions, menu items and buttons in line with the list and the selection. m_albumEnabled
// remembers whether the list-wide actions are on, so they are switched only when the list goes
// between empty and non-empty. A single uploaded entry can still be removed, but it cannot be
// rotated or edited.
void TMainForm::RefreshControls()
{
    ThumbList->viewport()->update();
    const int count = ThumbModel->count();
    const QList<int> rows = ThumbList->selectedRows();
    auto enable = [](std::initializer_list<QAction *> actions, bool on) {
        for (QAction *a : actions)
            a->setEnabled(on);
    };
    if (count > 0) {
        if (!m_albumEnabled) {
            enable({actUpload, actAlbum}, true);
            m_albumEnabled = true;
        }
        // The check on the remove action's state skips disabling when it is already off.
        if (rows.isEmpty() && actRemoveImage->isEnabled())
            enable({actRemoveImage, actRotatecounterclockwise, actRotateclockwise, actEditImage},
                   false);
        if (!rows.isEmpty())
            enable({actRemoveImage, actRotatecounterclockwise, actRotateclockwise}, true);
        if (rows.size() == 1) {
            const TFileEntry *entry = ThumbModel->entry(rows.first());
            const bool uploaded = entry->state() == TFileEntry::State::Uploaded;
            if (uploaded) {
                actRemoveImage->setEnabled(true);
                enable({actRotatecounterclockwise, actRotateclockwise, actEditImage}, false);
                for (MenuItemProxy *m : {menuEditImage, menuRotatecounterclockwise,
                                         menuRotateclockwise})
                    m->setItemEnabled(false);
                for (TImageButton *b : {IBEditImage, IBRRight, IBRLeft})
                    b->setEnabled(false);
            } else {
                for (MenuItemProxy *m : {menuEditImage, menuRotatecounterclockwise,
                                         menuRotateclockwise})
                    m->setItemEnabled(true);
                IBEditImage->setEnabled(true);
                enable({actRemoveImage, actRotatecounterclockwise, actRotateclockwise,
                        actEditImage}, true);
            }
            if (entry->Uploading)
                IBRemove->setEnabled(false);
        }
        // The upload button stops as long as any upload runs, also once nothing is
        // pending any more.
        const bool running = runActive();
        const QString picture = running ? QStringLiteral("uploadStop") : QStringLiteral("upload");
        // The picture name is stored only after loadPictures succeeds, so a failed load is tried
        // again on the next call.
        if (picture != m_toolbarPictureName
            && IBUpload->loadPictures(ProgramFolder() + QStringLiteral("data/images/"), picture))
            m_toolbarPictureName = picture;
        // During a run the upload button stays enabled and carries the stop tooltip, while the
        // upload and album menu items and the album button are off.
        if (running) {
            menuUpload->setItemEnabled(false);
            menuAlbum->setItemEnabled(false);
            IBUpload->setToolTip(actStopUpload->toolTip());
            IBUpload->setEnabled(true);
            IBAlbum->setEnabled(false);
        } else {
            menuUpload->setItemEnabled(true);
            menuAlbum->setItemEnabled(true);
            IBUpload->setToolTip(actUpload->toolTip());
            IBUpload->setEnabled(actUpload->isEnabled());
            IBAlbum->setEnabled(m_albumEnabled);
        }
    }
    if (count == 0 && m_albumEnabled) {
        enable({actAlbum, actRemoveImage, actUpload, actRotatecounterclockwise,
                actRotateclockwise, actEditImage, actStopUpload}, false);
        m_albumEnabled = false;
    }
    actImageSendTo->setVisible(!rows.isEmpty());
    actImageSaveAs->setVisible(rows.size() == 1);
    ShowEntryInfo();
}

// Fills the info panel for one entry: the argument, or else the single selected row. The argument
// counts only while exactly one row is selected; otherwise the panel is cleared. FUpdatingInfo
// keeps InfoChange from writing these values back while they are set.
void TMainForm::ShowEntryInfo(TFileEntry *entry)
{
    const QList<int> rows = ThumbList->selectedRows();
    if (!entry && rows.size() == 1)
        entry = ThumbModel->entry(rows.first());
    const bool updating = std::exchange(FUpdatingInfo, true);
    QWidget *const urlWidgets[] = {eImageUrl, eThumbUrl, sbImageUrl, sbThumbUrl, lblImageUrl,
                                   lblThumbUrl};
    QWidget *const deleteWidgets[] = {eDeleteUrl, sbDeleteUrl, lblDeleteUrl};
    if (entry && rows.size() == 1) {
        pageInfo->setCurrentWidget(pnlItemInfo);
        // The text boxes are written only when their text differs, so a box that is being typed
        // into keeps its cursor.
        if (eTitle->text() != entry->Title)
            eTitle->setText(entry->Title);
        if (eTags->text() != entry->Tags)
            eTags->setText(entry->Tags);
        if (eComments->toPlainText() != entry->Comments)
            eComments->setPlainText(entry->Comments);
        eImageUrl->setText(entry->ImageUrl);
        eThumbUrl->setText(entry->ThumbUrl);
        eDeleteUrl->setText(entry->DeleteUrl);
        const bool hasUrl = !entry->ImageUrl.isEmpty();
        for (QWidget *w : urlWidgets)
            w->setVisible(hasUrl);
        for (QWidget *w : deleteWidgets)
            w->setVisible(hasUrl && !entry->DeleteUrl.isEmpty());
        // Once an entry has an image URL its service can no longer be changed.
        cbIconList->setEnabled(!hasUrl);
        sbImageError->setVisible(!entry->Error.isEmpty());
        // This writes the default service into the entry itself, not only into the panel.
        if (entry->ServiceUrl.isEmpty() && entry->ImageUrl.isEmpty())
            entry->ServiceUrl = ReadOption(QStringLiteral("default_service"));
        // The last item that matches wins. With no match, the box keeps its current item.
        int match = -1;
        for (int i = 0; i < cbIconList->count(); ++i) {
            if (cbIconList->itemData(i).toString() == entry->ServiceUrl)
                match = i;
        }
        if (match >= 0)
            cbIconList->setCurrentIndex(match);
    } else {
        eTitle->clear();
        eTags->clear();
        eComments->clear();
        eImageUrl->clear();
        eThumbUrl->clear();
        eDeleteUrl->clear();
        for (QWidget *w : urlWidgets)
            w->setVisible(false);
        for (QWidget *w : deleteWidgets)
            w->setVisible(false);
        // The details are those of one failed image: with several selected there
        // would be nothing to show.
        sbImageError->setVisible(false);
    }
    FUpdatingInfo = updating;
    updateImagePart();
}

// Fills the picture part of the panel. With no selection it shows the image count, and the upload
// page while uploading. With several rows it shows their count and the thumbnail of the first
// selected row.
void TMainForm::updateImagePart()
{
    const int count = ThumbModel->count();
    const QList<int> rows = ThumbList->selectedRows();
    if (rows.isEmpty()) {
        if (count == 0) {
            lblImagesCount->setText(tr("No images"));
            pageImageInfo->setCurrentWidget(pnlImagesList);
            pageInfo->setCurrentWidget(pnlItemInfoEmpty);
        } else {
            lblImagesCount->setText(tr("%1 images").arg(count));
            pageImageInfo->setCurrentWidget(pnlImagesList);
            pageInfo->setCurrentWidget(FUploading ? pnlUpload : pnlItemInfoEmpty);
        }
        return;
    }
    const TFileEntry *entry = ThumbModel->entry(rows.first());
    if (rows.size() == 1) {
        const QString name = QFileInfo(entry->Path).fileName();
        lblImgFileName->setToolTip(name);
        lblImgFileName->setText(ShortenMiddle(name, 24));
        const QString dimensions = QStringLiteral(" KB (%1x%2)").arg(entry->Width).arg(entry->Height);
        // The known size is shown in KB: 153600 bytes shows as 150. Otherwise the estimate is
        // width times height divided by 1024, times 0.07: 1920x1080 gives 141.75, shown as ~142.
        if (entry->FileSize > 0) {
            lblImgFileSize->setText(
                QString::number(qint64(std::nearbyint(double(entry->FileSize) / 1024)))
                + dimensions);
        } else {
            const double estimate = double(entry->Width) * entry->Height / 1024 * 0.07;
            lblImgFileSize->setText(QLatin1Char('~') + QString::number(qint64(std::nearbyint(estimate)))
                                    + dimensions);
        }
    } else {
        const QString text = tr("%1 images").arg(rows.size());
        lblImgFileName->setText(text);
        lblImgFileName->setToolTip(text);
        lblImgFileSize->clear();
    }
    imgPreview->setPixmap(QPixmap::fromImage(entry->Thumbnail));
    pageInfo->setCurrentWidget(pnlItemInfo);
    pageImageInfo->setCurrentWidget(pnlImageInfo);
}

// Copies the edited box's value into each selected entry, working from the last row back to the
// first. The flag stops re-entry, and it also stops the call when ShowEntryInfo or FillServiceBox
// is filling the boxes. The service is set only on entries that are not uploaded. If the service
// box has no item at that index, for example when it is empty, the loop stops and the remaining
// entries keep their values. Each entry passed marks the collection modified.
void TMainForm::InfoChange(InfoBox source)
{
    if (FUpdatingInfo)
        return;
    FUpdatingInfo = true;
    const QList<int> rows = ThumbList->selectedRows();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        TFileEntry *entry = ThumbModel->entry(*it);
        if (entry->state() != TFileEntry::State::Uploaded) {
            const int chosen = cbIconList->currentIndex() >= 0 ? cbIconList->currentIndex() : 0;
            if (chosen >= cbIconList->count())
                break;
            const QString url = cbIconList->itemData(chosen).toString();
            if (source == InfoBox::Service && entry->ServiceUrl != url)
                entry->ServiceUrl = url;
        }
        if (source == InfoBox::Title && entry->Title != eTitle->text())
            entry->Title = eTitle->text();
        if (source == InfoBox::Tags && entry->Tags != eTags->text())
            entry->Tags = eTags->text();
        if (source == InfoBox::Comments && entry->Comments != eComments->toPlainText())
            entry->Comments = eComments->toPlainText();
        ShowStatus(tr("Updated image data"));
        FModified = true;
    }
    FUpdatingInfo = false;
    // Repaints the list so edited titles and services show at once.
    ThumbList->viewport()->update();
}

// Copies the box's whole text, such as an image URL, to the system clipboard.
void TMainForm::copyToClipboard(QLineEdit *box)
{
    QGuiApplication::clipboard()->setText(box->text());
    ShowStatus(tr("Done"));
}

} // namespace lumenbox
