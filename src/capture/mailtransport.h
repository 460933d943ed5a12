#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumenbox {

class MailAttachmentFolder;

// Result codes of the mail interface, as TMAPIMail reports them.
enum MapiResult : int {
    SUCCESS_SUCCESS = 0,
    MAPI_USER_ABORT = 1,
    MAPI_E_FAILURE = 2,
    MAPI_E_LOGIN_FAILURE = 3,
    MAPI_E_ACCESS_DENIED = 6,
    MAPI_E_ATTACHMENT_NOT_FOUND = 11,
    MAPI_E_UNKNOWN_RECIPIENT = 14,
    MAPI_E_AMBIGUOUS_RECIPIENT = 21,
    MAPI_E_INVALID_RECIPS = 25,
    MAPI_E_NOT_SUPPORTED = 26,
};

// Flags of the calls.
enum MapiFlag : unsigned {
    MAPI_LOGON_UI = 1,
    MAPI_NEW_SESSION = 2,
    MAPI_DIALOG = 8,
};

enum MapiRecipientClass : int { MAPI_ORIG = 0, MAPI_TO = 1, MAPI_CC = 2, MAPI_BCC = 3 };

struct MapiRecipient
{
    int RecipClass = MAPI_ORIG;
    QString Name;
    QString Address;
    QByteArray EntryID;
};

struct MapiFile
{
    int Position = -1; // -1: not placed in the text
    QString PathName;  // the file to attach
    QString FileName;  // the name it appears under
};

struct MapiMessage
{
    QString Subject;
    QString NoteText;
    std::optional<MapiRecipient> Originator;
    QList<MapiRecipient> Recips;
    QList<MapiFile> Files;
    bool ReceiptRequested = false;
};

using MapiSession = quintptr;

// The mail interface under TMAPIMail: the calls of the messaging system that hands
// a message to the user's mail program.
class MailTransport
{
public:
    virtual ~MailTransport() = default;
    // The default messaging profile, when the system keeps one (an absent value of
    // a present store reads as empty).
    virtual std::optional<QString> DefaultProfile() = 0;
    virtual int Logon(const QString &profile, unsigned flags, MapiSession &session) = 0;
    virtual int ResolveName(MapiSession session, const QString &name, unsigned flags,
                            MapiRecipient &resolved) = 0;
    virtual int SendMail(MapiSession session, const MapiMessage &message, unsigned flags) = 0;
    virtual void Logoff(MapiSession session) = 0;
};

// The desktop's mail composer through xdg-email: it opens a compose window filled
// with the message. There is no profile store and no address book.
class XdgEmailTransport : public MailTransport
{
public:
    // `program` is looked up on PATH when it has no folder. Attachments that are to
    // appear under another name than their file's are copied into `folder`; without
    // one they keep their file's name.
    explicit XdgEmailTransport(MailAttachmentFolder *folder = nullptr,
                               QString program = QStringLiteral("xdg-email"));

    std::optional<QString> DefaultProfile() override { return std::nullopt; }
    int Logon(const QString &profile, unsigned flags, MapiSession &session) override;
    // Without an address book every name is its own address.
    int ResolveName(MapiSession session, const QString &name, unsigned flags,
                    MapiRecipient &resolved) override;
    int SendMail(MapiSession session, const MapiMessage &message, unsigned flags) override;
    void Logoff(MapiSession) override {}

    // The arguments xdg-email gets for a message; empty with `error` set when the
    // message cannot be expressed (an address xdg-email would read as an option).
    static QStringList Arguments(const MapiMessage &message, int &error);

    // How long SendMail waits for xdg-email. Most composers take the message and
    // xdg-email ends at once; some stay in the foreground until the user quits them.
    // A run still going by then has handed the message over, and is left running.
    void setHandOverWait(int ms) { m_handOverWait = ms; }

private:
    MailAttachmentFolder *m_folder;
    QString m_program;
    int m_handOverWait;
};

} // namespace lumenbox
