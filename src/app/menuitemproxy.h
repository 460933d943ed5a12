#pragma once

#include <QAction>
#include <QPointer>

namespace lumenbox {

// A menu item that runs an action but is enabled on its own: the window may disable
// the item while the action (and the toolbar button bound to it) stays usable. The
// item is usable only while both the item and its action are enabled, and it is
// visible exactly when the action is.
class MenuItemProxy : public QAction
{
    Q_OBJECT
public:
    MenuItemProxy(QAction *action, QObject *parent)
        : QAction(parent)
        , m_action(action)
    {
        sync();
        connect(action, &QAction::changed, this, &MenuItemProxy::sync);
        connect(this, &QAction::triggered, this, [this] {
            if (m_action)
                m_action->trigger();
        });
    }

    void setItemEnabled(bool enabled)
    {
        m_itemEnabled = enabled;
        sync();
    }
    bool itemEnabled() const { return m_itemEnabled; }

private:
    void sync()
    {
        if (!m_action)
            return;
        // The action keeps the shortcut; the item only shows it.
        QString caption = m_action->text();
        if (!m_action->shortcut().isEmpty())
            caption += QLatin1Char('\t') + m_action->shortcut().toString(QKeySequence::NativeText);
        setText(caption);
        setToolTip(m_action->toolTip());
        setIcon(m_action->icon());
        setVisible(m_action->isVisible());
        setEnabled(m_itemEnabled && m_action->isEnabled());
    }

    QPointer<QAction> m_action;
    bool m_itemEnabled = true;
};

} // namespace lumenbox
