#pragma once

#include "selection.h"

#include <QGraphicsView>
#include <QImage>
#include <QPolygonF>

class QGraphicsPixmapItem;
class QGraphicsPathItem;
class QGraphicsRectItem;

namespace lumenbox {

// The editor's view of the working picture: zoom, scrolling and the selection the
// user draws on it. Holds a copy of the picture for display and for the magic wand;
// the picture itself belongs to the editor.
class ImageView : public QGraphicsView
{
    Q_OBJECT

public:
    enum class Interaction { ZoomScroll, ScrollOnly, Select };
    enum class SelectionMode { Rectangle, Polygon, Circle, Lasso, MagicWand };

    // Colour distance per channel the magic wand still takes as the same colour.
    static constexpr int kMagicWandTolerance = 24;

    explicit ImageView(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    const QImage &picture() const { return m_picture; }

    Interaction interaction() const { return m_interaction; }
    void setInteraction(Interaction interaction);
    SelectionMode selectionMode() const { return m_mode; }
    // Makes the selection visible and the view select in `mode`.
    void setSelectionMode(SelectionMode mode);

    const imaging::Selection &selection() const { return m_selection; }
    bool hasSelection() const { return !m_selection.isEmpty(); }
    void setSelection(const imaging::Selection &selection);
    void removeSelection();
    void setSelectionVisible(bool visible);
    bool isSelectionVisible() const { return m_selectionVisible; }

    // Zoom in percent of the picture's pixels.
    double zoom() const;
    void setZoom(double percent);
    bool isFitting() const { return m_fit; }
    // Fit-to-window: the whole picture in the view, kept so when the view resizes.
    void setFitting(bool fit);
    void fitOnce();
    // Zooms so the selection fills the view, centred on it; false without a selection.
    bool zoomToSelection();

Q_SIGNALS:
    void zoomChanged(double percent);
    void selectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF pictureAt(const QPoint &viewPos) const;
    void showDraft(const QPainterPath &path);
    void finishPolygon();
    void updateOutline();
    void applyZoom(double factor);

    QImage m_picture;
    QGraphicsPixmapItem *m_pixmapItem;
    QGraphicsRectItem *m_chessItem;
    QGraphicsPathItem *m_outlineItem;
    Interaction m_interaction = Interaction::ZoomScroll;
    SelectionMode m_mode = SelectionMode::Rectangle;
    imaging::Selection m_selection;
    bool m_selectionVisible = true;
    bool m_fit = true;
    bool m_dragging = false;
    QPointF m_dragStart;
    QPolygonF m_points;
};

} // namespace lumenbox
