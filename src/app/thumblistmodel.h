#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace lumenbox {

class TFileEntry;

// The items of the thumbnail list, in the order the user sees them. Each item refers
// to an entry of the collection; the collection owns the entries.
class ThumbListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    TFileEntry *entry(int row) const { return m_entries.value(row); }
    TFileEntry *entry(const QModelIndex &index) const;
    int rowOf(const TFileEntry *entry) const;
    int count() const { return int(m_entries.size()); }

    void append(TFileEntry *entry);
    // Removes the items of these entries, a run of neighbouring rows at a time.
    void removeEntries(const QSet<const TFileEntry *> &entries);
    void clear();
    // Orders the items ascending by Order; selections follow their items.
    void sortByOrder();
    // Repaints the cells of every item, or of one.
    void refreshAll();
    void refreshEntry(const TFileEntry *entry);

Q_SIGNALS:
    // Items were added, removed or reordered; sent once each change is complete, so
    // counts and positions read from the model are those of the new list.
    void listChanged();

private:
    QList<TFileEntry *> m_entries;
};

} // namespace lumenbox
