/*
 * Tests TMAPIMail's own logic against RecordingTransport, which logs each transport call as a line
 * of text and returns results the test sets beforehand. The tests cover when a logon happens,
 * which send flags are used, how the message is filled from the mail's fields, and how recipient
 * prefixes pick a class. They also cover name resolution with a dialog retry, and the error texts
 * with the exception a failed logon raises. Each test reads back the logged calls, the last
 * message handed to SendMail and the flags and session it came with.
 */
#include "error.h"
#include "mapimail.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lumenbox;

namespace {

// The mail interface as a record of the calls made to it.
class RecordingTransport : public MailTransport
{
public:
    // nullopt stands for a missing profile store; an empty QString is still a profile and leads to
    // a logon.
    std::optional<QString> profile;
    int logonResult = SUCCESS_SUCCESS;
    int sendResult = SUCCESS_SUCCESS;
    bool logoffThrows = false;
    // Names the address book knows, and the result for the others (first try).
    QHash<QString, MapiRecipient> book;
    // Returned for names outside the book on a call without the dialog flag.
    int unknownResult = MAPI_E_UNKNOWN_RECIPIENT;
    // Names that resolve only when the call carries MAPI_DIALOG, as if the user chose them in the
    // dialog.
    QHash<QString, MapiRecipient> chosenInDialog;

    QStringList calls;
    MapiMessage sent;
    unsigned sendFlags = 0;
    // Starts at 99, neither 0 nor the logon's 7, so checking it also shows that SendMail was
    // called.
    MapiSession sendSession = 99;

    std::optional<QString> DefaultProfile() override { return profile; }
    int Logon(const QString &name, unsigned flags, MapiSession &session) override
    {
        calls << QStringLiteral("Logon %1 %2").arg(name).arg(flags);
        // Every logon hands out session 7, so tests can see that session reach SendMail and
        // Logoff.
        session = 7;
        return logonResult;
    }
    int ResolveName(MapiSession session, const QString &name, unsigned flags,
                    MapiRecipient &resolved) override
    {
        calls << QStringLiteral("ResolveName %1 %2 %3").arg(session).arg(name).arg(flags);
        if (book.contains(name)) {
            resolved = book.value(name);
            return SUCCESS_SUCCESS;
        }
        if (flags & MAPI_DIALOG && chosenInDialog.contains(name)) {
            resolved = chosenInDialog.value(name);
            return SUCCESS_SUCCESS;
        }
        // A name outside both tables fails: with the dialog flag as MAPI_USER_ABORT, otherwise
        // with unknownResult.
        return flags & MAPI_DIALOG ? MAPI_USER_ABORT : unknownResult;
    }
    int SendMail(MapiSession session, const MapiMessage &message, unsigned flags) override
    {
        calls << QStringLiteral("SendMail");
        sent = message;
        sendFlags = flags;
        sendSession = session;
        return sendResult;
    }
    void Logoff(MapiSession session) override
    {
        calls << QStringLiteral("Logoff %1").arg(session);
        // Lets a test check that Send keeps its result when Logoff throws.
        if (logoffThrows)
            throw std::runtime_error("logoff");
    }
};

struct ErrorTextCase
{
    int code;
    const char *text;
};

class MapiErrorTextTest : public ::testing::TestWithParam<ErrorTextCase>
{
};

// Unknown codes, including 0, 7, 27 and negative ones, come out as "Unknown Error Code: N".
TEST_P(MapiErrorTextTest, NamesEachCode)
{
    EXPECT_EQ(MAPIErrorText(GetParam().code), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MapiErrorTextTest,
    ::testing::Values(ErrorTextCase{1, "User cancelled request"}, ErrorTextCase{6, "Access denied"},
                      ErrorTextCase{7, "Unknown Error Code: 7"},
                      ErrorTextCase{8, "Too many sessions"}, ErrorTextCase{18, "Text too large."},
                      ErrorTextCase{26, "Not supported"}, ErrorTextCase{0, "Unknown Error Code: 0"},
                      ErrorTextCase{27, "Unknown Error Code: 27"},
                      ErrorTextCase{-3, "Unknown Error Code: -3"}));

struct SessionCase
{
    const char *name;
    std::optional<QString> profile;
    bool editDialog;
    unsigned flags;
    QStringList calls;
};

TEST(MapiMailTest, LogsOnOnlyWithAProfileAndSendsWithTheMatchingFlags)
{
    // Send flags start at 1, add 8 when EditDialog is set and 2 when there is no profile store:
    // for example, no profile with a dialog gives 1 + 8 + 2 = 11. The logon always uses flag 2.
    const SessionCase cases[] = {
        {"no profile store", std::nullopt, true, 11, {"SendMail"}},
        {"no profile store, no dialog", std::nullopt, false, 3, {"SendMail"}},
        {"empty profile", QString(), true, 9, {"Logon  2", "SendMail", "Logoff 7"}},
        {"named profile",
         QStringLiteral("Outlook"),
         false,
         1,
         {"Logon Outlook 2", "SendMail", "Logoff 7"}},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTransport transport;
        transport.profile = c.profile;
        TMAPIMail mail(transport);
        mail.EditDialog = c.editDialog;
        EXPECT_TRUE(mail.Send());
        EXPECT_EQ(transport.calls, c.calls);
        EXPECT_EQ(transport.sendFlags, c.flags);
        // SendMail gets session 7 only after a logon; without a profile it gets 0.
        EXPECT_EQ(transport.sendSession, c.profile ? MapiSession(7) : MapiSession(0));
    }
}

TEST(MapiMailTest, AFailedLogonRaisesAndSendsNothing)
{
    // A failed logon throws Error with "MAPI Error N: " followed by MAPIErrorText's text for N.
    for (const auto &[code, message] : {std::pair{3, "MAPI Error 3: Logon failure"},
                                        std::pair{7, "MAPI Error 7: Unknown Error Code: 7"}}) {
        RecordingTransport transport;
        transport.profile = QStringLiteral("p");
        transport.logonResult = code;
        TMAPIMail mail(transport);
        try {
            mail.Send();
            ADD_FAILURE() << "no error raised";
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(message));
        }
        // Only the logon was called: no SendMail and no Logoff after it failed.
        EXPECT_EQ(transport.calls, QStringList{"Logon p 2"});
    }
}

TEST(MapiMailTest, KeepsTheResultAndIgnoresAFailingLogoff)
{
    RecordingTransport transport;
    transport.profile = QStringLiteral("p");
    // A send that fails with a logon and a throwing Logoff must still report MAPI_USER_ABORT; a
    // second send on the same mail then reports success.
    transport.sendResult = MAPI_USER_ABORT;
    transport.logoffThrows = true;
    TMAPIMail mail(transport);
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastResult(), MAPI_USER_ABORT);
    transport.sendResult = SUCCESS_SUCCESS;
    EXPECT_TRUE(mail.Send());
    EXPECT_EQ(mail.LastResult(), SUCCESS_SUCCESS);
}

