/*
 * Shows the thumbnail model as a wrapping grid of equal square cells painted by ThumbCellDelegate,
 * and turns drags, drops, clicks and hovering into signals for the owner. A drag of items carries
 * only an internal marker format. Drops of local files, or of this list's own items, are reported
 * with the target row through pathsDropped. One lazily created hint window shows item details on
 * tooltip events. While it is visible, pointing at another item waits on a single-shot timer, and
 * m_hintRow, m_pendingHintRow and m_pendingHintPos are shared by the event handlers, that timer
 * and hideHint.
 */
#include "thumblistview.h"

#include "fileentry.h"
#include "hintwindow.h"
#include "thumbcell.h"
#include "thumblistmodel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace lumenbox {

ThumbCellDelegate::ThumbCellDelegate(ThumbListModel *model, IconLookup icons, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_icons(std::move(icons))
{}

void ThumbCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const TFileEntry *entry = m_model->entry(index);
    if (!entry)
        return;
    // Without an icon lookup the cell is drawn with no service icon.
    const QImage icon = m_icons ? m_icons(entry->ServiceUrl) : QImage();
    painter->save();
    DrawThumbnailCell(*painter, option.rect, *entry, option.state & QStyle::State_Selected, icon,
                      option.palette.color(QPalette::Base));
    painter->restore();
}

QSize ThumbCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every item has the same size, matching the grid size and uniform item sizes set in the
    // constructor.
    return {ThumbListView::kCellSize, ThumbListView::kCellSize};
}

ThumbListView::ThumbListView(QWidget *parent)
    : QListView(parent)
    , m_hintPause(new QTimer(this))
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // The grid equals the delegate's size hint and spacing is 0, so the cells touch.
    setGridSize({kCellSize, kCellSize});
    setSpacing(0);
    // Batched layout places items in chunks of 500, so a long list does not hold up the event loop
    // while it is laid out.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    m_hintPause->setSingleShot(true);
    m_hintPause->setInterval(kHintPauseMs);
    // Fires once after the pause and shows the row last pointed at, unless hideHint has meanwhile
    // reset the pending row to -1.
    connect(m_hintPause, &QTimer::timeout, this, [this] {
        if (m_pendingHintRow >= 0)
            showHintFor(m_pendingHintRow, m_pendingHintPos);
    });
}

ThumbListView::~ThumbListView()
{
    // showHintFor creates the hint window without a parent, so the view deletes it.
    delete m_hint;
}

void ThumbListView::setThumbModel(ThumbListModel *model)
{
    m_model = model;
    // m_model keeps the typed pointer for entry lookups, because model() only gives the base
    // class.
    setModel(model);
}

QList<int> ThumbListView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // selectedIndexes follows the selection ranges, not row order, so the rows are sorted
    // afterwards.
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ThumbListView::selectedCount() const
{
    return selectionModel() ? int(selectionModel()->selectedIndexes().size()) : 0;
}

void ThumbListView::selectRow(int row, bool clearOthers)
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.isValid())
        return;
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select;
    if (clearOthers)
        flags |= QItemSelectionModel::Clear;
    // Also makes the row current. With Clear, the earlier selection is dropped first, and a row
    // out of range gives an invalid index and does nothing.
    selectionModel()->setCurrentIndex(index, flags);
}

QStringList ThumbListView::droppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // Remote URLs are skipped, so a drop of only remote URLs yields an empty list.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool ThumbListView::acceptsDrag(const QMimeData *data) const
{
    // The marker format counts only while startDrag's drag is running in this view.
    return !droppedPaths(data).isEmpty() || (m_dragging && data->hasFormat(kItemDragFormat));
}

