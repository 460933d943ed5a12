/*
 * Tests XdgEmailTransport through TMAPIMail against a recording xdg-email script that FakePrograms
 * puts first on PATH. Each test fills a mail and sends it. It then checks the argument list the
 * script wrote, the result code mapped from the script's exit, or that the script never ran. The
 * fixture owns a temporary directory for attachment files and the fake program. FAKE_EXIT and
 * FAKE_SLEEP steer the script and are unset when the fixture's FakePrograms is destroyed.
 */
#include "fakeprogram.h"
#include "mailtransport.h"
#include "mailtransportfiles.h"
#include "mapimail.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenbox;
using lumenbox::test::FakePrograms;
using lumenbox::test::writeFile;

namespace {

// Permission bits for anyone but the owner.
int othersBits(const QString &path)
{
    // Qt keeps group bits in 0x0070 and other bits in 0x0007, so 0 means neither group nor others
    // may read, write or run the path.
    return int(QFileInfo(path).permissions()) & 0x0077;
}

class XdgEmailTest : public ::testing::Test
{
protected:
    // Writes a small "picture" file under the given name so that attachments exist when the
    // transport checks them, and returns its full path.
    QString file(const QString &name)
    {
        const QString path = dir.filePath(name);
        writeFile(path, "picture");
        return path;
    }
    QTemporaryDir dir;
    FakePrograms fake{{"xdg-email"}};
};

// Expected order: --utf8, subject, body, then cc and bcc in recipient order with their prefixes
// and any "SMTP:" stripped in any case, then attachments in the given order, then the plain To
// addresses last.
TEST_F(XdgEmailTest, HandsTheWholeMessageOverAsSeparateArguments)
{
    // Names a shell would split, unquote or run.
    const QString a = file("holiday photo.jpg");
    // A quote and a command substitution in file names: if any of these reached a shell, "pwned"
    // would be created.
    const QString b = file("it's a \"quote\".png");
    const QString c = file("$(touch pwned); `id`.gif");
    XdgEmailTransport transport;
    TMAPIMail mail(transport);
    mail.Subject = "Images & \"more\"";
    mail.Body = "Line one\nline 'two'";
    mail.Recipients = {"SMTP:ann@example.org", "cc:smtp:bob@example.org",
                       "BCC:Smtp:cat@example.org", "dan@example.org", "Cc: eve@example.org"};
    mail.Attachments = {c, a, b};
    ASSERT_TRUE(mail.Send());
    EXPECT_EQ(fake.arguments("xdg-email"),
              (QStringList{"--utf8", "--subject", "Images & \"more\"", "--body",
                           "Line one\nline 'two'", "--cc", "bob@example.org", "--bcc",
                           "cat@example.org", "--cc", "eve@example.org", "--attach", c, "--attach",
                           a, "--attach", b, "ann@example.org", "dan@example.org"}));
    // Neither the working directory nor the test directory holds "pwned", so no name was run by a
    // shell.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned")));
}

TEST_F(XdgEmailTest, LeavesOutEmptyPartsAndRefusesAnAddressThatReadsAsAnOption)
{
    XdgEmailTransport transport;
    TMAPIMail mail(transport);
    // Each of these is empty once its prefix is removed, so no recipient argument is passed and
    // only "--utf8" remains.
    mail.Recipients = {"bcc:", "SMTP:"};
    ASSERT_TRUE(mail.Send());
    EXPECT_EQ(fake.arguments("xdg-email"), QStringList{"--utf8"});

    fake.forget("xdg-email");
    // An address starting with "-" would be read as an option; it is refused before the program is
    // started.
    mail.Recipients = {"--attach=/etc/passwd"};
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastResult(), MAPI_E_INVALID_RECIPS);
    EXPECT_FALSE(fake.ran("xdg-email"));
}

TEST_F(XdgEmailTest, ExitCodesBecomeMailResults)
{
    // Exit codes 1 and 4 both map to MAPI_E_FAILURE; the same transport is reused for every code.
    const std::pair<const char *, int> cases[] = {
        {"0", SUCCESS_SUCCESS}, {"1", MAPI_E_FAILURE}, {"2", MAPI_E_ATTACHMENT_NOT_FOUND},
        {"3", MAPI_USER_ABORT}, {"4", MAPI_E_FAILURE}, {"5", MAPI_E_ACCESS_DENIED},
    };
    XdgEmailTransport transport;
    for (const auto &[code, result] : cases) {
        SCOPED_TRACE(code);
        qputenv("FAKE_EXIT", code);
        TMAPIMail mail(transport);
        EXPECT_EQ(mail.Send(), result == SUCCESS_SUCCESS);
        EXPECT_EQ(mail.LastResult(), result);
    }
}

