#pragma once

#include "responseparsing.h"
#include "xmldocument.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumenbox {

// One request an upload script asks for. How it goes on the wire: multipart when it
// has file fields (file fields first), else a POST of `formText` when that is not
// empty, else a GET.
struct UploadRequest
{
    QString url;
    QString referer; // empty: none
    QByteArray formText; // "&name=value..." exactly as formed, nothing escaped
    QList<QPair<QString, QByteArray>> formFields;
    QStringList fileFields;
};

// Runs the commands of an upload script as a plain state machine: commands in,
// requests, status texts and the outcome out. It does no I/O of its own.
class ScriptRunner
{
public:
    struct ImageFields
    {
        QString title;
        QString comments;
        QString tags;
    };
    // A service setting by name; empty when unset.
    using SettingReader = std::function<QString(const QString &name)>;

    struct Action
    {
        enum Kind { Status, Send, Done, Failed };
        Kind kind = Done;
        QString text; // Status: the status text; Failed: the message
        UploadRequest request;
    };

    ScriptRunner(const XmlNode &script, ImageFields image, SettingReader settings);

    // Runs commands until something is for the caller: a status text, a request to
    // send (then call requestSucceeded with its body, or stop on a transfer failure),
    // the end of the script, or a failure. After Done or Failed it keeps returning it.
    Action next();
    void requestSucceeded(const QByteArray &body);

    QString GetParsedParam(const QString &name) const;
    const QList<TParsedParam> &captures() const { return m_captures; }
    const QByteArray &lastResponse() const { return m_lastResponse; }
    // What the last ErrorParse set; empty before any.
    const ErrorPattern &errorPattern() const { return m_errorPattern; }

    // The parts of value evaluation, for the script commands and their tests.
    QString parameter(const QString &name) const;
    QString substitute(const QString &text) const;
    QString evaluate(const XmlNode &element) const;

private:
    // Ends the run; a message that says nothing becomes one naming the command.
    Action fail(const QString &message, const XmlNode &command);
    bool runPost(const XmlNode &post, UploadRequest *request);

    QList<XmlNode> m_commands;
    ImageFields m_image;
    SettingReader m_settings;
    qsizetype m_step = 0;
    bool m_waiting = false;
    bool m_finished = false;
    Action m_end;
    QString m_referer;
    QString m_url;
    ErrorPattern m_errorPattern;
    QByteArray m_lastResponse;
    QList<TParsedParam> m_captures;
};

} // namespace lumenbox
