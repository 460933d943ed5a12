// The view's drawing objects: drawing them with the mouse, selecting and moving
// them, typing in text boxes.
#include "imageview.h"
#include "objectsitem.h"

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>

namespace lumenbox {

namespace {

// Maps a drawing mode to the kind of object it creates. Box and any unlisted mode fall to the
// default and give Box; draft() never passes Select here.
ObjectKind kindOf(ImageView::DrawMode mode)
{
    using Mode = ImageView::DrawMode;
    switch (mode) {
    case Mode::Line:
        return ObjectKind::Line;
    case Mode::Ellipse:
        return ObjectKind::Ellipse;
    case Mode::Polyline:
        return ObjectKind::Polyline;
    case Mode::Text:
        return ObjectKind::Text;
    case Mode::Bitmap:
        return ObjectKind::Image;
    case Mode::Blur:
        return ObjectKind::Blur;
    case Mode::Pixelate:
        return ObjectKind::Pixelate;
    default:
        return ObjectKind::Box;
    }
}

} // namespace

// Every drawing mode, Select included, also switches the view to Objects interaction, so the mouse
// handlers route to the object methods. The cross pointer marks the modes that create something.
void ImageView::setDrawMode(DrawMode mode)
{
    m_drawMode = mode;
    setInteraction(Interaction::Objects);
    setCursor(mode == DrawMode::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

// Runs on every step of a drag as well, so objectsEdited can fire many times during one gesture.
void ImageView::objectsChanged()
{
    m_objectsItem->refresh();
    Q_EMIT objectsEdited();
}

void ImageView::reportObjectSelection()
{
    m_objectsItem->refresh();
    Q_EMIT objectSelectionChanged();
}

// Builds the object the running creation drag would make, starting from nextObject()'s template
// and adding the drag so far; there is none when no creation drag runs. The rect spans the drag
// start to the last point, normalized: a drag from (50,40) up to (10,10) gives rect (10,10) sized
// 40x30. Lines keep both ends, polylines every point, and other kinds no points.
std::optional<DrawObject> ImageView::draft() const
{
    if (!m_dragging || m_interaction != Interaction::Objects || m_drawMode == DrawMode::Select)
        return std::nullopt;
    DrawObject o = m_objects.nextObject();
    o.kind = kindOf(m_drawMode);
    const QPointF end = m_points.isEmpty() ? m_dragStart : m_points.back();
    o.rect = QRectF(m_dragStart, end).normalized();
    if (o.kind == ObjectKind::Line)
        o.points = {m_dragStart, end};
    else if (o.kind == ObjectKind::Polyline)
        o.points = m_points;
    else
        o.points.clear();
    // A text click, under 2 pixels both ways, becomes a 200x40 box at the click point. A drag thin
    // in only one direction keeps its rect and is dropped as too small on release.
    if (o.kind == ObjectKind::Text && o.rect.width() < kMinObjectSize &&
        o.rect.height() < kMinObjectSize)
        o.rect = QRectF(m_dragStart, kDefaultTextBox);
    return o;
}

// Returns false outside Objects mode so the caller handles the press. A press inside an open text
// box goes to the scene for the editor; a press anywhere else ends editing first. A right press
// returns false, while other non-left buttons are swallowed.
bool ImageView::objectPress(QMouseEvent *event)
{
    if (m_interaction != Interaction::Objects)
        return false;
    const QPointF at = pictureAt(event->position().toPoint());
    if (m_textEditor) {
        if (m_textEditor->sceneBoundingRect().contains(at)) {
            QGraphicsView::mousePressEvent(event);
            return true;
        }
        endTextEditing();
    }
    if (event->button() != Qt::LeftButton)
        return event->button() != Qt::RightButton;
    // m_points starts with the press point, so draft() has an end before the pointer moves.
    if (m_drawMode != DrawMode::Select) {
        m_dragging = true;
        m_dragStart = at;
        m_points = QPolygonF({at});
        objectsChanged();
        return true;
    }
    // Converts the screen tolerance to picture pixels using the horizontal scale: at 200% zoom
    // (m11 = 2), a click hits within 2 picture pixels. The 0.01 floor keeps the division finite.
    const double tolerance = kHitTolerance / std::max(0.01, transform().m11());
    const bool adding = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (!adding && startResize(at, tolerance))
        return true;
    // objectAt gives 0 over empty space, where a plain click clears the object selection.
    const int id = m_objects.objectAt(at, tolerance);
    if (id == 0) {
        if (!adding && m_objects.hasSelection()) {
            m_objects.unselectAll();
            reportObjectSelection();
        }
        return true;
    }
    // A modifier click on a selected object only removes it from the selection and starts no move.
    if (adding && m_objects.isSelected(id)) {
        m_objects.unselect(id);
        reportObjectSelection();
        return true;
    }
    // select is skipped for a plain click on an already selected object, so a drag then moves the
    // whole selected group.
    if (!m_objects.isSelected(id) || adding) {
        m_objects.select(id, adding);
        reportObjectSelection();
    }
    // Every press on an object readies a move, but undo is recorded only once the pointer actually
    // moves.
    m_moving = true;
    m_moveRecorded = false;
    m_moveLast = at;
    return true;
}

bool ImageView::objectMove(QMouseEvent *event)
{
    if (m_interaction != Interaction::Objects)
        return false;
    if (m_textEditor && !m_dragging && !m_moving) {
        QGraphicsView::mouseMoveEvent(event);
        return true;
    }
    const QPointF at = pictureAt(event->position().toPoint());
    // Each resize step restores the object from its saved copy and reshapes it to the rect between
    // the fixed anchor and the pointer. Steps therefore never build on one another, and dragging
    // past the anchor flips the box. Undo is recorded once per gesture, before the first change.
    if (m_resizeOriginal) {
        if (at == m_moveLast)
            return true;
        if (!m_moveRecorded) {
            m_objects.recordUndo();
            m_moveRecorded = true;
        }
        QRectF to = QRectF(m_resizeAnchor, at).normalized();
        if (!m_resizeOriginal->isLine()) // a box keeps a size it can be found by
            to.setSize(to.size().expandedTo(QSizeF(kMinObjectSize, kMinObjectSize)));
        if (DrawObject *o = m_objects.find(m_resizeOriginal->id)) {
            *o = *m_resizeOriginal;
            o->reshape(to);
        }
        m_moveLast = at;
        objectsChanged();
    } else if (m_moving) {
        if (at == m_moveLast)
            return true;
        if (!m_moveRecorded) {
            m_objects.recordUndo();
            m_moveRecorded = true;
        }
        // Moves the selection by the step since the last position, not by the distance from the
        // press.
        m_objects.translateSelected(at - m_moveLast);
        m_moveLast = at;
        objectsChanged();
    } else if (m_dragging) {
        // A polyline gains every pointer position. Other kinds hold only the start and one end:
        // the first move appends the end, and later moves overwrite it.
        if (m_drawMode == DrawMode::Polyline || m_points.size() < 2)
            m_points << at;
        else
            m_points.back() = at;
        objectsChanged();
    } else if (m_drawMode == DrawMode::Select) {
        // Hovering: the pointer shows where a handle can be taken.
        const auto h = handleAt(at, kHitTolerance / std::max(0.01, transform().m11()));
        setCursor(!h ? Qt::ArrowCursor : h->rising ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
    }
    return true;
}

// A move or resize simply ends here, since its undo step was recorded while it ran. A creation
// drag first passes the release position through objectMove so that last point counts, then takes
// the draft and clears the drag state.
bool ImageView::objectRelease(QMouseEvent *event)
{
    if (m_interaction != Interaction::Objects)
        return false;
    if (m_moving || m_resizeOriginal) {
        m_moving = false;
        m_resizeOriginal.reset();
        return true;
    }
    if (!m_dragging) {
        if (m_textEditor)
            QGraphicsView::mouseReleaseEvent(event);
        return true;
    }
    objectMove(event);
    std::optional<DrawObject> o = draft();
    m_dragging = false;
    m_points.clear();
    // For objects where isLine() holds, the points must span at least 2 pixels in one direction;
    // other objects need 2 in both. A 10x1 box is dropped, while a 10x1 line is kept.
    const bool tooSmall =
        o->isLine() ? o->points.boundingRect().width() < kMinObjectSize &&
                          o->points.boundingRect().height() < kMinObjectSize
                    : o->rect.width() < kMinObjectSize || o->rect.height() < kMinObjectSize;
    // An image object needs a picture to show: "Set Image" gives the template one.
    if (tooSmall || (o->kind == ObjectKind::Image && o->picture.isNull())) {
        // Repaints even when nothing is added, so the draft disappears.
        objectsChanged();
        return true;
    }
    // Only image objects keep the template's picture.
    if (o->kind != ObjectKind::Image)
        o->picture = QImage();
    // The new object is selected and reported as finished; a text box opens for typing at once.
    const int id = m_objects.add(*o);
    m_objects.select(id);
    objectsChanged();
    Q_EMIT objectFinished();
    reportObjectSelection();
    if (o->kind == ObjectKind::Text)
        startTextEditing(id);
    return true;
}

// Each handle is a square of ±tolerance around a corner of frame(). When corners overlap on a tiny
// frame, the first in the order top-left, top-right, bottom-left, bottom-right wins.
std::optional<ImageView::Handle> ImageView::handleAt(QPointF at, double tolerance)
{
    // The topmost selected object with a handle under the pointer.
    const std::vector<DrawObject *> chosen = m_objects.selected();
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const QRectF r = (*it)->frame();
        const Handle handles[] = {{*it, r.topLeft(), r.bottomRight(), false},
                                  {*it, r.topRight(), r.bottomLeft(), true},
                                  {*it, r.bottomLeft(), r.topRight(), true},
                                  {*it, r.bottomRight(), r.topLeft(), false}};
        for (const Handle &h : handles) {
            if (std::abs(at.x() - h.corner.x()) <= tolerance &&
                std::abs(at.y() - h.corner.y()) <= tolerance)
                return h;
        }
    }
    return std::nullopt;
}

// Saves a copy of the object, not a pointer, so every resize step starts from the original shape.
// m_moving stays false; objectMove takes the resize branch because m_resizeOriginal is set.
bool ImageView::startResize(QPointF at, double tolerance)
{
    const std::optional<Handle> h = handleAt(at, tolerance);
    if (!h)
        return false;
    m_resizeOriginal = *h->object;
    m_resizeAnchor = h->across;
    m_moveRecorded = false;
    m_moveLast = at;
    return true;
}

// While a text box is open, double clicks go to the scene for the editor. Otherwise a double click
// opens editing only in Select mode, and only on a text object.
bool ImageView::objectDoubleClick(QMouseEvent *event)
{
    if (m_interaction != Interaction::Objects)
        return false;
    if (m_textEditor) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return true;
    }
    const QPointF at = pictureAt(event->position().toPoint());
    const int id = m_objects.objectAt(at, kHitTolerance / std::max(0.01, transform().m11()));
    const DrawObject *o = m_objects.find(id);
    if (m_drawMode == DrawMode::Select && o && o->kind == ObjectKind::Text)
        startTextEditing(id);
    return true;
}

// Closes any open editor first, so at most one exists at a time. An unknown id or a non-text
// object leaves no editor. The view takes focus as well as the item, so key presses reach the
// scene.
void ImageView::startTextEditing(int id)
{
    endTextEditing();
    const DrawObject *o = m_objects.find(id);
    if (!o || o->kind != ObjectKind::Text)
        return;
    m_textEditor = new TextBoxEditor(*o);
    scene()->addItem(m_textEditor);
    connect(m_textEditor, &TextBoxEditor::cursorMoved, this, &ImageView::textCursorMoved);
    connect(m_textEditor, &TextBoxEditor::keyDown, this, &ImageView::textKeyDown);
    connect(m_textEditor->document(), &QTextDocument::cursorPositionChanged, this,
            &ImageView::textCursorMoved);
    m_textEditor->setFocus();
    setFocus();
    objectsChanged();
    Q_EMIT textEditingStarted();
}

// m_textEditor is cleared first, so calls made from here see no editor. The text is stored, with
// an undo step, only when it differs, so opening and closing a box unchanged adds no undo step.
// deleteLater defers deletion to the event loop.
void ImageView::endTextEditing()
{
    if (!m_textEditor)
        return;
    TextBoxEditor *editor = m_textEditor;
    m_textEditor = nullptr;
    if (DrawObject *o = m_objects.find(editor->objectId())) {
        std::vector<TextBlock> text = textOfDocument(*editor->document());
        if (text != o->text) {
            m_objects.recordUndo();
            m_objects.find(editor->objectId())->text = std::move(text);
        }
    }
    editor->disconnect(this);
    editor->document()->disconnect(this);
    scene()->removeItem(editor);
    editor->deleteLater();
    objectsChanged();
    Q_EMIT textEditingEnded();
}

// Commits an open text box first, so typed text is merged too. With no objects, the picture comes
// back unchanged.
QImage ImageView::mergeAndRemoveObjects(const QImage &picture)
{
    endTextEditing();
    const QImage merged =
        m_objects.isEmpty() ? picture : mergeObjects(picture, m_objects.objects(), true);
    const bool hadSelection = m_objects.hasSelection();
    m_objects.clear();
    objectsChanged();
    if (hadSelection)
        Q_EMIT objectSelectionChanged();
    return merged;
}

// The menu position is forwarded as a signal; accepting the event stops it from reaching parent
// widgets.
void ImageView::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

} // namespace lumenbox
