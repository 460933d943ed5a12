/*
 * Decides when the services file is refreshed and installs a downloaded one. ShouldUpdate reads
 * "Auto Update", "Auto Update Interval" and "Last Updated" from SettingsStore. WriteLastUpdated
 * stores the moment it compares against, and both use DateTimeToDays, a count of days from 30
 * December 1899. ServicesUpdateUrl builds the download address from UpdateServerAddress.
 * InstallServicesFile fully decodes and parses the downloaded bytes before they replace the file.
 */
#include "serviceupdate.h"

#include "error.h"
#include "servicesfile.h"
#include "serviceslimits.h"
#include "settingsstore.h"
#include "uploadservices.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lumenbox {

namespace {

const QString kAutoUpdate = QStringLiteral("Auto Update");
const QString kInterval = QStringLiteral("Auto Update Interval");
const QString kLastUpdated = QStringLiteral("Last Updated");

// The project's own update server, used when the option "update_server" is not set.
const QString kDefaultUpdateServer = QStringLiteral("https://lumenbox.zentrel.com");

// Whole days between updates for each interval setting.
constexpr int kIntervalDays[] = {0, 3, 7, 30};

constexpr qint64 kMsPerDay = 86'400'000;

QDateTime epoch()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

} // namespace

double DateTimeToDays(const QDateTime &moment)
{
    // Example: noon on 31 December 1899 is 1.5 days, so the fraction carries the time of day.
    return double(epoch().msecsTo(moment)) / double(kMsPerDay);
}

QDateTime DaysToDateTime(double days)
{
    // Rounded to the nearest millisecond; 1.5 gives back noon on 31 December 1899.
    return epoch().addMSecs(qint64(std::llround(days * double(kMsPerDay))));
}

bool ShouldUpdate(const QDateTime &now)
{
    if (!QFileInfo::exists(ServicesFilePath()))
        return true;
    // All three keys are read and written under an empty group name.
    const QString root;
    if (SettingsStore::contains(root, kAutoUpdate) &&
        !SettingsStore::value(root, kAutoUpdate).toBool())
        return false;
    bool known = false;
    const double last = SettingsStore::value(root, kLastUpdated).toDouble(&known);
    // A missing, non-numeric, infinite or NaN value counts as never updated.
    if (!known || !std::isfinite(last))
        return true;
    int interval = 1;
    if (SettingsStore::contains(root, kInterval))
        interval = std::clamp(SettingsStore::value(root, kInterval).toInt(), 0, 3);
    if (interval == 0)
        return true;
    // fabs lets a "Last Updated" in the future count as well, and trunc keeps whole days. Example:
    // last 10.9 and now 17.2 give 6 days, which is due at interval 1 (3 days) but not at interval
    // 2 (7 days).
    const double days = std::trunc(std::fabs(DateTimeToDays(now) - last));
    return days >= kIntervalDays[interval];
}

void WriteLastUpdated(const QDateTime &now)
{
    SettingsStore::setValue(QString(), kLastUpdated, DateTimeToDays(now));
}

QString UpdateServerAddress()
{
    // Only an absent option falls back to the default server; an option set empty gives an empty
    // address, which ServicesUpdateUrl turns into no URL.
    if (!SettingsStore::contains(QStringLiteral("options"), QStringLiteral("update_server")))
        return kDefaultUpdateServer;
    return ReadOption(QStringLiteral("update_server")).trimmed();
}

QString ServicesUpdateUrl()
{
    QString base = UpdateServerAddress();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base);
    if (base.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    return base + QStringLiteral("/files/upd/services.enc");
}

void InstallServicesFile(const QByteArray &bytes, const QString &path)
{
    const QString source = QStringLiteral("the downloaded services file");
    // Checked before decoding, so an oversized download is refused without any decoding work.
    if (bytes.size() > kMaxServicesFile)
        throw Error(QStringLiteral("%1 is larger than %2 bytes").arg(source).arg(kMaxServicesFile));
    const TUploadServices services =
        TUploadServices::fromDocument(DecodeServicesDocument(bytes, source), source);
    // A file that decodes but lists no service is refused, and the old file stays.
    if (services.ServicesList().isEmpty())
        throw Error(QStringLiteral("%1 lists no upload service").arg(source));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot create file %1").arg(path));
}

} // namespace lumenbox