TEST(MapiMailTest, FillsTheMessage)
{
    RecordingTransport transport;
    TMAPIMail mail(transport);
    mail.Subject = QStringLiteral("Images");
    mail.Body = QStringLiteral("two\nlines");
    mail.SenderAddress = QStringLiteral("me@example.org");
    mail.RequestReceipt = true;
    mail.Attachments = {"/p/a.jpg", "/p/q/b c.png", "/tmp/~x.jpg"};
    mail.AttachmentNames = {"first.jpg"}; // fewer names than files
    ASSERT_TRUE(mail.Send());

    const MapiMessage &m = transport.sent;
    EXPECT_EQ(m.Subject, "Images");
    EXPECT_EQ(m.NoteText, "two\nlines");
    EXPECT_TRUE(m.ReceiptRequested);
    ASSERT_TRUE(m.Originator.has_value());
    EXPECT_EQ(m.Originator->RecipClass, MAPI_ORIG);
    EXPECT_EQ(m.Originator->Name, "me@example.org"); // no sender name: the address
    EXPECT_EQ(m.Originator->Address, "me@example.org");
    ASSERT_EQ(m.Files.size(), 3);
    // Files without a given name use the base name of their path, so "/p/q/b c.png" is sent as "b
    // c.png".
    const QStringList names{"first.jpg", "b c.png", "~x.jpg"};
    for (int i = 0; i < 3; ++i) {
        // Every file is sent with Position -1.
        EXPECT_EQ(m.Files[i].Position, -1);
        EXPECT_EQ(m.Files[i].PathName, mail.Attachments[i]);
        EXPECT_EQ(m.Files[i].FileName, names[i]);
    }

    mail.SenderName = QStringLiteral("Me");
    mail.Attachments.clear();
    ASSERT_TRUE(mail.Send());
    // With SenderName set the originator carries it instead of the address.
    EXPECT_EQ(transport.sent.Originator->Name, "Me");
    EXPECT_TRUE(transport.sent.Files.isEmpty());
    mail.SenderAddress.clear();
    ASSERT_TRUE(mail.Send());
    // With no sender address there is no originator at all, even though SenderName is still set.
    EXPECT_FALSE(transport.sent.Originator.has_value());
}

struct RecipientCase
{
    QString line;
    int recipClass;
    QString text;
};

