#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QTimer;

namespace lumenbox {

// What a screenshot request came to.
struct PortalOutcome
{
    enum class Kind { Captured, Cancelled, Failed };
    Kind kind = Kind::Failed;
    QImage picture; // Captured only
    QString error;  // Failed only: what went wrong, for the user
};

// A screenshot through the desktop's screenshot portal (org.freedesktop.portal.
// Screenshot), the only way a program may read the screen under Wayland. The portal
// answers later, on the Request object it names; this class waits for that answer
// and loads the picture the portal wrote.
class PortalScreenshot : public QObject
{
    Q_OBJECT
public:
    explicit PortalScreenshot(QDBusConnection bus = QDBusConnection::sessionBus(),
                              QObject *parent = nullptr);
    ~PortalScreenshot() override;

    // Asks for a screenshot; interactive lets the user pick an area or a window in the
    // desktop's own dialog. `parentWindow` is the portal's window identifier
    // ("x11:<hex>", or empty). finished() follows exactly once per request; a second
    // request while one is open fails at once.
    void request(bool interactive, const QString &parentWindow = QString());
    bool isBusy() const { return m_busy; }
    // How long an answer is awaited; tests shorten it.
    void setAnswerTimeout(int ms);

    // Reads the picture a portal answer points at: a local file only.
    static PortalOutcome loadAnswer(const QVariantMap &results);

Q_SIGNALS:
    void finished(const lumenbox::PortalOutcome &outcome);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    bool watch(const QString &path);
    void unwatch();
    void finish(PortalOutcome outcome);
    void fail(const QString &error);

    QDBusConnection m_bus;
    QString m_watchedPath;
    QTimer *m_timeout;
    bool m_busy = false;
    quint64 m_serial = 0; // tells a late reply to an old request from the current one
};

} // namespace lumenbox
