/*
 * Tests the export actions. SendToEmail hands the chosen entries to a MailTransport as one
 * message, writing in-memory pictures as JPEGs into a MailAttachmentFolder and clearing old files
 * from it. ContainerFolder maps a path to its folder. OpenContainerFolder asks a FileManager1
 * service over D-Bus to show the file and falls back to running xdg-open, reporting the way taken
 * through a callback. The D-Bus tests use a private bus, a fake file manager and a fake xdg-open,
 * and are skipped if the bus daemon does not start.
 */
#include "exportactions.h"
#include "fakeprogram.h"
#include "fileentry.h"
#include "imagecodecs.h"
#include "imageops.h"
#include "mailtransport.h"
#include "mailtransportfiles.h"
#include "privatebus.h"
#include "testenv.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace lumenbox;
using lumenbox::test::FakePrograms;
using lumenbox::test::PrivateBus;

namespace {

int othersBits(const QString &path)
{
    // Keeps only the group and other bits of Qt's permission flags; 0 means only the owner has any
    // access.
    return int(QFileInfo(path).permissions()) & 0x0077;
}

QImage gradient(int width, int height)
{
    // Red rises from left to right and green from top to bottom, with blue fixed at 90, so a
    // corner's colour shows where it came from; in an 8-wide picture, x = 7 gives red 7 * 255 / 8
    // = 223.
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

// The mail interface that keeps the message it was handed.
class KeepingTransport : public MailTransport
{
public:
    // A copy of the message last passed to SendMail; empty if SendMail was never called.
    std::optional<MapiMessage> sent;
    unsigned flags = 0;
    // Every call except SendMail reports failure or no profile, yet the tests expect SendMail to
    // be reached.
    std::optional<QString> DefaultProfile() override { return std::nullopt; }
    int Logon(const QString &, unsigned, MapiSession &) override { return MAPI_E_FAILURE; }
    int ResolveName(MapiSession, const QString &, unsigned, MapiRecipient &) override
    {
        return MAPI_E_FAILURE;
    }
    int SendMail(MapiSession, const MapiMessage &message, unsigned f) override
    {
        sent = message;
        flags = f;
        return MAPI_USER_ABORT; // the result is not looked at
    }
    void Logoff(MapiSession) override {}
};

class SendToEmailTest : public ::testing::Test
{
protected:
    // Saves the picture under the temporary folder and points a new entry at that file.
    std::unique_ptr<TFileEntry> fileEntry(const QString &name, const QImage &picture)
    {
        auto entry = std::make_unique<TFileEntry>();
        entry->Path = dir.filePath(name);
        imaging::saveImageFile(picture, entry->Path);
        return entry;
    }
    QTemporaryDir dir;
    // Declared after `dir`, since it is built from dir's path; it lies inside the temporary
    // folder, so the attachments go away with it.
    MailAttachmentFolder folder{dir.filePath("cache/mail")};
    KeepingTransport transport;
};

// Expects the entries in reverse order: third at index 0, the screenshot in the middle and first
// last. The third file's bytes stay unchanged despite its pending Rotate.
TEST_F(SendToEmailTest, AttachesInReverseListOrderAndTurnsOnlyInMemoryPictures)
{
    const QImage picture = gradient(8, 5);
    auto first = fileEntry("one.png", picture);
    auto third = fileEntry("three.png", picture);
    third->Rotate = 90; // a file goes as it is, without its pending rotation
    TFileEntry shot;
    shot.Path = TFileEntry::kScreenshotPath;
    shot.SourcePicture = picture;
    shot.Rotate = 90;
    const QByteArray thirdBytes = test::readFile(third->Path);

    SendToEmail({first.get(), &shot, third.get()}, transport, folder);
    ASSERT_TRUE(transport.sent.has_value());
    EXPECT_EQ(transport.sent->Subject, "Images");
    EXPECT_EQ(transport.flags, 11u);
    const QList<MapiFile> &files = transport.sent->Files;
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].PathName, third->Path);
    EXPECT_EQ(files[2].PathName, first->Path);
    EXPECT_EQ(test::readFile(third->Path), thirdBytes);

