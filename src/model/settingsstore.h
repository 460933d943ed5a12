#pragma once

#include <QString>
#include <QVariant>

namespace lumenbox {

// The per-user settings: one INI file under the user's configuration folder.
// Groups: "options" (program options), "Services/<id>" (one per upload service),
// "frm/<Form>" (stored dialog controls); the updater's values sit at top level.
// Every call opens the file afresh, so a value written by one thread or one
// catalogue is seen by every later reader.
class SettingsStore
{
public:
    static QString filePath();

    // The value of `name` in `group` (empty group: top level); `fallback` when absent.
    static QVariant value(const QString &group, const QString &name,
                          const QVariant &fallback = {});
    static bool contains(const QString &group, const QString &name);
    // Throws Error when the file cannot be written.
    static void setValue(const QString &group, const QString &name, const QVariant &value);
    // Removes one value; nothing happens when it is absent.
    static void remove(const QString &group, const QString &name);
    // Removes the group with all its values and sub-groups.
    static void removeGroup(const QString &group);
    static QStringList keys(const QString &group);

    // The group of a service's settings. Separators in the identifier are escaped,
    // so no identifier reaches another service's or the program's settings.
    static QString serviceGroup(const QString &serviceId);
};

// Program options (group "options"). All values are text; absent ones read as empty.
QString ReadOption(const QString &name);
void WriteOption(const QString &name, const QString &value);
// An option value that ReadOption gives for the rest of this process instead of the
// stored one, without writing it (command-line runs).
void OverrideOption(const QString &name, const QString &value);

} // namespace lumenbox
