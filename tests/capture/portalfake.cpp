// A stand-in for the desktop's screenshot portal on a private session bus: answers
// org.freedesktop.portal.Screenshot.Screenshot the way the portal does (a Request
// handle at once, the Response signal on it later) and logs what it was asked.
//
//   portalfake --response N [--uri URI] [--own-path] [--silent] [--spoof URI]
//              [--log FILE]
//
// --own-path answers on a path of its own choosing (older portals); --silent never
// answers; --spoof has another bus peer send a Response with URI on the same path
// first. Prints "READY" once the portal's name is owned.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

struct Behaviour
{
    uint response = 0;
    QString uri;
    bool ownPath = false;
    bool silent = false;
    QString spoofUri;
    QString log;
};

QDBusMessage responseSignal(const QString &path, uint response, const QString &uri)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    QVariantMap results;
    if (!uri.isNull())
        results.insert(QStringLiteral("uri"), uri);
    signal << response << results;
    return signal;
}

class FakeScreenshot : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakeScreenshot(Behaviour behaviour)
        : m_behaviour(std::move(behaviour))
    {}

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString &parentWindow, const QVariantMap &options,
                               const QDBusMessage &message)
    {
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path =
            m_behaviour.ownPath ? QStringLiteral("/org/freedesktop/portal/desktop/request/other/t1")
                                : QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                      .arg(sender, token);
        if (!m_behaviour.log.isEmpty()) {
            QFile log(m_behaviour.log);
            if (log.open(QIODevice::Append)) {
                log.write(QStringLiteral("parent=%1 interactive=%2 modal=%3 token=%4\n")
                              .arg(parentWindow,
                                   options.value(QStringLiteral("interactive")).toString(),
                                   options.value(QStringLiteral("modal")).toString(), token)
                              .toUtf8());
            }
        }
        if (!m_behaviour.silent) {
            // The answer follows the method's reply, as the portal's own does.
            QTimer::singleShot(50, this, [this, path] {
                if (!m_behaviour.spoofUri.isNull()) {
                    QDBusConnection spoof = QDBusConnection::connectToBus(
                        QDBusConnection::SessionBus, QStringLiteral("spoof"));
                    spoof.send(responseSignal(path, 0, m_behaviour.spoofUri));
                    spoof.interface()->call(QStringLiteral("GetId")); // flushed
                }
                QDBusConnection::sessionBus().send(
                    responseSignal(path, m_behaviour.response, m_behaviour.uri));
            });
        }
        return QDBusObjectPath(path);
    }

private:
    Behaviour m_behaviour;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("response"), QString(), QStringLiteral("N")},
                       {QStringLiteral("uri"), QString(), QStringLiteral("URI")},
                       {QStringLiteral("own-path"), QString()},
                       {QStringLiteral("silent"), QString()},
                       {QStringLiteral("spoof"), QString(), QStringLiteral("URI")},
                       {QStringLiteral("log"), QString(), QStringLiteral("FILE")}});
    parser.process(app);
    Behaviour behaviour;
    behaviour.response = parser.value(QStringLiteral("response")).toUInt();
    if (parser.isSet(QStringLiteral("uri")))
        behaviour.uri = parser.value(QStringLiteral("uri"));
    behaviour.ownPath = parser.isSet(QStringLiteral("own-path"));
    behaviour.silent = parser.isSet(QStringLiteral("silent"));
    if (parser.isSet(QStringLiteral("spoof")))
        behaviour.spoofUri = parser.value(QStringLiteral("spoof"));
    behaviour.log = parser.value(QStringLiteral("log"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeScreenshot portal(behaviour);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "portalfake: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "portalfake.moc"
