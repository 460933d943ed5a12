#pragma once

#include "drawobject.h"

#include <QGraphicsItem>
#include <QGraphicsTextItem>

#include <functional>
#include <optional>

namespace lumenbox {

class ObjectLayer;

// Shows the drawing objects over the picture exactly as merging will put them into
// it, the object being drawn, and frames around the selected objects.
class ObjectsItem : public QGraphicsItem
{
public:
    struct Source
    {
        std::function<const QImage &()> picture;
        std::function<const ObjectLayer &()> layer;
        std::function<std::optional<DrawObject>()> draft; // the object being drawn
        std::function<int()> editedText;                  // the text box being typed in
    };

    explicit ObjectsItem(Source source);

    // The objects changed: repaint (and take their new extent).
    void refresh();
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    void paintHiding(QPainter &painter, const DrawObject &object, size_t below);
    void paintFrame(QPainter &painter, const DrawObject &object);
    QRectF extent() const;

    Source m_source;
    QRectF m_bounds;
};

// The text box the user types in. Reports cursor moves and keys so the text window
// can follow the formatting at the cursor.
class TextBoxEditor : public QGraphicsTextItem
{
    Q_OBJECT

public:
    explicit TextBoxEditor(const DrawObject &object);
    int objectId() const { return m_id; }

Q_SIGNALS:
    void cursorMoved();
    void keyDown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    int m_id;
};

} // namespace lumenbox
