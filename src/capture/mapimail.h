#pragma once

#include "mailtransport.h"

#include <QString>
#include <QStringList>

namespace lumenbox {

// The text of a mail interface result code, as the logon error shows it.
QString MAPIErrorText(int code);

// A message for the user's mail program, handed over through a MailTransport. Lives
// for one command.
class TMAPIMail
{
public:
    explicit TMAPIMail(MailTransport &transport)
        : m_transport(transport)
    {}

    QString Subject;
    QString Body;
    // One recipient a line; "CC:" or "BCC:" in front (any case) makes a copy or a
    // blind-copy recipient and is not part of the address.
    QStringList Recipients;
    QStringList Attachments;     // full paths
    QStringList AttachmentNames; // the names they appear under, by position
    bool EditDialog = true;
    bool ResolveNames = false;
    bool RequestReceipt = false;
    QString SenderName;
    QString SenderAddress;

    // Hands the message over: true when the mail program took it (result 0). A
    // failed logon throws lumenbox::Error "MAPI Error <code>: <text>"; nothing is sent.
    bool Send();
    int LastResult() const { return m_lastResult; }

private:
    MapiMessage buildMessage(MapiSession session);
    MapiRecipient recipient(MapiSession session, const QString &line);

    MailTransport &m_transport;
    int m_lastResult = 0;
};

} // namespace lumenbox
