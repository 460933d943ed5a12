#pragma once

#include "objectlayer.h"
#include "selection.h"

#include <QGraphicsView>
#include <QImage>
#include <QPolygonF>

#include <optional>

class QGraphicsPixmapItem;
class QGraphicsPathItem;
class QGraphicsRectItem;
class QGraphicsTextItem;

namespace lumenbox {

class ObjectsItem;
class TextBoxEditor;

// The editor's view of the working picture: zoom, scrolling, the selection the
// user draws on it and the drawing objects over it. Holds a copy of the picture for
// display and for the magic wand; the picture itself belongs to the editor.
class ImageView : public QGraphicsView
{
    Q_OBJECT

public:
    // Objects: the mouse draws, selects and moves drawing objects (drawMode()).
    enum class Interaction { ZoomScroll, ScrollOnly, Select, Objects };
    enum class SelectionMode { Rectangle, Polygon, Circle, Lasso, MagicWand };
    // What a drag creates; Select creates nothing and selects and moves objects.
    enum class DrawMode { Select, Line, Box, Ellipse, Polyline, Text, Bitmap, Blur, Pixelate };

    // Colour distance per channel the magic wand still takes as the same colour.
    static constexpr int kMagicWandTolerance = 24;

    // How near, in screen pixels, a click must come to an object to hit it.
    static constexpr double kHitTolerance = 4;
    // Drags shorter than this (in picture pixels) make no object; a click in text
    // mode makes a text box of the default size.
    static constexpr double kMinObjectSize = 2;
    static constexpr QSizeF kDefaultTextBox{200, 40};

    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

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

    // --- Drawing objects (imageview_objects.cpp) ---
    ObjectLayer &objects() { return m_objects; }
    const ObjectLayer &objects() const { return m_objects; }
    DrawMode drawMode() const { return m_drawMode; }
    // Sets the drawing mode; the view then works on objects only.
    void setDrawMode(DrawMode mode);
    // Call after changing objects() from outside: repaints them.
    void objectsChanged();
    // Call after changing the object selection from outside: repaints and reports it.
    void reportObjectSelection();
    // The text box being typed in, if any.
    TextBoxEditor *textEditor() const { return m_textEditor; }
    void startTextEditing(int id);
    // Takes the typed text into its object and ends editing.
    void endTextEditing();
    // Everything merged into `picture` and removed (undo included).
    QImage mergeAndRemoveObjects(const QImage &picture);

Q_SIGNALS:
    void zoomChanged(double percent);
    void selectionChanged();
    // The object events the editor handles.
    void objectFinished();
    // The objects or their undo steps changed.
    void objectsEdited();
    void objectSelectionChanged();
    void textEditingStarted();
    void textCursorMoved();
    void textKeyDown();
    void textEditingEnded();
    void contextMenuRequested(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool objectPress(QMouseEvent *event);
    bool objectMove(QMouseEvent *event);
    bool objectRelease(QMouseEvent *event);
    bool objectDoubleClick(QMouseEvent *event);
    // A selection handle: its object, its corner, the corner across from it, and
    // whether the line between them rises (for the pointer's shape).
    struct Handle
    {
        DrawObject *object;
        QPointF corner;
        QPointF across;
        bool rising;
    };
    std::optional<Handle> handleAt(QPointF at, double tolerance);
    // Starts stretching a selected object when `at` is on one of its handles.
    bool startResize(QPointF at, double tolerance);
    std::optional<DrawObject> draft() const;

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

    ObjectLayer m_objects;
    ObjectsItem *m_objectsItem = nullptr;
    TextBoxEditor *m_textEditor = nullptr;
    DrawMode m_drawMode = DrawMode::Select;
    bool m_moving = false;
    bool m_moveRecorded = false;
    QPointF m_moveLast;
    // Stretching a selected object by one of its handles: the object as it was, and
    // the corner across from the handle, which stays where it is.
    std::optional<DrawObject> m_resizeOriginal;
    QPointF m_resizeAnchor;
};

} // namespace lumenbox
