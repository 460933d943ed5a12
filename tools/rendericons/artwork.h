#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace lumenbox::artwork {

// The three looks of a toolbar picture.
enum class ButtonState { Normal, Disabled, Hover };

// The colour behind the toolbar: GIF keeps only full transparency, so soft edges are
// blended onto it before the picture is saved.
inline const QColor kToolbarMatte(0xef, 0xef, 0xef);

// Renders SVG text into a transparent picture of the given size. Throws lumenbox::Error
// when the text is not a drawable SVG document.
QImage renderSvg(const QByteArray &svg, QSize size, const QString &name);

// A toolbar picture in the given state: the icon centred on a canvas with a margin, for
// Disabled desaturated and faded, for Hover raised on a tinted plate.
QImage buttonPicture(const QImage &icon, QSize canvas, ButtonState state);

// Blends soft edges onto the matte: pixels that are mostly covered become opaque, the
// rest fully transparent, so a one-colour-transparent format shows no fringe.
QImage flattenOnto(const QImage &picture, const QColor &matte);

} // namespace lumenbox::artwork
