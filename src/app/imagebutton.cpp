/*
 * Implements a picture-only button whose look follows its state. Every change of picture goes
 * through showPicture, which records the picture and its kind, fits the widget to the picture's
 * logical size and repaints. Enter and leave events swap the normal and hover pictures, and an
 * enabled-state change switches between the normal and disabled ones. A bound action is followed
 * through its changed signal, and a left click released inside the button emits clicked and then
 * triggers the action.
 */
#include "imagebutton.h"

#include "imagecodecs.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumenbox {

TImageButton::TImageButton(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void TImageButton::setCoolPicture(const QImage &picture)
{
    m_cool = picture;
    showPicture(m_cool, ibpCool);
}

void TImageButton::showPicture(const QImage &picture, TImageButtonPicture type)
{
    m_shown = picture;
    m_current = type;
    // A null picture leaves the size as it was. updateGeometry makes the surrounding layout take
    // up the new fixed size.
    if (!picture.isNull() && logicalSize(picture) != size()) {
        setFixedSize(logicalSize(picture)); // sizes itself to its picture
        updateGeometry();
    }
    update();
}

QSize TImageButton::logicalSize(const QImage &picture)
{
    return picture.deviceIndependentSize().toSize();
}

void TImageButton::setAction(QAction *action)
{
    // Only the old action's connections to this button are cut. The QPointer turns null if an
    // action is deleted, which the lambda checks before use.
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (!action)
        return;
    setToolTip(action->toolTip());
    setEnabled(action->isEnabled());
    // At binding, a visible action leaves the button's visibility alone. Afterwards each change of
    // the action sets it either way.
    if (!action->isVisible())
        hide(); // a hidden action hides its button
    connect(action, &QAction::changed, this, [this] {
        if (m_action) {
            setEnabled(m_action->isEnabled());
            setToolTip(m_action->toolTip());
            setVisible(m_action->isVisible());
        }
    });
}

bool TImageButton::loadPictures(const QString &base, const QString &name, qreal ratio)
{
    if (ratio <= 0)
        ratio = devicePixelRatioF();
    // Pictures exist for 1x and 2x screens; anything denser than 1x takes the 2x ones.
    const bool dense = ratio > 1;
    // All three files are decoded before any picture is set, so a failure on any of them returns
    // with the button unchanged. Index 0 is the normal picture, 1 the disabled one and 2 the hover
    // one.
    QImage pictures[3];
    const char *suffixes[3] = {"ImageOut", "ImageDis", "ImageOver"};
    for (int i = 0; i < 3; ++i) {
        const QString file = base + name + QLatin1String(suffixes[i])
                             + (dense ? QLatin1String("@2x.gif") : QLatin1String(".gif"));
        try {
            pictures[i] = imaging::decodeImageFile(file).image;
        } catch (const std::exception &) {
            return false;
        }
        if (pictures[i].isNull())
            return false;
        pictures[i].setDevicePixelRatio(dense ? 2 : 1);
    }
    setDisabledPicture(pictures[1]);
    setHotPicture(pictures[2]);
    // The normal picture is set last because setting it also shows it. A disabled button then
    // switches to its disabled picture.
    setCoolPicture(pictures[0]);
    if (!isEnabled())
        showPicture(m_disabled, ibpDisabled);
    return true;
}

QSize TImageButton::sizeHint() const
{
    // With nothing shown yet, the button asks for 16x16.
    return m_shown.isNull() ? QSize(16, 16) : logicalSize(m_shown);
}

void TImageButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            showPicture(m_cool, ibpCool);
        else
            showPicture(m_disabled, ibpDisabled);
    }
    QWidget::changeEvent(event);
}

void TImageButton::enterEvent(QEnterEvent *event)
{
    // Hover is ignored while disabled, so the disabled picture stays on show. The type check skips
    // a redundant resize and repaint.
    if (isEnabled() && m_current != ibpHot)
        showPicture(m_hot, ibpHot);
    QWidget::enterEvent(event);
}

void TImageButton::leaveEvent(QEvent *event)
{
    if (isEnabled() && m_current != ibpCool)
        showPicture(m_cool, ibpCool);
    QWidget::leaveEvent(event);
}

void TImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the button, as when the press is dragged off it, does nothing. clicked is
    // emitted before the bound action runs.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->pos())) {
        Q_EMIT clicked();
        if (m_action)
            m_action->trigger();
    }
    QWidget::mouseReleaseEvent(event);
}

void TImageButton::paintEvent(QPaintEvent *)
{
    if (m_shown.isNull())
        return;
    QPainter painter(this);
    const QSize shown = logicalSize(m_shown);
    // The picture is centred: in a 40-wide button, a 32-wide picture starts at x = 4.
    painter.drawImage(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                            shown),
                      m_shown);
}

} // namespace lumenbox
