#include "mailtransport.h"

#include "error.h"
#include "mailtransportfiles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace lumenbox {

namespace {

// How long SendMail waits for xdg-email by default: it ends within a second or two
// when the composer takes the message or when something is wrong with it.
constexpr int kDefaultHandOverWaitMs = 10'000;

// xdg-email wants bare addresses: an address type in front ("SMTP:", any case) goes.
QString bareAddress(const MapiRecipient &recipient)
{
    QString address = recipient.Address.trimmed();
    if (address.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive))
        address = address.mid(5).trimmed();
    return address;
}

// xdg-email's exit codes as results of the mail interface.
int resultOfExitCode(int code)
{
    switch (code) {
    case 0:
        return SUCCESS_SUCCESS;
    case 2: // an attachment does not exist
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    case 3: // no mail program: as when the mail interface itself is missing
        return MAPI_USER_ABORT;
    case 5: // an attachment cannot be read
        return MAPI_E_ACCESS_DENIED;
    default: // 1 (syntax), 4 (the action failed) and anything else
        return MAPI_E_FAILURE;
    }
}

// Waits up to `ms` for the process to end while events are processed; true if it ended.
bool waitWithEvents(QProcess *process, int ms)
{
    if (process->state() == QProcess::NotRunning)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return process->state() == QProcess::NotRunning;
}

} // namespace

XdgEmailTransport::XdgEmailTransport(MailAttachmentFolder *folder, QString program)
    : m_folder(folder)
    , m_program(std::move(program))
    , m_handOverWait(kDefaultHandOverWaitMs)
{}

int XdgEmailTransport::Logon(const QString &, unsigned, MapiSession &session)
{
    session = 0;
    return MAPI_E_NOT_SUPPORTED;
}

int XdgEmailTransport::ResolveName(MapiSession, const QString &name, unsigned,
                                   MapiRecipient &resolved)
{
    resolved.Name = name;
    resolved.Address = name;
    resolved.EntryID.clear();
    return SUCCESS_SUCCESS;
}

QStringList XdgEmailTransport::Arguments(const MapiMessage &message, int &error)
{
    error = SUCCESS_SUCCESS;
    // Every text that follows is UTF-8, whatever the locale says.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!message.Subject.isEmpty())
        arguments << QStringLiteral("--subject") << message.Subject;
    if (!message.NoteText.isEmpty())
        arguments << QStringLiteral("--body") << message.NoteText;
    QStringList to;
    for (const MapiRecipient &recipient : message.Recips) {
        const QString address = bareAddress(recipient);
        if (address.isEmpty())
            continue; // a name the address book did not know: nothing to address
        switch (recipient.RecipClass) {
        case MAPI_CC:
            arguments << QStringLiteral("--cc") << address;
            break;
        case MAPI_BCC:
            arguments << QStringLiteral("--bcc") << address;
            break;
        default:
            // Addresses stand alone at the end, where a leading "-" reads as an option.
            if (address.startsWith(QLatin1Char('-'))) {
                error = MAPI_E_INVALID_RECIPS;
                return {};
            }
            to << address;
        }
    }
    for (const MapiFile &file : message.Files)
        arguments << QStringLiteral("--attach") << QFileInfo(file.PathName).absoluteFilePath();
    return arguments + to;
}

int XdgEmailTransport::SendMail(MapiSession, const MapiMessage &given, unsigned)
{
    // A composer names an attachment after its file: one that is to appear under
    // another name goes as a copy of that name.
    MapiMessage message = given;
    for (MapiFile &file : message.Files) {
        if (!m_folder || file.FileName.isEmpty() ||
            file.FileName == QFileInfo(file.PathName).fileName())
            continue;
        if (!QFileInfo(file.PathName).isFile())
            return MAPI_E_ATTACHMENT_NOT_FOUND;
        try {
            file.PathName = m_folder->CopyAs(file.PathName, file.FileName);
        } catch (const Error &) {
            return MAPI_E_ATTACHMENT_NOT_FOUND;
        }
    }
    int error = SUCCESS_SUCCESS;
    const QStringList arguments = Arguments(message, error);
    if (error != SUCCESS_SUCCESS)
        return error;

    // Its own object: a composer that stays in the foreground keeps xdg-email running
    // past this call, and the process must not be killed when the call returns.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(m_program);
    process->setArguments(arguments); // a list: no shell reads them
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return MAPI_USER_ABORT; // no mail interface on this machine
    }
    // Waiting runs the event loop, so the window keeps painting while a mail program
    // starts; the send button's own handler is still on the stack, nothing more.
    if (!waitWithEvents(process, m_handOverWait)) {
        // The composer has it and is still open; the process goes when it ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return SUCCESS_SUCCESS;
    }
    const int result = process->exitStatus() == QProcess::NormalExit
                           ? resultOfExitCode(process->exitCode())
                           : MAPI_E_FAILURE;
    delete process;
    return result;
}

} // namespace lumenbox
