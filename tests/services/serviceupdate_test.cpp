/*
 * Tests the services update logic. ShouldUpdate decides from a services file and the Auto Update,
 * Auto Update Interval and Last Updated settings whether an update is due. Last Updated is stored
 * as a day count, ServicesUpdateUrl builds the download address from the update_server option, and
 * InstallServicesFile replaces the services file only with a valid encoded document. Each
 * parameterized case starts from cleared update state and adds only what its row asks for. Encoded
 * documents come from WriteServicesDocument through a temporary file, so tests compare real
 * encoded bytes.
 */
#include "error.h"
#include "servicesfile.h"
#include "serviceupdate.h"
#include "settingsstore.h"
#include "testenv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace lumenbox;

namespace {

// One service with an empty Settings element; once passed through encoded() it is a valid services
// file. Passed raw, it is plain XML, which InstallServicesFile must reject.
const QByteArray kDocument =
    "<Lumenbox><Services><Service URL=\"a\" DisplayName=\"A\"><Settings/></Service>"
    "</Services></Lumenbox>";

// Gets the encoded bytes by writing the document as a services file and reading the file back. The
// read has to happen before dir goes out of scope, because the directory and its file are removed
// then.
QByteArray encoded(const QByteArray &document)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.enc");
    WriteServicesDocument(path, document, 3, true);
    return test::readFile(path);
}

// Clears the update values and the services file.
void clearUpdateState()
{
    // Both the settings and the file are removed, so a value written by an earlier case cannot
    // change a later case's answer.
    for (const char *name : {"Auto Update", "Auto Update Interval", "Last Updated"})
        SettingsStore::remove(QString(), QString::fromLatin1(name));
    QFile::remove(ServicesFilePath());
}

// A fixed clock for both ShouldUpdate and WriteLastUpdated, so every interval is measured from the
// same moment rather than the real time.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0));

// One row of the due table. An empty optional means the setting is never written, so ShouldUpdate
// falls back to its default; that is not the same as writing 0.
struct DueCase
{
    const char *name;
    bool servicesFile;
    std::optional<QVariant> autoUpdate;
    std::optional<QVariant> interval;
    // Seconds before kNow to record as the last update. A negative value puts the last update in
    // the future.
    std::optional<qint64> lastUpdatedSecondsAgo;
    bool due;
};

class ShouldUpdateTest : public ::testing::TestWithParam<DueCase>
{
};

// Seconds in one day.
constexpr qint64 kDay = 86400;

} // namespace

TEST_P(ShouldUpdateTest, FollowsTheIntervalRules)
{
    const DueCase &c = GetParam();
    // The order is clear, then file, then settings, then last update, so each row's state is
    // exactly what it lists.
    clearUpdateState();
    // Without the file an update is expected whatever the settings say. NoFileAlwaysDue shows this
    // with auto update written as 0.
    if (c.servicesFile)
        test::writeFile(ServicesFilePath(), encoded(kDocument));
    if (c.autoUpdate)
        SettingsStore::setValue(QString(), QStringLiteral("Auto Update"), *c.autoUpdate);
    if (c.interval)
        SettingsStore::setValue(QString(), QStringLiteral("Auto Update Interval"), *c.interval);
    if (c.lastUpdatedSecondsAgo)
        WriteLastUpdated(kNow.addSecs(-*c.lastUpdatedSecondsAgo));
    EXPECT_EQ(ShouldUpdate(kNow), c.due);
}

