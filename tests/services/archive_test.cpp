/*
 * Exercises the archive and services-file helpers. ReadFirstArchiveEntry takes the first entry of
 * an in-memory ZIP archive, and MakeArchive builds a one-entry archive that it must read back.
 * Read failures must name the given source. The services file is written and read back through
 * every tested cipher method, with and without compression, and a bare ZIP archive is also read as
 * a services file.
 */
#include "archive.h"
#include "encryption.h"
#include "error.h"
#include "servicesfile.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {
// LUMENBOX_SOURCE_DIR is pasted as a string literal, so fixtures are read from the source tree
// rather than the build folder.
const QString kFixtures = QStringLiteral(LUMENBOX_SOURCE_DIR "/tests/fixtures/services/");

// Returns the error from reading the first entry, or "<no error>", using the source name "s.enc".
QString errorOf(const QByteArray &archive)
{
    try {
        ReadFirstArchiveEntry(archive, QStringLiteral("s.enc"));
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(Archive, TakesTheFirstEntryInArchiveOrder)
{
    // zz-first.xml is listed before aa-second.xml.
    const QByteArray zip = test::readFile(kFixtures + QStringLiteral("two-entries.zip"));
    ASSERT_FALSE(zip.isEmpty());
    // The result is the first entry in archive order, not in name order; the source name passed
    // plays no part in which entry is chosen.
    EXPECT_EQ(ReadFirstArchiveEntry(zip, QStringLiteral("z")), QByteArray("<first/>"));
}

TEST(Archive, MakeArchiveRoundTripsAnyContent)
{
    // An empty entry, a small one and a 200000-byte one must each come back byte for byte.
    for (const QByteArray &content : {QByteArray(), QByteArray("<r/>"), QByteArray(200000, 'q')})
        EXPECT_EQ(ReadFirstArchiveEntry(MakeArchive(QStringLiteral("services.xml"), content),
                                        QStringLiteral("z")),
                  content);
}

TEST(Archive, UnreadableArchivesNameTheFile)
{
    // The end-of-central-directory record of an archive without entries.
    const QByteArray empty = QByteArray("PK\5\6") + QByteArray(18, '\0');
    EXPECT_EQ(errorOf(empty), QStringLiteral("s.enc: the archive has no entries"));
    // Text that is no archive gets a fixed prefix followed by a detail in parentheses.
    EXPECT_TRUE(errorOf("this is not a zip archive").startsWith(QStringLiteral("s.enc: not a readable ZIP archive (")))
        << errorOf("this is not a zip archive").toStdString();
    EXPECT_TRUE(errorOf(QByteArray()).startsWith(QStringLiteral("s.enc: ")));

    // A damaged entry: its CRC no longer matches.
    QByteArray zip = MakeArchive(QStringLiteral("a.xml"), QByteArray(5000, 'a'));
    // indexOf finds the name in the first header; the byte ten past the name's end is then
    // flipped.
    const qsizetype data = zip.indexOf("a.xml") + 5;
    zip[data + 10] = char(zip[data + 10] ^ 0x55);
    EXPECT_TRUE(errorOf(zip).startsWith(QStringLiteral("s.enc: "))) << errorOf(zip).toStdString();
}

TEST(ServicesFile, ReadsAndWritesFiles)
{
    test::TestHome home;
    const QString path = home.path() + QStringLiteral("/services.enc");
    // The services file lives in the program folder of the test home.
    EXPECT_EQ(ServicesFilePath(), home.programFolder() + QStringLiteral("services.enc"));
    // Each tested cipher method, with and without compression, must give back the document that
    // was written.
    for (const int method : {0, 2, 3, 4}) {
        for (const bool compress : {false, true}) {
            WriteServicesDocument(path, "<Lumenbox><Services/></Lumenbox>", method, compress);
            EXPECT_EQ(ReadServicesDocument(path), QByteArray("<Lumenbox><Services/></Lumenbox>"));
        }
    }
    // A plain ZIP archive saved as the services file is read as is.
    test::writeFile(path, test::readFile(kFixtures + QStringLiteral("two-entries.zip")));
    EXPECT_EQ(ReadServicesDocument(path), QByteArray("<first/>"));

    try {
        ReadServicesDocument(home.path() + QStringLiteral("/missing.enc"));
        FAIL() << "no error";
    } catch (const Error &e) {
        // A missing file is reported as "Cannot open file" followed by its path.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open file ") + home.path()
                                           + QStringLiteral("/missing.enc")));
    }
    // Writing into a folder that does not exist must raise Error rather than fail silently.
    EXPECT_THROW(WriteServicesDocument(home.path() + QStringLiteral("/no/such/dir/s.enc"), "<r/>", 3, true),
                 Error);
}
