#pragma once

#include <QIcon>

class QAction;
class QToolButton;
class QWidget;

namespace lumenbox {

// The editor's small pictures, drawn rather than loaded: they tell apart the buttons
// that share a caption (two Rotate, two Flip, two Line) and mark the selection and
// zoom buttons.
enum class Glyph {
    Rectangle,
    Polygon,
    Circle,
    Zoom,
    RotateLeft,
    RotateRight,
    FlipHorizontal,
    FlipVertical,
    Curve,
    Line,
};

QIcon glyphIcon(Glyph glyph);

// A tab's button for `action`: its caption, with its picture beside it when it has one.
QToolButton *toolButton(QAction *action, QWidget *parent);

} // namespace lumenbox
