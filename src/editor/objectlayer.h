#pragma once

#include "drawobject.h"

#include <QList>

#include <deque>
#include <vector>

namespace lumenbox {

// The drawing objects over the editor's picture, in drawing order (the last on top),
// the objects the user selected (in the order they were selected), the template the
// next drawn object starts from, and the object undo stack. No widgets: the view
// shows it and the editor's commands change it.
class ObjectLayer
{
public:
    // Undo steps kept; the oldest is dropped beyond.
    static constexpr int kUndoLimit = 20;
    // How far Paste and Dublicate move what they add, right and down.
    static constexpr double kCopyOffset = 5;

    const std::vector<DrawObject> &objects() const { return m_objects; }
    bool isEmpty() const { return m_objects.empty(); }
    DrawObject *find(int id);
    const DrawObject *find(int id) const;

    // The template for the next object.
    DrawObject &nextObject() { return m_template; }
    const DrawObject &nextObject() const { return m_template; }

    // Selection, in the order the objects were selected.
    const QList<int> &selectedIds() const { return m_selected; }
    bool hasSelection() const { return !m_selected.isEmpty(); }
    bool isSelected(int id) const { return m_selected.contains(id); }
    std::vector<DrawObject *> selected();
    std::vector<DrawObject> selectedObjects() const;
    void select(int id, bool keepOthers = false);
    void unselect(int id);
    void unselectAll();
    // The topmost object at `point`, 0 when none.
    int objectAt(QPointF point, double tolerance) const;

    // Records the objects as they are now as one undo step. Every change below
    // records its own step; a caller that changes objects in place (a move, a new
    // style) records before it starts.
    void recordUndo();
    bool canUndo() const { return !m_undo.empty(); }
    int undoCount() const { return int(m_undo.size()); }
    void undo();
    void clearUndo();

    // Adds an object on top (a new id; the template's settings are the caller's).
    int add(DrawObject object);
    void removeSelected();
    void bringToFront();
    void sendToBack();
    void translateSelected(QPointF offset);
    // Paste: the selected objects are replaced by `objects`, moved by the copy
    // offset and selected.
    void paste(std::vector<DrawObject> objects);
    // A copy of the first selected object, moved by the copy offset and selected
    // alone; false when nothing is selected.
    bool duplicateFirstSelected();
    // Everything removed, undo included (after the objects went into the picture).
    void clear();

private:
    int insert(DrawObject object);

    std::vector<DrawObject> m_objects;
    DrawObject m_template;
    QList<int> m_selected;
    std::deque<std::vector<DrawObject>> m_undo;
    int m_nextId = 1;
};

} // namespace lumenbox
