/*
 * Turns the fields of a message into a MapiMessage and hands it to the user's mail program through
 * a MailTransport. Send logs on to the default profile when there is one, builds the message,
 * sends it, then logs off only from the session it opened itself. The send's result is kept for
 * LastResult. MAPIErrorText turns a result code into the text used in the logon error.
 */
#include "mapimail.h"

#include "error.h"

#include <QFileInfo>

#include <iterator>

namespace lumenbox {

QString MAPIErrorText(int code)
{
    // Indexed by the code itself. Entry 0 and entry 7 have no text. For example, 3 gives "Logon
    // failure" and 7 gives "Unknown Error Code: 7".
    static const char *const texts[] = {
        nullptr,
        "User cancelled request",
        "General MAPI failure",
        "Logon failure",
        "Disk full",
        "Insufficient memory",
        "Access denied",
        nullptr, // 7 has no text of its own
        "Too many sessions",
        "Too many files open",
        "Too many recipients",
        "Attachment not found",
        "Failed to open attachment",
        "Failed to write attachment",
        "Unknown recipient",
        "Invalid recipient type",
        "No messages",
        "Invalid message",
        "Text too large.",
        "Invalid session",
        "Type not supported",
        "Ambiguous recipient",
        "Message in use",
        "Network failure",
        "Invalid edit fields",
        "Invalid recipients",
        "Not supported",
    };
    // The table has 27 entries, so only codes 1 to 26 can have a text; 0, negative and larger
    // codes get the "Unknown" form.
    if (code > 0 && code < int(std::size(texts)) && texts[code])
        return QString::fromLatin1(texts[code]);
    return QStringLiteral("Unknown Error Code: %1").arg(code);
}

bool TMAPIMail::Send()
{
    MapiSession session = 0;
    bool loggedOn = false;
    // With no default profile nobody logs on here. The session stays 0, and SendMail is given
    // MAPI_NEW_SESSION so it opens one itself.
    if (const std::optional<QString> profile = m_transport.DefaultProfile()) {
        const int result = m_transport.Logon(*profile, MAPI_NEW_SESSION, session);
        if (result != SUCCESS_SUCCESS) {
            session = 0;
            // Thrown before the message is built, so nothing is sent and m_lastResult keeps its
            // old value.
            throw Error(QStringLiteral("MAPI Error %1: %2").arg(result).arg(MAPIErrorText(result)));
        }
        loggedOn = true;
    }

    const MapiMessage message = buildMessage(session);
    unsigned flags = MAPI_LOGON_UI;
    // EditDialog shows the mail program's compose window instead of sending straight away.
    if (EditDialog)
        flags |= MAPI_DIALOG;
    if (!loggedOn)
        flags |= MAPI_LOGON_UI | MAPI_NEW_SESSION;
    const int result = m_transport.SendMail(session, message, flags);

    // Only a session opened above is closed. A thrown logoff is swallowed, so the send's result
    // still comes back.
    if (loggedOn) {
        try {
            m_transport.Logoff(session);
        } catch (...) {
            // The message is out; a failing logoff changes nothing for it.
        }
    }
    // Kept whether or not the send succeeded, so LastResult can give the failure code behind a
    // false.
    m_lastResult = result;
    return result == SUCCESS_SUCCESS;
}

MapiMessage TMAPIMail::buildMessage(MapiSession session)
{
    MapiMessage message;
    // The originator is set only when an address is given; its name falls back to the address.
    if (!SenderAddress.isEmpty()) {
        MapiRecipient originator;
        originator.RecipClass = MAPI_ORIG;
        originator.Name = SenderName.isEmpty() ? SenderAddress : SenderName;
        originator.Address = SenderAddress;
        message.Originator = originator;
    }
    message.Subject = Subject;
    message.NoteText = Body;
    for (qsizetype i = 0; i < Attachments.size(); ++i) {
        MapiFile file;
        file.Position = -1;
        file.PathName = Attachments.at(i);
        // Names are matched by position. With three attachments and one name, the second and third
        // appear under their own file names.
        file.FileName = i < AttachmentNames.size() ? AttachmentNames.at(i)
                                                   : QFileInfo(file.PathName).fileName();
        message.Files.append(file);
    }
    for (const QString &line : Recipients)
        message.Recips.append(recipient(session, line));
    message.ReceiptRequested = RequestReceipt;
    return message;
}

MapiRecipient TMAPIMail::recipient(MapiSession, const QString &line)
{
    MapiRecipient r;
    QString text = line;
    // Only the prefix test uses the upper-case copy. The text is cut from the original line, so
    // its case is kept: "cc:Bob" gives a CC recipient "Bob". Whatever follows the colon, spaces
    // included, stays in the text.
    const QString upper = line.toUpper();
    if (upper.startsWith(QLatin1String("CC:"))) {
        r.RecipClass = MAPI_CC;
        text = line.mid(3);
    } else if (upper.startsWith(QLatin1String("BCC:"))) {
        r.RecipClass = MAPI_BCC;
        text = line.mid(4);
    } else {
        r.RecipClass = MAPI_TO;
    }
    // Without resolving, the text serves as both name and address.
    if (!ResolveNames) {
        r.Name = text;
        r.Address = text;
        return r;
    }
    // Looked up without a session; an unknown or ambiguous name lets the user choose.
    MapiRecipient resolved;
    // A silent lookup comes first; the dialog follows only for an unknown or ambiguous name. Any
    // other failure returns a recipient that has only its class set.
    int result = m_transport.ResolveName(0, text, 0, resolved);
    if (result == MAPI_E_UNKNOWN_RECIPIENT || result == MAPI_E_AMBIGUOUS_RECIPIENT)
        result = m_transport.ResolveName(0, text, MAPI_DIALOG, resolved);
    if (result == SUCCESS_SUCCESS) {
        r.Name = resolved.Name;
        // A resolved entry with no address uses its name as the address.
        r.Address = resolved.Address.isEmpty() ? resolved.Name : resolved.Address;
        r.EntryID = resolved.EntryID;
    }
    return r;
}

} // namespace lumenbox
