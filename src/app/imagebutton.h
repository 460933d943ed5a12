#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAction;

namespace lumenbox {

enum TImageButtonPicture { ibpCool, ibpHot, ibpDisabled };

// A toolbar button that is only a picture: the normal one, another while the mouse
// is over the enabled button, and a third while it is disabled. Bound to an action,
// it runs the action when clicked and follows the action's enabled state.
class TImageButton : public QWidget
{
    Q_OBJECT
public:
    explicit TImageButton(QWidget *parent = nullptr);

    // Setting the normal picture also shows it; the other two are only kept.
    void setCoolPicture(const QImage &picture);
    void setHotPicture(const QImage &picture) { m_hot = picture; }
    void setDisabledPicture(const QImage &picture) { m_disabled = picture; }
    const QImage &CoolPicture() const { return m_cool; }
    const QImage &HotPicture() const { return m_hot; }
    const QImage &DisabledPicture() const { return m_disabled; }

    TImageButtonPicture CurrentPictureType() const { return m_current; }
    // The picture on show.
    const QImage &picture() const { return m_shown; }

    void setAction(QAction *action);
    QAction *action() const { return m_action; }

    // Loads base + name + "ImageOut.gif", "ImageDis.gif" and "ImageOver.gif"; false
    // when any of them is missing or unreadable (nothing is changed then). On a screen
    // of more than one device pixel per logical pixel the pictures made for it are
    // loaded instead, under the same names with "@2x" before the extension, by the
    // same rule. `ratio` 0 takes the ratio of the screen the button is on.
    bool loadPictures(const QString &base, const QString &name, qreal ratio = 0);

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showPicture(const QImage &picture, TImageButtonPicture type);
    // The size a picture covers on screen, whatever density it was made for.
    static QSize logicalSize(const QImage &picture);

    QImage m_cool, m_hot, m_disabled, m_shown;
    TImageButtonPicture m_current = ibpCool;
    QPointer<QAction> m_action;
};

} // namespace lumenbox
