#pragma once

#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace lumenbox {

class TFileEntry;
class ThumbHintWindow;
class ThumbListModel;

// Draws the cells of the thumbnail list with their upload state.
class ThumbCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using IconLookup = std::function<QImage(const QString &serviceUrl)>;
    ThumbCellDelegate(ThumbListModel *model, IconLookup icons, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ThumbListModel *m_model;
    IconLookup m_icons;
};

// The thumbnail list: 120 by 120 cells, multi-selection with a rubber band, files and
// folders dropped from other programs, and items dragged onto other items to reorder.
class ThumbListView : public QListView
{
    Q_OBJECT
public:
    static constexpr int kCellSize = 120;
    static inline const char *kItemDragFormat = "application/x-lumenbox-list-item";

    explicit ThumbListView(QWidget *parent = nullptr);
    ~ThumbListView() override;

    void setThumbModel(ThumbListModel *model);
    ThumbListModel *thumbModel() const { return m_model; }

    // Rows of the selected items in list order.
    QList<int> selectedRows() const;
    int selectedCount() const;
    void selectRow(int row, bool clearOthers);

    bool isHintVisible() const;
    // The delay before the next hint while one is on show.
    static constexpr int kHintPauseMs = 1000;
    void hideHint();

    // Files or items that the list would take are dragged over it: it is framed in
    // the highlight colour.
    bool isDropHighlighted() const { return m_dropHighlighted; }
    static constexpr int kDropFrameWidth = 2;

    // A drop carries file data when it offers local files.
    static QStringList droppedPaths(const QMimeData *data);

Q_SIGNALS:
    // A drag starts on the item at `row` (-1: none).
    void itemDragStarted(int row);
    // The drag that left this list has ended, dropped or not.
    void itemDragEnded();
    // Files and folders were dropped; `targetRow` is the item under the drop point (-1:
    // none); `fromThisList` when the drag started here.
    void pathsDropped(const QStringList &paths, int targetRow, bool fromThisList);
    void dragEntered();
    void dragLeft();
    void listDoubleClicked();
    void rightButtonReleased(const QPoint &globalPos);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool acceptsDrag(const QMimeData *data) const;
    void setDropHighlighted(bool on);
    void showHintFor(int row, const QPoint &globalPos);

    ThumbListModel *m_model = nullptr;
    ThumbHintWindow *m_hint = nullptr;
    int m_hintRow = -1;
    bool m_dragging = false;
    bool m_dropHighlighted = false;
    QTimer *m_hintPause = nullptr;
    int m_pendingHintRow = -1;
    QPoint m_pendingHintPos;
};

} // namespace lumenbox
