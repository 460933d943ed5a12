#include "settingsstore.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace lumenbox {

namespace {

class Store
{
public:
    explicit Store(const QString &group)
        : m_settings(SettingsStore::filePath(), QSettings::IniFormat)
    {
        if (!group.isEmpty())
            m_settings.beginGroup(group);
    }

    QSettings &operator*() { return m_settings; }
    QSettings *operator->() { return &m_settings; }

    // Writes the file and keeps it private to the user: it may hold account data.
    void commit()
    {
        const QString path = m_settings.fileName();
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_settings.sync();
        if (m_settings.status() != QSettings::NoError)
            throw Error(QStringLiteral("Cannot write the settings file %1").arg(path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    QSettings m_settings;
};

} // namespace

QString SettingsStore::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Zentrel/Lumenbox.conf");
}

QVariant SettingsStore::value(const QString &group, const QString &name,
                              const QVariant &fallback)
{
    Store store(group);
    return store->value(name, fallback);
}

bool SettingsStore::contains(const QString &group, const QString &name)
{
    Store store(group);
    return store->contains(name);
}

void SettingsStore::setValue(const QString &group, const QString &name, const QVariant &value)
{
    Store store(group);
    store->setValue(name, value);
    store.commit();
}

void SettingsStore::removeGroup(const QString &group)
{
    Store store({});
    store->remove(group);
    store.commit();
}

QStringList SettingsStore::keys(const QString &group)
{
    Store store(group);
    return store->childKeys();
}

QString SettingsStore::serviceGroup(const QString &serviceId)
{
    if (serviceId.isEmpty())
        return QStringLiteral("Services/%"); // cannot come out of the escaping below
    QString id = serviceId;
    id.replace(QLatin1Char('%'), QLatin1String("%25"));
    id.replace(QLatin1Char('/'), QLatin1String("%2F"));
    id.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QStringLiteral("Services/") + id;
}

namespace {
std::mutex overridesMutex;
QHash<QString, QString> &overrides()
{
    static QHash<QString, QString> values;
    return values;
}
} // namespace

QString ReadOption(const QString &name)
{
    {
        std::lock_guard lock(overridesMutex);
        const auto it = overrides().constFind(name);
        if (it != overrides().constEnd())
            return it.value();
    }
    return SettingsStore::value(QStringLiteral("options"), name).toString();
}

void OverrideOption(const QString &name, const QString &value)
{
    std::lock_guard lock(overridesMutex);
    overrides().insert(name, value);
}

void WriteOption(const QString &name, const QString &value)
{
    SettingsStore::setValue(QStringLiteral("options"), name, value);
}

} // namespace lumenbox
