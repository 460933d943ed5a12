#pragma once

#include <QColor>
#include <QToolButton>

namespace lumenbox {

// A button showing a colour; a click opens the colour chooser.
class ColorButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ColorButton(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows `color`; reports colorChanged() when it differs from the one shown.
    void setColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(const QColor &color);

private:
    void choose();

    QColor m_color = Qt::black;
};

} // namespace lumenbox
