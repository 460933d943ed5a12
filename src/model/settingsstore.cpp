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

// The settings may hold account names, passwords and keys: the file and its folder
// are the user's alone from the moment they exist, not only after the first write.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kGroupOrOther = QFile::ReadGroup | QFile::WriteGroup |
                                             QFile::ExeGroup | QFile::ReadOther |
                                             QFile::WriteOther | QFile::ExeOther;

// Creates `folder` and its missing parents, each owner-only (as the XDG base
// directory rules ask for the configuration folder itself). False when it cannot
// be made.
bool makePrivateFolders(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != folder && !makePrivateFolders(parent))
        return false;
    // Another thread may have made it meanwhile.
    return QDir().mkdir(folder, kPrivateFolder) || QFileInfo(folder).isDir();
}

// Makes the settings file's folder owner-only and, when the file does not exist
// yet, creates it empty with mode 0600, so that the values are never written into
// a file that others can open: the writer keeps the mode of the file it replaces.
void preparePrivateFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateFolders(folder))
        return; // the write that follows fails and reports it
    if (QFile::permissions(folder).testAnyFlags(kGroupOrOther))
        QFile::setPermissions(folder, kPrivateFolder); // left open by an older version
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // NewOnly: a file made meanwhile by another thread is kept as it is.
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile);
    }
}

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

    void commit()
    {
        const QString path = m_settings.fileName();
        preparePrivateFile(path);
        m_settings.sync();
        if (m_settings.status() != QSettings::NoError)
            throw Error(QStringLiteral("Cannot write the settings file %1").arg(path));
        // A file from before this rule, or one another program replaced.
        if (QFile::permissions(path).testAnyFlags(kGroupOrOther))
            QFile::setPermissions(path, kPrivateFile);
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

void SettingsStore::remove(const QString &group, const QString &name)
{
    Store store(group);
    if (!store->contains(name))
        return;
    store->remove(name);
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