    // The screenshot: a JPEG of the turned picture, the user's alone, kept in the
    // mail folder under a name that says nothing about the user's folders.
    const QString jpeg = files[1].PathName;
    EXPECT_EQ(QFileInfo(jpeg).absolutePath(), folder.path());
    EXPECT_EQ(files[1].FileName, QFileInfo(jpeg).fileName());
    EXPECT_TRUE(jpeg.endsWith(".jpg"));
    EXPECT_EQ(othersBits(jpeg), 0);
    EXPECT_EQ(othersBits(folder.path()), 0);
    const imaging::DecodedImage decoded = imaging::decodeImageFile(jpeg);
    EXPECT_EQ(decoded.fileType, imaging::ftJPEG);
    // The 8x5 picture turned by 90 degrees becomes 5 wide and 8 high.
    EXPECT_EQ(decoded.image.size(), QSize(5, 8));
    // Turned counter-clockwise: the top right corner comes to the top left.
    const QRgb corner = decoded.image.pixel(0, 0);
    // The source's top-right pixel, x = 7 and y = 0, has red 223 and green 0; the tolerance of 24
    // allows for JPEG loss.
    EXPECT_NEAR(qRed(corner), 255 * 7 / 8, 24);
    EXPECT_NEAR(qGreen(corner), 0, 24);
    // The turn is not written back to the entry: its picture and its Rotate of 90 are left as they
    // were.
    EXPECT_TRUE(shot.SourcePicture == picture);
    EXPECT_EQ(shot.Rotate, 90);
}

TEST_F(SendToEmailTest, NothingSelectedSendsNothing)
{
    SendToEmail({}, transport, folder);
    EXPECT_FALSE(transport.sent.has_value());
}

// Only `old` and the copy folder itself are set back two days; Beach.jpg inside keeps the current
// time, yet the whole copy folder is expected to go while `recent` stays.
TEST_F(SendToEmailTest, OldAttachmentsAreSweptAtTheNextSend)
{
    QDir().mkpath(folder.path() + "/copy");
    const QString old = folder.path() + "/~old.jpg";
    const QString oldCopy = folder.path() + "/copy/Beach.jpg";
    const QString recent = folder.path() + "/~recent.jpg";
    for (const QString &path : {old, oldCopy, recent})
        test::writeFile(path, "x");
    const timespec twoDaysAgo{QDateTime::currentSecsSinceEpoch() - 2 * 24 * 3600, 0};
    // utimensat takes the access time first and the modification time second; both are set back.
    const timespec times[2] = {twoDaysAgo, twoDaysAgo};
    for (const QString &path : {old, folder.path() + "/copy"})
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    auto entry = fileEntry("a.png", gradient(4, 4));
    SendToEmail({entry.get()}, transport, folder);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/copy"));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(entry->Path));
}

TEST(ContainerFolderTest, IsTheFolderPartOfAFilePath)
{
    // A bare name, the screenshot marker and an empty path all give an empty folder, while a file
    // at the root gives "/".
    const std::pair<const char *, const char *> cases[] = {
        {"/home/u/pictures/a.jpg", "/home/u/pictures"},
        {"/a.jpg", "/"},
        {"/home/u/shot 12:30.png", "/home/u"}, // a colon is part of a Linux name
        {"lumenbox:screenshot", ""},
        {"a.jpg", ""},
        {"", ""},
    };
    for (const auto &[path, folder] : cases)
        EXPECT_EQ(ContainerFolder(path), QString::fromUtf8(folder)) << path;
}

