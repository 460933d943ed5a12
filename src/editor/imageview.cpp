/*
 * Shows the picture as a pixmap in a graphics scene, with a chessboard behind pictures that have
 * alpha and a dashed outline above for the selection or the shape being drawn. An objects item
 * draws the object layer through callbacks that read the view's current state. Mouse events go
 * first to the object handlers and then, in Select interaction, build a selection according to the
 * mode: magic wand on a press, polygon by clicks finished with a double-click, and lasso, circle
 * or rectangle by dragging. Zoom is one uniform scale kept within the limits. Fitting mode refits
 * when the picture changes and when the view is resized.
 */
#include "imageview.h"

#include "objectsitem.h"

#include <QBitmap>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

namespace lumenbox {

using imaging::Selection;

namespace {

// Zoom limits, in times the picture's pixels.
constexpr double kMinZoom = 0.01;
// The limits amount to 1% and 3200%.
constexpr double kMaxZoom = 32.0;
// The side of one chessboard square behind transparent areas.
constexpr int kChessSquare = 8;

QBrush chessboard()
{
    // A 16×16 tile with grey squares on one diagonal and white on the other repeats as a brush
    // into a chessboard.
    QPixmap tile(2 * kChessSquare, 2 * kChessSquare);
    tile.fill(Qt::white);
    QPainter p(&tile);
    p.fillRect(0, 0, kChessSquare, kChessSquare, QColor(204, 204, 204));
    p.fillRect(kChessSquare, kChessSquare, kChessSquare, kChessSquare, QColor(204, 204, 204));
    return QBrush(tile);
}

// The outline of every selected pixel, in picture coordinates.
QPainterPath outlineOf(const Selection &selection)
{
    QPainterPath path;
    if (selection.isEmpty())
        return path;
    const QRect r = selection.boundingRect();
    // A rectangular selection is outlined by its bounding rectangle, with no bitmap work.
    if (selection.isRectangular()) {
        path.addRect(r);
        return path;
    }
    // A bitmap's black pixels make its region: the selected pixels turned black.
    QImage part = selection.mask().copy(r);
    part.invertPixels();
    const QRegion region(
        QBitmap::fromImage(part.convertToFormat(QImage::Format_MonoLSB, Qt::ThresholdDither)));
    // The region was built on the cropped part, so it is moved back by the rectangle's corner. For
    // example, with the corner at (10,20), the part's pixel (0,0) returns to (10,20).
    path.addRegion(region.translated(r.topLeft()));
    // Simplifying merges the region's many rectangles into one outline.
    return path.simplified();
}

} // namespace

ImageView::ImageView(QWidget *parent)
    : QGraphicsView(parent)
{
    auto *scene = new QGraphicsScene(this);
    setScene(scene);
    setBackgroundBrush(Qt::white);
    setAlignment(Qt::AlignCenter);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    // The chessboard rectangle stays empty until a picture with alpha arrives.
    m_chessItem = scene->addRect(QRectF(), Qt::NoPen, chessboard());
    m_pixmapItem = scene->addPixmap(QPixmap());
    // Without smoothing, zoomed-in pixels show as sharp blocks.
    m_pixmapItem->setTransformationMode(Qt::FastTransformation);
    QPen pen(Qt::black, 0, Qt::DashLine);
    // A cosmetic zero-width pen keeps the outline one screen pixel wide at every zoom.
    pen.setCosmetic(true);
    m_outlineItem = scene->addPath(QPainterPath(), pen);
    m_outlineItem->setZValue(1);
    // The item reads the picture, the objects, the draft and the edited text object's id through
    // these callbacks at each use; the id is 0 when no text editor is open.
    m_objectsItem = new ObjectsItem(
        {[this]() -> const QImage & { return m_picture; },
         [this]() -> const ObjectLayer & { return m_objects; }, [this] { return draft(); },
         [this] { return m_textEditor ? m_textEditor->objectId() : 0; }});
    scene->addItem(m_objectsItem);
    setInteraction(Interaction::ZoomScroll);
}

ImageView::~ImageView() = default;

void ImageView::setPicture(const QImage &picture)
{
    m_picture = picture;
    m_pixmapItem->setPixmap(QPixmap::fromImage(picture));
    const QRectF bounds(QPointF(), QSizeF(picture.size()));
    m_chessItem->setRect(picture.hasAlphaChannel() ? bounds : QRectF());
    scene()->setSceneRect(bounds);
    // A selection whose mask no longer matches the picture's size, as after a crop or resample, is
    // dropped.
    if (m_selection.mask().size() != picture.size())
        removeSelection();
    m_objectsItem->refresh();
    if (m_fit)
        fitOnce();
}

void ImageView::setInteraction(Interaction interaction)
{
    if (interaction != Interaction::Objects)
        endTextEditing();
    m_interaction = interaction;
    // The drag and polygon state is reset, so a shape begun in the previous interaction is not
    // completed later.
    m_dragging = false;
    m_moving = false;
    m_points.clear();
    const bool ownMouse = interaction == Interaction::Select || interaction == Interaction::Objects;
    // Select and Objects handle the mouse themselves; other interactions scroll by hand dragging.
    setDragMode(ownMouse ? QGraphicsView::NoDrag : QGraphicsView::ScrollHandDrag);
}

void ImageView::setSelectionMode(SelectionMode mode)
{
    m_mode = mode;
    setSelectionVisible(true);
    setInteraction(Interaction::Select);
}

void ImageView::setSelection(const Selection &selection)
{
    m_selection = selection;
    updateOutline();
    Q_EMIT selectionChanged();
}

void ImageView::removeSelection()
{
    m_points.clear();
    m_dragging = false;
    // When there is nothing to clear, `selectionChanged` is not emitted.
    if (m_selection.isEmpty() && m_outlineItem->path().isEmpty())
        return;
    setSelection(Selection());
}

void ImageView::setSelectionVisible(bool visible)
{
    m_selectionVisible = visible;
    m_outlineItem->setVisible(visible);
}

double ImageView::zoom() const
{
    // `applyZoom` sets a uniform scale, so the horizontal factor times 100 is the zoom in percent.
    return transform().m11() * 100;
}

void ImageView::applyZoom(double factor)
{
    // For example, `setZoom(5000)` gives a factor of 50, which is clamped to 32, or 3200%.
    factor = std::clamp(factor, kMinZoom, kMaxZoom);
    setTransform(QTransform::fromScale(factor, factor));
    Q_EMIT zoomChanged(zoom());
}

void ImageView::setZoom(double percent)
{
    m_fit = false;
    applyZoom(percent / 100);
}

void ImageView::setFitting(bool fit)
{
    m_fit = fit;
    if (fit)
        fitOnce();
}

void ImageView::fitOnce()
{
    if (m_picture.isNull())
        return;
    const QSize room = viewport()->size();
    // The smaller ratio fits both sides. A 1600×900 picture in an 800×600 viewport gives min(0.5,
    // 0.667) = 0.5, or 50%.
    const double factor = std::min(double(room.width()) / m_picture.width(),
                                   double(room.height()) / m_picture.height());
    applyZoom(factor);
}

bool ImageView::zoomToSelection()
{
    if (m_selection.isEmpty())
        return false;
    const QRect r = m_selection.boundingRect();
    const QSize room = viewport()->size();
    m_fit = false;
    // The selection's bounding rectangle is scaled to fill the viewport. The selection is then
    // removed and the view centred on where it was.
    applyZoom(std::min(double(room.width()) / r.width(), double(room.height()) / r.height()));
    removeSelection();
    centerOn(QRectF(r).center());
    return true;
}

QPointF ImageView::pictureAt(const QPoint &viewPos) const
{
    return mapToScene(viewPos);
}

void ImageView::showDraft(const QPainterPath &path)
{
    m_outlineItem->setPath(path);
    m_outlineItem->setVisible(true);
}

void ImageView::updateOutline()
{
    m_outlineItem->setPath(outlineOf(m_selection));
    m_outlineItem->setVisible(m_selectionVisible);
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    if (objectPress(event))
        return;
    // Other buttons, other interactions or a missing picture fall through to the base class.
    if (m_interaction != Interaction::Select || event->button() != Qt::LeftButton ||
        m_picture.isNull()) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    const QPointF at = pictureAt(event->position().toPoint());
    switch (m_mode) {
    case SelectionMode::MagicWand:
        setSelection(Selection::magicWand(m_picture, at.toPoint(), kMagicWandTolerance));
        return;
    case SelectionMode::Polygon: {
        // Each click adds a vertex and redraws the draft; `finishPolygon` closes the shape on a
        // double-click.
        m_points << at;
        QPainterPath path;
        path.addPolygon(m_points);
        showDraft(path);
        return;
    }
    default:
        m_dragging = true;
        m_dragStart = at;
        // The drag starts here, and for a lasso the point list begins with the press point.
        m_points = QPolygonF({at});
        return;
    }
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (objectMove(event))
        return;
    if (!m_dragging) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPointF at = pictureAt(event->position().toPoint());
    QPainterPath path;
    if (m_mode == SelectionMode::Lasso) {
        m_points << at;
        path.addPolygon(m_points);
    } else if (m_mode == SelectionMode::Circle) {
        // Normalizing lets the drag go in any direction, up and left included.
        path.addEllipse(QRectF(m_dragStart, at).normalized());
    } else {
        path.addRect(QRectF(m_dragStart, at).normalized());
    }
    showDraft(path);
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (objectRelease(event))
        return;
    if (!m_dragging) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    const QPointF at = pictureAt(event->position().toPoint());
    // The rectangle is widened outward to whole pixels.
    const QRect rect = QRectF(m_dragStart, at).normalized().toAlignedRect();
    switch (m_mode) {
    case SelectionMode::Lasso:
        m_points << at;
        // The lasso ends with the release point before the polygon is closed into a selection.
        setSelection(Selection::polygon(m_picture.size(), m_points));
        m_points.clear();
        break;
    case SelectionMode::Circle:
        setSelection(Selection::ellipse(m_picture.size(), rect));
        break;
    default:
        setSelection(Selection::rectangle(m_picture.size(), rect));
        break;
    }
}

void ImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (objectDoubleClick(event))
        return;
    if (m_interaction == Interaction::Select && m_mode == SelectionMode::Polygon) {
        finishPolygon();
        return;
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void ImageView::finishPolygon()
{
    setSelection(Selection::polygon(m_picture.size(), m_points));
    m_points.clear();
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (m_fit)
        fitOnce();
}

} // namespace lumenbox
