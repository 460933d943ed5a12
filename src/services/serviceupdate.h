#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace lumenbox {

// The services file's refresh from the update server: when it is due, where it comes
// from and how a downloaded file replaces the old one. The window that downloads it
// is TServiceUpdaterForm.

// Whether the automatic update is due at `now`: always without a services file;
// never when "Auto Update" is stored false; otherwise when "Last Updated" is missing
// or lies at least 0, 3, 7 or 30 whole days from `now` (either way), as "Auto Update
// Interval" 0 to 3 says (limited to that range, 1 when missing).
bool ShouldUpdate(const QDateTime &now = QDateTime::currentDateTime());

// "Last Updated" := `now`, stored as days since 30 December 1899 with the time of day
// as the fraction.
void WriteLastUpdated(const QDateTime &now = QDateTime::currentDateTime());
double DateTimeToDays(const QDateTime &moment);
QDateTime DaysToDateTime(double days);

// The update server's base address: the option "update_server", the project's own
// server when it is not set. Empty when the option is set empty (updates off).
QString UpdateServerAddress();

// The address of the services file on the update server; empty when updates are off
// or the server's address is not an http or https address.
QString ServicesUpdateUrl();

// Replaces the services file at `path` with `bytes`, atomically, once they have been
// decoded and parsed as a services document that lists at least one service.
// Throws Error (the old file stays) otherwise.
void InstallServicesFile(const QByteArray &bytes, const QString &path);

} // namespace lumenbox