// org.freedesktop.FileManager1 as a file manager offers it: records ShowItems.
class FakeFileManager : public QDBusVirtualObject
{
public:
    explicit FakeFileManager(QDBusConnection bus)
        : m_bus(bus)
    {}
    QStringList calls;
    QString introspect(const QString &) const override { return QString(); }
    // Records "interface.member uri,uri" from the first argument's string list. It sends an empty
    // reply so the caller's call completes, and returns true to claim the message.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        QStringList uris;
        if (!message.arguments().isEmpty())
            uris = message.arguments().constFirst().toStringList();
        calls << message.interface() + '.' + message.member() + ' ' + uris.join(',');
        m_bus.send(message.createReply());
        return true;
    }

private:
    // Kept so replies go out on the connection the object is registered on.
    QDBusConnection m_bus;
};

class OpenContainerFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon did not start";
        // The space in the folder name and the space and '#' in the file name test the
        // percent-encoding of the URI sent to the file manager.
        QDir().mkpath(dir.filePath("my pictures"));
        file = dir.filePath("my pictures/a #1.jpg");
        test::writeFile(file, "x");
    }
    // The callback may come after an event-loop round, so events are processed for up to 10 s
    // until a method is reported; the context object lives only for this call.
    std::optional<FolderOpenMethod> open(const QString &path, const QDBusConnection &client)
    {
        std::optional<FolderOpenMethod> method;
        QObject context;
        OpenContainerFolder(path, &context, client, [&](FolderOpenMethod m) { method = m; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return method.has_value(); }, 10000));
        return method;
    }
    QTemporaryDir dir;
    QString file;
    PrivateBus bus;
    // Stands in for xdg-open and records whether it ran and with which arguments.
    FakePrograms fake{{"xdg-open"}};
};

TEST_F(OpenContainerFolderTest, AFileManagerShowsTheFileSelected)
{
    QDBusConnection service = bus.connect("file-manager");
    FakeFileManager manager(service);
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    EXPECT_EQ(open(file, bus.connect("client")), FolderOpenMethod::FileManager);
    // The folder path is percent-encoded with '/' kept as is, and then the space becomes %20 and
    // '#' becomes %23.
    EXPECT_EQ(manager.calls, QStringList{"org.freedesktop.FileManager1.ShowItems file://" +
                                         QUrl::toPercentEncoding(dir.path(), "/") +
                                         "/my%20pictures/a%20%231.jpg"});
    EXPECT_FALSE(fake.ran("xdg-open"));
}

TEST_F(OpenContainerFolderTest, WithoutAFileManagerTheFolderOpens)
{
    const QDBusConnection client = bus.connect("client");
    EXPECT_EQ(open(file, client), FolderOpenMethod::XdgOpen);
    // The fake program may record its run after the method is reported, so the arguments are
    // polled for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(fake.arguments("xdg-open"), QStringList{dir.filePath("my pictures")},
                              10000);

    // A file that is gone from a folder that is still there: the folder opens.
    fake.forget("xdg-open");
    QFile::remove(file);
    EXPECT_EQ(open(file, client), FolderOpenMethod::XdgOpen);
    QTRY_COMPARE_WITH_TIMEOUT(fake.arguments("xdg-open"), QStringList{dir.filePath("my pictures")},
                              10000);
}

TEST_F(OpenContainerFolderTest, NoFolderOpensNothing)
{
    const QDBusConnection client = bus.connect("client");
    QDBusConnection service = bus.connect("file-manager");
    FakeFileManager manager(service);
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    // Both the screenshot marker and a file in a missing folder must report None, even with a file
    // manager on the bus.
    for (const QString &path : {TFileEntry::kScreenshotPath, dir.filePath("gone/a.jpg")})
        EXPECT_EQ(open(path, client), FolderOpenMethod::None) << path.toStdString();
    // Waits 200 ms so that a late D-Bus call or program start would be recorded before the checks.
    QTest::qWait(200);
    EXPECT_TRUE(manager.calls.isEmpty());
    EXPECT_FALSE(fake.ran("xdg-open"));
}

} // namespace
