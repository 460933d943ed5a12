/*
 * Tests the settings store: the option helpers working on the [options] group, the typed
 * SettingsStore value API, per-service groups, and the location and POSIX permissions of the
 * settings file. Each test gets its own TestHome, whose config home holds the settings file.
 * modeOf reads permission bits with stat, and UmaskScope fixes the process umask so the mode
 * checks do not depend on the runner. Writes must leave the folders at 0700 and the file at 0600,
 * and a failed write throws Error.
 */
#include "error.h"
#include "settingsstore.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenbox;
using lumenbox::test::TestHome;

class SettingsStoreTest : public ::testing::Test
{
protected:
    TestHome home;
};

TEST_F(SettingsStoreTest, OptionsReadEmptyUntilWritten)
{
    // An option that was never written reads as an empty QString.
    EXPECT_EQ(ReadOption(QStringLiteral("default_service")), QString());
    WriteOption(QStringLiteral("default_service"), QStringLiteral("catbox"));
    WriteOption(QStringLiteral("default_size"), QStringLiteral("640x480"));
    EXPECT_EQ(ReadOption(QStringLiteral("default_service")), QStringLiteral("catbox"));
    EXPECT_EQ(ReadOption(QStringLiteral("default_size")), QStringLiteral("640x480"));
    // Option names are case-sensitive.
    EXPECT_EQ(ReadOption(QStringLiteral("Default_Service")), QString());
    // Writing an empty value reads back the same as never having written it.
    WriteOption(QStringLiteral("default_service"), QString());
    EXPECT_EQ(ReadOption(QStringLiteral("default_service")), QString());
}

TEST_F(SettingsStoreTest, LivesInTheUsersConfigFolderAndStaysPrivate)
{
    WriteOption(QStringLiteral("output_dir"), QStringLiteral("/home/u/Albums/été"));
    // The file sits in a fixed subfolder of the user's config home.
    const QString path = home.configHome() + QStringLiteral("/Zentrel/Lumenbox.conf");
    EXPECT_EQ(SettingsStore::filePath(), path);
    ASSERT_TRUE(QFileInfo::exists(path));
    // No group or other read or write bit may be set on the file.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                          | QFile::WriteOther),
              QFile::Permissions());
    const QByteArray ini = lumenbox::test::readFile(path);
    // Options are stored under an [options] section of an INI-style text file.
    EXPECT_TRUE(ini.contains("[options]")) << ini.constData();
    EXPECT_EQ(ReadOption(QStringLiteral("output_dir")), QStringLiteral("/home/u/Albums/été"));
}

namespace {

// The permission bits of a path; -1 when it cannot be read.
int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so a private folder reads as exactly 0700.
    return int(st.st_mode & 07777);
}

// A umask for the length of a test, so modes do not depend on the caller's.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask)
        : m_saved(::umask(mask))
    {}
    ~UmaskScope() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

} // namespace

// Owner-only from the first write: under the usual umask a new file or folder is
// readable by everyone, so the store must not rely on tightening them afterwards.
TEST_F(SettingsStoreTest, FirstWriteCreatesFolderAndFileOwnerOnly)
{
    // Under 022 a new file would be 0644 and a new folder 0755 unless the store sets modes itself.
    const UmaskScope umask(022);
    // Removing the whole config home forces the write to create every level from scratch.
    ASSERT_TRUE(QDir(home.configHome()).removeRecursively());
    WriteOption(QStringLiteral("default_service"), QStringLiteral("catbox"));
    SettingsStore::setValue(SettingsStore::serviceGroup(QStringLiteral("catbox")),
                            QStringLiteral("userhash"), QStringLiteral("0123456789abcdef"));
    // The config home itself must end up owner-only, not only the subfolder.
    EXPECT_EQ(modeOf(home.configHome()), 0700);
    EXPECT_EQ(modeOf(home.configHome() + QStringLiteral("/Zentrel")), 0700);
    EXPECT_EQ(modeOf(SettingsStore::filePath()), 0600);
    EXPECT_EQ(SettingsStore::value(SettingsStore::serviceGroup(QStringLiteral("catbox")),
                                   QStringLiteral("userhash"))
                  .toString(),
              QStringLiteral("0123456789abcdef"));
}