TEST(XdgEmailMissingTest, AMissingMailProgramGivesCodeOne)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    // A PATH holding only an empty directory, so xdg-email cannot be found.
    qputenv("PATH", empty.path().toUtf8());
    XdgEmailTransport transport;
    TMAPIMail mail(transport);
    mail.Subject = "Images";
    const bool sent = mail.Send();
    // PATH is restored right after the send so that later tests find their programs.
    qputenv("PATH", path);
    EXPECT_FALSE(sent);
    // Code 1 is the one MAPIErrorText names "User cancelled request".
    EXPECT_EQ(mail.LastResult(), 1);
    EXPECT_EQ(MAPIErrorText(mail.LastResult()), "User cancelled request");
}

TEST_F(XdgEmailTest, AComposerThatStaysOpenIsLeftRunning)
{
    qputenv("FAKE_SLEEP", "1");
    XdgEmailTransport transport;
    // A 100 ms hand-over wait against a script that sleeps 1 s: Send must return well before the
    // script ends, which the 900 ms bound checks.
    transport.setHandOverWait(100);
    TMAPIMail mail(transport);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(mail.Send());
    EXPECT_LT(clock.elapsed(), 900);
    // Right after Send the script is still sleeping; the ".done" file appearing later shows its
    // process was left to finish.
    EXPECT_FALSE(QFileInfo::exists(fake.path("xdg-email.done")));
    // Not killed when the send returned: it runs to its end.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fake.path("xdg-email.done")), 10000);
}

TEST_F(XdgEmailTest, EventsKeepFlowingWhileTheMailProgramStarts)
{
    // A cold-starting mail program takes a while: the window must not freeze meanwhile.
    qputenv("FAKE_SLEEP", "0.5");
    XdgEmailTransport transport;
    bool ticked = false;
    QTimer::singleShot(50, [&ticked] { ticked = true; });
    TMAPIMail mail(transport);
    EXPECT_TRUE(mail.Send());
    // The ".done" file already exists when Send returns, so Send waited out the 0.5 s run; the 50
    // ms timer firing meanwhile shows events were processed during that wait.
    EXPECT_TRUE(QFileInfo::exists(fake.path("xdg-email.done")));
    EXPECT_TRUE(ticked);
}

TEST_F(XdgEmailTest, AttachmentsUnderOtherNamesGoAsPrivateCopiesWithoutFolders)
{
    const QString source = file("~a1b2c3.jpg");
    MailAttachmentFolder folder(dir.filePath("mail"));
    XdgEmailTransport transport(&folder);
    TMAPIMail mail(transport);
    mail.Attachments = {source, source, source};
    // Three names for one file: a path whose folders must be dropped, the file's own name, and
    // "..", which is no file name.
    mail.AttachmentNames = {"../../secret/folder/Beach day.jpg", "~a1b2c3.jpg", ".."};
    ASSERT_TRUE(mail.Send());
    const QStringList args = fake.arguments("xdg-email");
    // "--utf8" plus three "--attach" pairs gives 7 arguments; index 2 is the first attachment
    // path.
    ASSERT_EQ(args.size(), 7);
    const QString renamed = args[2];
    EXPECT_EQ(QFileInfo(renamed).fileName(), "Beach day.jpg");
    EXPECT_TRUE(renamed.startsWith(folder.path() + "/"));
    EXPECT_FALSE(renamed.contains("secret"));
    EXPECT_EQ(test::readFile(renamed), "picture");
    EXPECT_EQ(othersBits(renamed), 0);
    EXPECT_EQ(othersBits(QFileInfo(renamed).absolutePath()), 0);
    EXPECT_EQ(othersBits(folder.path()), 0);
    EXPECT_EQ(args[4], source);                              // its own name: the file itself
    // For ".." a copy is still passed, under the source file's own name.
    EXPECT_EQ(QFileInfo(args[6]).fileName(), "~a1b2c3.jpg"); // ".." is no name

    // A file that is gone is reported before the mail program is asked.
    fake.forget("xdg-email");
    // The file does not exist, so Send fails with MAPI_E_ATTACHMENT_NOT_FOUND before xdg-email
    // runs.
    mail.Attachments = {dir.filePath("gone.jpg")};
    mail.AttachmentNames = {"other.jpg"};
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastResult(), MAPI_E_ATTACHMENT_NOT_FOUND);
    EXPECT_FALSE(fake.ran("xdg-email"));
}

} // namespace