TEST(MapiMailTest, RecipientPrefixesInAnyCaseChooseTheClass)
{
    // "cc:" and "bcc:" count in any case only with their colon; the rest of the line is kept as it
    // is, so "SMTP:" and a leading space stay, and it becomes both name and address.
    const RecipientCase cases[] = {
        {"ann@example.org", MAPI_TO, "ann@example.org"},
        {"CC:bob@example.org", MAPI_CC, "bob@example.org"},
        {"cc:bob@example.org", MAPI_CC, "bob@example.org"},
        {"bcc:cat@example.org", MAPI_BCC, "cat@example.org"},
        {"BcC:SMTP:dan@example.org", MAPI_BCC, "SMTP:dan@example.org"},
        {"CC: eve@example.org", MAPI_CC, " eve@example.org"},
        {"ccx@example.org", MAPI_TO, "ccx@example.org"},
        {"CC", MAPI_TO, "CC"},
        {"bcc:", MAPI_BCC, ""},
    };
    RecordingTransport transport;
    TMAPIMail mail(transport);
    for (const RecipientCase &c : cases)
        mail.Recipients << c.line;
    ASSERT_TRUE(mail.Send());
    ASSERT_EQ(transport.sent.Recips.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line.toStdString());
        const MapiRecipient &r = transport.sent.Recips[qsizetype(i)];
        EXPECT_EQ(r.RecipClass, cases[i].recipClass);
        EXPECT_EQ(r.Name, cases[i].text);
        EXPECT_EQ(r.Address, cases[i].text);
    }
    // ResolveNames is off by default, so no name is looked up.
    EXPECT_FALSE(transport.calls.join(' ').contains("ResolveName"));
}

TEST(MapiMailTest, ResolvesNamesAndLetsTheUserChooseUnknownOnes)
{
    RecordingTransport transport;
    transport.book.insert("Ann", {MAPI_TO, "Ann Smith", "ann@example.org", "id-ann"});
    transport.book.insert("Nobody", {MAPI_TO, "Nobody", QString(), {}});
    transport.chosenInDialog.insert("Bo", {MAPI_TO, "Bo Chosen", "bo@example.org", "id-bo"});
    TMAPIMail mail(transport);
    // Each name is first tried with flags 0; an unknown one is tried again with 8, the dialog
    // flag, as the logged calls show. Session 0 is used because there is no profile.
    mail.ResolveNames = true;
    mail.Recipients = {"Ann", "cc:Bo", "bcc:Ghost", "Nobody"};
    ASSERT_TRUE(mail.Send());

    const QList<MapiRecipient> &r = transport.sent.Recips;
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].RecipClass, MAPI_TO);
    EXPECT_EQ(r[0].Name, "Ann Smith");
    EXPECT_EQ(r[0].Address, "ann@example.org");
    EXPECT_EQ(r[0].EntryID, "id-ann");
    EXPECT_EQ(r[1].RecipClass, MAPI_CC);
    EXPECT_EQ(r[1].Address, "bo@example.org");
    // Not resolved even in the dialog: only the class remains.
    EXPECT_EQ(r[2].RecipClass, MAPI_BCC);
    // Ghost fails both tries, yet the mail is still sent, with an empty name and address under its
    // bcc class.
    EXPECT_TRUE(r[2].Name.isEmpty());
    EXPECT_TRUE(r[2].Address.isEmpty());
    // Resolved without an address: the name stands for it.
    EXPECT_EQ(r[3].Address, "Nobody");
    // Ann and Nobody resolve at the first try, so only Bo and Ghost get a second call with flag 8.
    EXPECT_EQ(transport.calls,
              (QStringList{"ResolveName 0 Ann 0", "ResolveName 0 Bo 0", "ResolveName 0 Bo 8",
                           "ResolveName 0 Ghost 0", "ResolveName 0 Ghost 8",
                           "ResolveName 0 Nobody 0", "SendMail"}));

    // An ambiguous name is offered for choice too; other failures are not.
    transport.calls.clear();
    // An ambiguous result also leads to the dialog try, where Bo is chosen.
    transport.unknownResult = MAPI_E_AMBIGUOUS_RECIPIENT;
    mail.Recipients = {"Bo"};
    ASSERT_TRUE(mail.Send());
    EXPECT_EQ(transport.sent.Recips[0].Name, "Bo Chosen");
    transport.calls.clear();
    transport.unknownResult = MAPI_E_FAILURE;
    ASSERT_TRUE(mail.Send());
    // MAPI_E_FAILURE gets no second try, and the mail is still sent.
    EXPECT_EQ(transport.calls, (QStringList{"ResolveName 0 Bo 0", "SendMail"}));
}

} // namespace