void ThumbListView::startDrag(Qt::DropActions)
{
    hideHint();
    const QModelIndex current = currentIndex();
    // Reports the current item's row, or -1 when there is none.
    Q_EMIT itemDragStarted(current.isValid() ? current.row() : -1);
    // The list offers no file data of its own: dragged elsewhere, an item delivers
    // nothing; dragged within the list, it only reorders.
    auto *data = new QMimeData;
    data->setData(kItemDragFormat, QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (const TFileEntry *entry = m_model ? m_model->entry(current) : nullptr;
        entry && !entry->Thumbnail.isNull()) {
        drag->setPixmap(QPixmap::fromImage(entry->Thumbnail.scaled(
            64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    m_dragging = true;
    // exec runs its own event loop until the drag ends, so m_dragging is true for every drag and
    // drop event in between, including this view's dropEvent. Move is the default action.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    m_dragging = false;
    Q_EMIT itemDragEnded();
}

void ThumbListView::setDropHighlighted(bool on)
{
    // Skips the repaint when the state is unchanged.
    if (m_dropHighlighted == on)
        return;
    m_dropHighlighted = on;
    viewport()->update();
}

void ThumbListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Sent for every entering drag, whether it is accepted or not.
    Q_EMIT dragEntered();
    const bool accepted = acceptsDrag(event->mimeData());
    setDropHighlighted(accepted);
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ThumbListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ThumbListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropHighlighted(false);
    Q_EMIT dragLeft();
    event->accept();
}

void ThumbListView::dropEvent(QDropEvent *event)
{
    setDropHighlighted(false);
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // A drop on empty space gives row -1.
    const QModelIndex target = indexAt(event->position().toPoint());
    const QStringList paths = droppedPaths(event->mimeData());
    const bool fromThisList = m_dragging && event->source() == this;
    event->acceptProposedAction();
    // The item marker carries no URLs, so a reorder within the list arrives with an empty path
    // list.
    Q_EMIT pathsDropped(paths, target.isValid() ? target.row() : -1, fromThisList);
}

void ThumbListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A left double click, on an item or on empty space, only emits listDoubleClicked and skips
    // the base handling.
    if (event->button() == Qt::LeftButton) {
        hideHint();
        Q_EMIT listDoubleClicked();
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void ThumbListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler runs first, so the selection is already updated when the signal goes out.
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        Q_EMIT rightButtonReleased(event->globalPosition().toPoint());
}

void ThumbListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    QPainter painter(viewport());
    if (m_dropHighlighted) {
        // Where the dragged files would go: the whole list, framed.
        QPen pen(palette().color(QPalette::Highlight), kDropFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, and insetting by half its width keeps the whole frame
        // inside the viewport.
        const qreal inset = kDropFrameWidth / 2.0;
        painter.drawRect(QRectF(viewport()->rect()).adjusted(inset, inset, -inset, -inset));
    }
    // The placeholder text is drawn only when there is no model or the list is empty.
    if (model() && model()->rowCount() > 0)
        return;
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    painter.setFont(font);
    painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("Drop images or image folders here"));
}

bool ThumbListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            hideHint();
            return true;
        }
        // Pointing again at the item whose hint is showing changes nothing.
        if (isHintVisible() && index.row() != m_hintRow) {
            // A hint is on show: the next one waits a moment.
            m_pendingHintRow = index.row();
            m_pendingHintPos = help->globalPos();
            if (!m_hintPause->isActive())
                m_hintPause->start();
        } else if (!isHintVisible()) {
            showHintFor(index.row(), help->globalPos());
        }
        // The tooltip event is consumed, so no standard tooltip appears.
        return true;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        hideHint();
        break;
    case QEvent::MouseMove:
        // Moves matter only while a hint shows; otherwise the next tooltip event opens one.
        if (isHintVisible()) {
            const auto *move = static_cast<QMouseEvent *>(event);
            const QModelIndex index = indexAt(move->position().toPoint());
            if (!index.isValid())
                hideHint();
            else if (index.row() != m_hintRow) {
                m_pendingHintRow = index.row();
                m_pendingHintPos = move->globalPosition().toPoint();
                // The running timer is not restarted, so the pause counts from the first move to
                // another row, and the latest row and position win.
                if (!m_hintPause->isActive())
                    m_hintPause->start();
            }
        }
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void ThumbListView::scrollContentsBy(int dx, int dy)
{
    // The hint is hidden before scrolling, because its item moves away beneath it.
    hideHint();
    QListView::scrollContentsBy(dx, dy);
}

bool ThumbListView::isHintVisible() const
{
    return m_hint && m_hint->isVisible();
}

void ThumbListView::hideHint()
{
    // Stopping the timer and clearing the pending row also cancel a switch that was waiting.
    m_hintPause->stop();
    m_pendingHintRow = -1;
    m_hintRow = -1;
    if (m_hint)
        m_hint->hide();
}

void ThumbListView::showHintFor(int row, const QPoint &globalPos)
{
    const TFileEntry *entry = m_model ? m_model->entry(row) : nullptr;
    m_pendingHintRow = -1;
    if (!entry) {
        hideHint();
        return;
    }
    if (!m_hint)
        m_hint = new ThumbHintWindow;
    m_hintRow = row;
    // The hint is placed 12 pixels right of and 16 pixels below the pointer.
    m_hint->showHint(HintContentFor(*entry), globalPos + QPoint(12, 16));
}

} // namespace lumenbox
