/*
 * Keeps the thumbnail list as a flat list of TFileEntry pointers it does not own, and reports
 * every edit through Qt's model notifications. Appends, removals, resets and sorts each wrap the
 * list edit in the matching begin/end calls and only then emit listChanged, so listeners read the
 * finished list. entry() maps indexes back to entries for the view and delegate. The refresh
 * methods change nothing and only emit dataChanged so cells repaint.
 */
#include "thumblistmodel.h"

#include "fileentry.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace lumenbox {

int ThumbListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

TFileEntry *ThumbListModel::entry(const QModelIndex &index) const
{
    // An index of another model gives null, and so does a row past the end, because QList::value
    // returns a null pointer there.
    return index.isValid() && index.model() == this ? m_entries.value(index.row()) : nullptr;
}

QVariant ThumbListModel::data(const QModelIndex &index, int role) const
{
    const TFileEntry *e = entry(index);
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The caption is the file-name part; in-memory pictures have none.
        return e->isInMemory() ? QString() : QFileInfo(e->Path).fileName();
    case Qt::AccessibleTextRole:
        return e->Title;
    default:
        return {};
    }
}

Qt::ItemFlags ThumbListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
           | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
}

Qt::DropActions ThumbListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions ThumbListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

int ThumbListModel::rowOf(const TFileEntry *entry) const
{
    return int(m_entries.indexOf(const_cast<TFileEntry *>(entry)));
}

void ThumbListModel::append(TFileEntry *entry)
{
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
    Q_EMIT listChanged();
}

void ThumbListModel::removeEntries(const QSet<const TFileEntry *> &entries)
{
    const int before = count();
    // Walks from the end so that removing a run leaves the rows still to visit where they were.
    // Example: six rows with 2, 3 and 5 marked remove [5,5] first, then [2,3], giving two remove
    // notifications.
    for (int last = int(m_entries.size()) - 1; last >= 0; --last) {
        if (!entries.contains(m_entries.at(last)))
            continue;
        int first = last;
        while (first > 0 && entries.contains(m_entries.at(first - 1)))
            --first;
        beginRemoveRows({}, first, last);
        m_entries.remove(first, last - first + 1);
        endRemoveRows();
        // The loop's decrement then continues at first - 1, which is unmarked or -1, so no row is
        // checked twice.
        last = first;
    }
    // Nothing is emitted when none of the entries was in the list.
    if (count() != before)
        Q_EMIT listChanged();
}

void ThumbListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
    Q_EMIT listChanged();
}

void ThumbListModel::sortByOrder()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes such as the selection and current item are turned into entries before the
    // sort, then mapped to the entries' new rows.
    const QModelIndexList before = persistentIndexList();
    QList<TFileEntry *> tracked;
    tracked.reserve(before.size());
    for (const QModelIndex &index : before)
        tracked.append(entry(index));
    // stable_sort keeps entries with equal Order in their present relative order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TFileEntry *a, const TFileEntry *b) {
                         return TFileEntry::CompareByOrder(a, b) < 0;
                     });
    QHash<const TFileEntry *, int> rows;
    rows.reserve(m_entries.size());
    for (int row = 0; row < m_entries.size(); ++row)
        rows.insert(m_entries.at(row), row);
    QModelIndexList after;
    after.reserve(before.size());
    for (TFileEntry *e : tracked)
        after.append(e ? index(rows.value(e)) : QModelIndex());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT listChanged();
}

void ThumbListModel::refreshEntry(const TFileEntry *entry)
{
    const int row = rowOf(entry);
    // An entry that is not in the list is ignored.
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void ThumbListModel::refreshAll()
{
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
}

} // namespace lumenbox
