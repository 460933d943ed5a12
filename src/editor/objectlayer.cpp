/*
 * Keeps the drawing objects in a vector whose order is the drawing order, the selection as a list
 * of ids, and undo as whole copies of that vector. Every lookup goes by id through a linear
 * search, so an id that no longer exists yields null or is skipped. Ids come from a counter that
 * starts at 1 and only grows, so 0 can mean no object and ids stay unique even after an undo.
 */
#include "objectlayer.h"

#include <algorithm>

namespace lumenbox {

namespace {

std::vector<DrawObject>::iterator positionOf(std::vector<DrawObject> &objects, int id)
{
    return std::find_if(objects.begin(), objects.end(),
                        [id](const DrawObject &o) { return o.id == id; });
}

} // namespace

DrawObject *ObjectLayer::find(int id)
{
    auto it = positionOf(m_objects, id);
    return it == m_objects.end() ? nullptr : &*it;
}

const DrawObject *ObjectLayer::find(int id) const
{
    // Reuses the non-const search; nothing is changed through the cast.
    return const_cast<ObjectLayer *>(this)->find(id);
}

std::vector<DrawObject *> ObjectLayer::selected()
{
    std::vector<DrawObject *> result;
    // Ids whose object is gone are skipped, so the result can be shorter than the selection.
    for (int id : m_selected)
        if (DrawObject *o = find(id))
            result.push_back(o);
    return result;
}

std::vector<DrawObject> ObjectLayer::selectedObjects() const
{
    std::vector<DrawObject> result;
    for (int id : m_selected)
        if (const DrawObject *o = find(id))
            result.push_back(*o);
    return result;
}

void ObjectLayer::select(int id, bool keepOthers)
{
    // An id with no object is not added, so without keepOthers the selection ends empty. An id
    // already selected keeps its place.
    if (!keepOthers)
        m_selected.clear();
    if (find(id) && !m_selected.contains(id))
        m_selected.append(id);
}

void ObjectLayer::unselect(int id)
{
    m_selected.removeAll(id);
}

void ObjectLayer::unselectAll()
{
    m_selected.clear();
}

int ObjectLayer::objectAt(QPointF point, double tolerance) const
{
    // From the end back, so the object drawn last (on top) wins.
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        if (it->hit(point, tolerance))
            return it->id;
    return 0;
}

void ObjectLayer::recordUndo()
{
    // At 20 steps the oldest is dropped before the new one is added, so the stack never holds more
    // than 20.
    if (int(m_undo.size()) >= kUndoLimit)
        m_undo.pop_front();
    m_undo.push_back(m_objects);
}

void ObjectLayer::undo()
{
    if (m_undo.empty())
        return;
    m_objects = std::move(m_undo.back());
    m_undo.pop_back();
    // The restored objects may lack ids that were selected; those ids are dropped from the
    // selection.
    m_selected.removeIf([this](int id) { return !find(id); });
}

void ObjectLayer::clearUndo()
{
    m_undo.clear();
}

int ObjectLayer::insert(DrawObject object)
{
    // Any id the object brought along, such as one from a paste, is replaced.
    object.id = m_nextId++;
    m_objects.push_back(std::move(object));
    return m_objects.back().id;
}

int ObjectLayer::add(DrawObject object)
{
    recordUndo();
    return insert(std::move(object));
}

void ObjectLayer::removeSelected()
{
    if (m_selected.isEmpty())
        return;
    recordUndo();
    for (auto it = m_selected.crbegin(); it != m_selected.crend(); ++it) {
        const int id = *it;
        std::erase_if(m_objects, [id](const DrawObject &o) { return o.id == id; });
    }
    m_selected.clear();
}

void ObjectLayer::bringToFront()
{
    if (m_selected.isEmpty())
        return;
    recordUndo();
    // From the last selected to the first: the first selected ends on top.
    for (auto it = m_selected.crbegin(); it != m_selected.crend(); ++it) {
        // Each rotate moves one object to the end. With objects [A,B,C] and A then B selected, B
        // goes first to give [A,C,B], then A gives [C,B,A].
        auto pos = positionOf(m_objects, *it);
        if (pos != m_objects.end())
            std::rotate(pos, pos + 1, m_objects.end());
    }
}

void ObjectLayer::sendToBack()
{
    if (m_selected.isEmpty())
        return;
    recordUndo();
    // Each rotate moves one object to the front, and the first selected, moved last, ends at the
    // bottom. [C,A,B] with A then B selected becomes [B,C,A], then [A,B,C].
    for (auto it = m_selected.crbegin(); it != m_selected.crend(); ++it) {
        auto pos = positionOf(m_objects, *it);
        if (pos != m_objects.end())
            std::rotate(m_objects.begin(), pos, pos + 1);
    }
}

void ObjectLayer::translateSelected(QPointF offset)
{
    // Records no undo step of its own.
    for (DrawObject *o : selected())
        o->translate(offset);
}

void ObjectLayer::paste(std::vector<DrawObject> objects)
{
    // One undo step covers both the removal of the selection and the new objects.
    recordUndo();
    for (int id : m_selected)
        std::erase_if(m_objects, [id](const DrawObject &o) { return o.id == id; });
    m_selected.clear();
    for (DrawObject &o : objects) {
        o.translate(QPointF(kCopyOffset, kCopyOffset));
        m_selected.append(insert(std::move(o)));
    }
}

bool ObjectLayer::duplicateFirstSelected()
{
    const std::vector<DrawObject *> chosen = selected();
    if (chosen.empty())
        return false;
    // The copy is made before insert, whose push_back may move the objects that the pointers in
    // `chosen` point into.
    DrawObject copy = *chosen.front();
    copy.translate(QPointF(kCopyOffset, kCopyOffset));
    recordUndo();
    const int id = insert(std::move(copy));
    m_selected = {id};
    return true;
}

void ObjectLayer::clear()
{
    // The template and the id counter are kept.
    m_objects.clear();
    m_selected.clear();
    m_undo.clear();
}

} // namespace lumenbox
