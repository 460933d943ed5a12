/*
 * On each paint, ObjectsItem draws whatever its Source callbacks return at that moment: the
 * layer's objects in order, then the draft, then the selection frames. Objects whose hides() is
 * true are drawn by merging a crop of the picture with the objects below them. refresh must follow
 * any change, because boundingRect only returns the extent computed there. TextBoxEditor is the
 * typing item, placed over a text box's rect above the objects.
 */
#include "objectsitem.h"

#include "objectlayer.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

namespace lumenbox {

namespace {

// Room around the objects for their selection frames and handles.
constexpr double kFrameMargin = 8;
// The side of a selection handle on the screen.
constexpr double kHandleSide = 6;

} // namespace

ObjectsItem::ObjectsItem(Source source)
    : m_source(std::move(source))
{
    // 0.5 keeps the objects below the TextBoxEditor at 0.75. Accepting no mouse buttons leaves
    // clicks to other items and the view.
    setZValue(0.5);
    setAcceptedMouseButtons(Qt::NoButton);
}

QRectF ObjectsItem::extent() const
{
    QRectF bounds = QRectF(m_source.picture().rect());
    for (const DrawObject &o : m_source.layer().objects())
        bounds |= o.bounds();
    if (const auto draft = m_source.draft())
        bounds |= draft->bounds();
    // Room for frames and handles: a 100×50 picture with no objects gives (-8,-8) to (108,58).
    return bounds.adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin);
}

void ObjectsItem::refresh()
{
    const QRectF bounds = extent();
    if (bounds != m_bounds) {
        // Must come before the bounding rect changes, or the scene keeps stale geometry for the
        // item.
        prepareGeometryChange();
        m_bounds = bounds;
    }
    update();
}

QRectF ObjectsItem::boundingRect() const
{
    return m_bounds;
}

void ObjectsItem::paintHiding(QPainter &painter, const DrawObject &object, size_t below)
{
    // What merging will make of that area: the picture and the objects under it there.
    const QImage &picture = m_source.picture();
    // Clipped to the picture, so a hiding object that lies wholly outside the picture draws
    // nothing.
    const QRect area = object.rect.normalized().toAlignedRect() & picture.rect();
    if (area.isEmpty())
        return;
    std::vector<DrawObject> objects;
    const auto &all = m_source.layer().objects();
    // Only the objects under this one, those before index `below`; for the draft, `below` is the
    // full count.
    for (size_t i = 0; i < below && i < all.size(); ++i)
        objects.push_back(all[i]);
    objects.push_back(object);
    for (DrawObject &o : objects)
        o.translate(-area.topLeft());
    painter.drawImage(area.topLeft(), mergeObjects(picture.copy(area), objects, true));
}

void ObjectsItem::paintFrame(QPainter &painter, const DrawObject &object)
{
    const QRectF r = object.frame();
    // A cosmetic pen of width 0 stays one pixel thick at any zoom.
    QPen pen(Qt::black, 0, Qt::DashLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    // Divided by the horizontal scale so handles stay 6 screen pixels: at zoom 2 the side is 3
    // scene units. The 0.01 floor avoids dividing by zero.
    const double side = kHandleSide / std::max(0.01, painter.transform().m11());
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    for (QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        painter.drawRect(QRectF(corner - QPointF(side / 2, side / 2), QSizeF(side, side)));
}

void ObjectsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const ObjectLayer &layer = m_source.layer();
    const int edited = m_source.editedText();
    const auto &objects = layer.objects();
    // In layer order, so later objects cover earlier ones.
    for (size_t i = 0; i < objects.size(); ++i) {
        const DrawObject &o = objects[i];
        if (o.hides()) {
            paintHiding(*painter, o, i);
        } else if (o.id == edited) {
            DrawObject box = o; // its text is shown by the editor on top
            box.text.clear();
            paintObject(*painter, box);
        } else {
            paintObject(*painter, o);
        }
    }
    if (const auto draft = m_source.draft()) {
        if (draft->hides())
            paintHiding(*painter, *draft, objects.size());
        else
            paintObject(*painter, *draft);
    }
    // Frames go last, over every object and the draft.
    for (int id : layer.selectedIds())
        if (const DrawObject *o = layer.find(id))
            paintFrame(*painter, *o);
}

TextBoxEditor::TextBoxEditor(const DrawObject &object)
    : m_id(object.id)
{
    fillTextDocument(*document(), object.text);
    // A new box starts with the formatting of its template's first run.
    if (document()->isEmpty() && !object.text.empty() && !object.text.front().runs.empty()) {
        const TextRun &run = object.text.front().runs.front();
        const QTextCharFormat format = charFormatOf(run);
        QTextCursor cursor(document());
        cursor.setCharFormat(format);
        cursor.setBlockCharFormat(format);
        setTextCursor(cursor);
    }
    setPos(object.rect.topLeft());
    setTextWidth(object.rect.width());
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setZValue(0.75);
}

void TextBoxEditor::keyPressEvent(QKeyEvent *event)
{
    // The base class handles the key first, so the signal reports the state after it;
    // mouseReleaseEvent does the same.
    QGraphicsTextItem::keyPressEvent(event);
    Q_EMIT keyDown();
}

void TextBoxEditor::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsTextItem::mouseReleaseEvent(event);
    Q_EMIT cursorMoved();
}

} // namespace lumenbox