TEST_F(SettingsStoreTest, WriteTightensAFolderAndFileLeftOpen)
{
    const UmaskScope umask(022);
    const QString folder = home.configHome() + QStringLiteral("/Zentrel");
    // Seeds an existing file that umask 022 leaves at 0644, as the assertion below confirms.
    lumenbox::test::writeFile(SettingsStore::filePath(), "[options]\ndefault_size=640x480\n");
    // Opens the folder to 0755.
    ASSERT_TRUE(QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    ASSERT_EQ(modeOf(SettingsStore::filePath()), 0644);
    // A write to an unrelated option tightens both the folder and the file and keeps the option
    // already present.
    WriteOption(QStringLiteral("default_threads"), QStringLiteral("2"));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(SettingsStore::filePath()), 0600);
    EXPECT_EQ(ReadOption(QStringLiteral("default_size")), QStringLiteral("640x480"));
}

TEST_F(SettingsStoreTest, TopLevelAndTypedValuesKeepTheirPlaceAndType)
{
    // An empty group puts keys at the top level, outside [options], as the contains check shows.
    SettingsStore::setValue(QString(), QStringLiteral("Auto Update"), true);
    SettingsStore::setValue(QString(), QStringLiteral("Auto Update Interval"), 7);
    EXPECT_EQ(SettingsStore::value(QString(), QStringLiteral("Auto Update")).toBool(), true);
    EXPECT_EQ(SettingsStore::value(QString(), QStringLiteral("Auto Update Interval")).toInt(), 7);
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("options"), QStringLiteral("Auto Update")));
    // The third argument is returned when the key is missing.
    EXPECT_EQ(SettingsStore::value(QString(), QStringLiteral("missing"), 42).toInt(), 42);
}

TEST_F(SettingsStoreTest, ServiceGroupsCannotReachEachOther)
{
    EXPECT_EQ(SettingsStore::serviceGroup(QStringLiteral("catbox")), QStringLiteral("Services/catbox"));
    // '/' and '\' would act as group separators, so they are percent-escaped; '%' itself becomes
    // %25, so an escaped name cannot collide with a raw one.
    EXPECT_EQ(SettingsStore::serviceGroup(QStringLiteral("a/b")), QStringLiteral("Services/a%2Fb"));
    EXPECT_EQ(SettingsStore::serviceGroup(QStringLiteral("a\\b")), QStringLiteral("Services/a%5Cb"));
    EXPECT_EQ(SettingsStore::serviceGroup(QStringLiteral("a%2Fb")), QStringLiteral("Services/a%252Fb"));
    // An empty service name must not map to the bare Services group, which holds every service.
    EXPECT_NE(SettingsStore::serviceGroup(QString()), QStringLiteral("Services/"));

    SettingsStore::setValue(SettingsStore::serviceGroup(QStringLiteral("a")), QStringLiteral("k"), QStringLiteral("1"));
    SettingsStore::setValue(SettingsStore::serviceGroup(QStringLiteral("a/b")), QStringLiteral("k"), QStringLiteral("2"));
    // Without escaping, removing group a would also remove a/b beneath it.
    SettingsStore::removeGroup(SettingsStore::serviceGroup(QStringLiteral("a")));
    EXPECT_EQ(SettingsStore::value(SettingsStore::serviceGroup(QStringLiteral("a/b")), QStringLiteral("k")).toString(),
              QStringLiteral("2"));
}

TEST_F(SettingsStoreTest, WriteFailureIsReported)
{
    // A file where the configuration folder should be: nothing can be written.
    lumenbox::test::writeFile(home.configHome() + QStringLiteral("/Zentrel"), "not a folder");
    EXPECT_THROW(WriteOption(QStringLiteral("x"), QStringLiteral("y")), Error);
    // The failed value is not kept in memory either.
    EXPECT_EQ(ReadOption(QStringLiteral("x")), QString());
}
