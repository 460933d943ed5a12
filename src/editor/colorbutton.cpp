/*
 * A tool button that shows its colour as an outlined swatch icon; a click opens the colour dialog,
 * and a confirmed choice becomes the new colour.
 */
#include "colorbutton.h"

#include <QColorDialog>
#include <QPainter>

namespace lumenbox {

ColorButton::ColorButton(QWidget *parent)
    : QToolButton(parent)
{
    // The swatch pixmap takes this icon size.
    setIconSize(QSize(32, 16));
    setColor(Qt::white);
    setColor(Qt::black);
    connect(this, &QToolButton::clicked, this, &ColorButton::choose);
}

void ColorButton::setColor(const QColor &color)
{
    const bool changed = color != m_color;
    m_color = color;
    QPixmap swatch(iconSize());
    swatch.fill(Qt::transparent);
    QPainter p(&swatch);
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(color);
    // Shrunk by one pixel, so that the outline's right and bottom edges stay inside the pixmap.
    p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    p.end();
    setIcon(QIcon(swatch));
    if (changed)
        Q_EMIT colorChanged(color);
}

void ColorButton::choose()
{
    const QColor chosen = QColorDialog::getColor(m_color, this);
    // A cancelled dialog returns an invalid colour, which keeps the current one.
    if (chosen.isValid())
        setColor(chosen);
}

} // namespace lumenbox
