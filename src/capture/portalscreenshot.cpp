#include "portalscreenshot.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace lumenbox {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The user may take their time in the portal's dialog; a portal that has not answered
// after this long never will, and the capture ends with an error instead of waiting
// behind a modal capture for ever.
constexpr int kMaxAnswerWaitMs = 10 * 60 * 1000;
// The file the portal wrote is read whole: a picture of several large monitors fits,
// a file that would take more memory than this is refused.
constexpr int kMaxPictureMegabytes = 1024;

// The Request path the portal will use for our handle token (its documented rule), so
// the answer is watched before the call can complete.
QString expectedRequestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

PortalScreenshot::PortalScreenshot(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_timeout(new QTimer(this))
{
    qRegisterMetaType<PortalOutcome>();
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(kMaxAnswerWaitMs);
    connect(m_timeout, &QTimer::timeout, this,
            [this] { fail(tr("The desktop's screenshot service did not answer.")); });
}

PortalScreenshot::~PortalScreenshot()
{
    unwatch();
}

void PortalScreenshot::setAnswerTimeout(int ms)
{
    m_timeout->setInterval(ms);
}

void PortalScreenshot::request(bool interactive, const QString &parentWindow)
{
    if (m_busy) {
        PortalOutcome busy;
        busy.error = tr("A screenshot is already being taken.");
        Q_EMIT finished(busy);
        return;
    }
    if (!m_bus.isConnected()) {
        m_busy = true;
        fail(tr("No desktop session bus: screenshots are not available."));
        return;
    }
    m_busy = true;
    const quint64 serial = ++m_serial;
    const QString token = QStringLiteral("lumenbox%1").arg(QRandomGenerator::global()->generate());
    watch(expectedRequestPath(m_bus, token));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kScreenshotInterface, QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("interactive"), interactive);
    call << parentWindow << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, serial](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (serial != m_serial || !m_busy)
                    return;
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    fail(tr("The desktop's screenshot service is not available: %1")
                             .arg(reply.error().message()));
                    return;
                }
                // Older portals choose their own path: watch the one they name.
                const QString path = reply.value().path();
                if (path != m_watchedPath)
                    watch(path);
            });
    m_timeout->start();
}

bool PortalScreenshot::watch(const QString &path)
{
    unwatch();
    m_watchedPath = path;
    // Only the portal's own answers count: the signal must come from the portal's
    // name, on our request's path.
    return m_bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
}

void PortalScreenshot::unwatch()
{
    if (m_watchedPath.isEmpty())
        return;
    m_bus.disconnect(kPortalService, m_watchedPath, kRequestInterface, QStringLiteral("Response"),
                     this, SLOT(onResponse(uint, QVariantMap)));
    m_watchedPath.clear();
}

void PortalScreenshot::onResponse(uint response, const QVariantMap &results)
{
    if (!m_busy)
        return;
    if (response == 1) {
        PortalOutcome cancelled;
        cancelled.kind = PortalOutcome::Kind::Cancelled;
        finish(cancelled);
        return;
    }
    if (response != 0) {
        fail(tr("The desktop's screenshot service could not take the screenshot."));
        return;
    }
    finish(loadAnswer(results));
}

PortalOutcome PortalScreenshot::loadAnswer(const QVariantMap &results)
{
    PortalOutcome outcome;
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isValid() || !uri.isLocalFile() || !uri.host().isEmpty()) {
        outcome.error = tr("The desktop's screenshot service gave no picture file.");
        return outcome;
    }
    const QString path = uri.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        outcome.error = tr("The screenshot file %1 cannot be read.").arg(path);
        return outcome;
    }
    QImageReader reader(path);
    reader.setAllocationLimit(kMaxPictureMegabytes);
    QImage picture = reader.read();
    if (picture.isNull()) {
        outcome.error = tr("The screenshot file %1 cannot be read.").arg(path);
        return outcome;
    }
    outcome.kind = PortalOutcome::Kind::Captured;
    outcome.picture = picture;
    return outcome;
}

void PortalScreenshot::fail(const QString &error)
{
    PortalOutcome failed;
    failed.error = error;
    finish(failed);
}

void PortalScreenshot::finish(PortalOutcome outcome)
{
    m_timeout->stop();
    unwatch();
    ++m_serial; // a late method reply belongs to a request that is over
    m_busy = false;
    Q_EMIT finished(outcome);
}

} // namespace lumenbox