// Expected outcomes: auto update 0, or the text false, is off; unset with no Last Updated is due.
// An unset interval means three days, so 3*86400-3600 = 255600 s is one hour short and not due,
// while 259200 s is due. Intervals 0 and -1 mean every start. Interval 2 is seven days: 6 days 23
// hours is not due. Interval 7 is beyond the range and is treated as thirty days. With interval 1,
// a last update three days in the future counts as due but two days ahead does not.
INSTANTIATE_TEST_SUITE_P(
    Settings, ShouldUpdateTest,
    ::testing::Values(
        DueCase{"NoFileAlwaysDue", false, QVariant(0), QVariant(3), 0, true},
        DueCase{"AutoUpdateOff", true, QVariant(0), QVariant(0), std::nullopt, false},
        DueCase{"AutoUpdateOffAsText", true, QVariant(QStringLiteral("false")), std::nullopt,
                std::nullopt, false},
        DueCase{"NeverUpdated", true, std::nullopt, std::nullopt, std::nullopt, true},
        DueCase{"DefaultIntervalNotYet", true, std::nullopt, std::nullopt, 3 * kDay - 3600, false},
        DueCase{"DefaultIntervalDue", true, std::nullopt, std::nullopt, 3 * kDay, true},
        DueCase{"EveryStart", true, QVariant(1), QVariant(0), 60, true},
        DueCase{"BelowRangeIsEveryStart", true, std::nullopt, QVariant(-1), 60, true},
        DueCase{"SevenDaysNotYet", true, std::nullopt, QVariant(2), 6 * kDay + 23 * 3600, false},
        DueCase{"SevenDaysDue", true, std::nullopt, QVariant(2), 7 * kDay, true},
        DueCase{"AboveRangeIsThirtyDays", true, std::nullopt, QVariant(7), 29 * kDay, false},
        DueCase{"AboveRangeDue", true, std::nullopt, QVariant(7), 30 * kDay, true},
        DueCase{"FutureCountsToo", true, std::nullopt, QVariant(1), -3 * kDay, true},
        DueCase{"NearFutureNotYet", true, std::nullopt, QVariant(1), -2 * kDay, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Last Updated is a fractional day count. In 2.75, the whole part counts days from the epoch and
// .75 is 18 of 24 hours. The test checks both conversions and that the stored setting converts
// back to kNow.
TEST(ServiceUpdate, LastUpdatedIsDaysSince1899)
{
    const QDateTime noon(QDate(1900, 1, 1), QTime(18, 0));
    EXPECT_DOUBLE_EQ(DateTimeToDays(noon), 2.75);
    EXPECT_EQ(DaysToDateTime(2.75), noon);
    WriteLastUpdated(kNow);
    EXPECT_EQ(
        DaysToDateTime(SettingsStore::value(QString(), QStringLiteral("Last Updated")).toDouble()),
        kNow);
}

TEST(ServiceUpdate, ServerAddressComesFromTheOption)
{
    // With no option stored, the default address is https and ends in the services file path.
    SettingsStore::remove(QStringLiteral("options"), QStringLiteral("update_server"));
    EXPECT_TRUE(ServicesUpdateUrl().startsWith(QLatin1String("https://")));
    EXPECT_TRUE(ServicesUpdateUrl().endsWith(QLatin1String("/files/upd/services.enc")));
    // Each option text is paired with the address it must give; an empty address means updates are
    // off. Spaces around the option are trimmed and a trailing slash is not doubled. Schemes other
    // than http and https, and text that is no URL, give no address.
    const struct
    {
        QString option, url;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:8080/"),
         QStringLiteral("http://127.0.0.1:8080/files/upd/services.enc")},
        {QStringLiteral(" https://mirror.example/base "),
         QStringLiteral("https://mirror.example/base/files/upd/services.enc")},
        {QString(), QString()}, // updates off
        {QStringLiteral("file:///etc"), QString()},
        {QStringLiteral("ftp://host"), QString()},
        {QStringLiteral("not an address"), QString()},
    };
    for (const auto &c : cases) {
        WriteOption(QStringLiteral("update_server"), c.option);
        EXPECT_EQ(ServicesUpdateUrl(), c.url) << c.option.toStdString();
    }
    // Removes the option so later tests see the default address again.
    SettingsStore::remove(QStringLiteral("options"), QStringLiteral("update_server"));
}

TEST(ServiceUpdate, OnlyAServicesFileWithServicesReplacesTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/services.enc");
    const QByteArray old = encoded(kDocument);
    test::writeFile(path, old);
    const QByteArray noServices = encoded("<Lumenbox><Services/></Lumenbox>");
    const QByteArray noList = encoded("<Lumenbox><About/></Lumenbox>");
    // Each bad download must throw Error and leave the existing file byte for byte as it was. The
    // bad downloads are an HTML error page, empty bytes, garbage, an encoded document with an
    // empty or missing Services list, plain XML, and a truncated encoded file.
    for (const QByteArray &bad :
         {QByteArray("<html>404</html>"), QByteArray(), QByteArray("garbage garbage"), noServices,
          noList, kDocument /* plain XML is no services file */, old.left(old.size() / 2)}) {
        EXPECT_THROW(InstallServicesFile(bad, path), Error);
        EXPECT_EQ(test::readFile(path), old);
    }
    const QByteArray fresh =
        encoded("<Lumenbox><Services><Service URL=\"b\" DisplayName=\"B\"/></Services></Lumenbox>");
    InstallServicesFile(fresh, path);
    EXPECT_EQ(test::readFile(path), fresh);
    // After the valid install the directory holds only services.enc, so nothing else is left
    // beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("services.enc")});
}
