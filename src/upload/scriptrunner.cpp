/*
 * Runs an upload script's child nodes as a resumable state machine. next() walks m_step through
 * the commands and returns whenever the caller must act: a status text, a request to send, the
 * end, or a failure. Values pass through evaluate, then substitute, then parameter. After a Send
 * the caller hands the answer to requestSucceeded before calling next() again. ParseKeyword checks
 * that answer, and its captures feed the placeholders of later values.
 */
#include "scriptrunner.h"

#include "error.h"

#include <QCryptographicHash>

namespace lumenbox {

namespace {

// A value whose placeholders keep expanding (a setting that names itself) would
// never finish; past these bounds the run fails instead.
constexpr int kMaxSubstitutions = 10000;
// Counted in UTF-16 units: 1 << 20 is 1,048,576. It is checked once per round, before that round's
// expansion.
constexpr qsizetype kMaxValueLength = 1 << 20;

// Folds only ASCII A–Z, so any other character must match exactly. Each byte of b is compared by
// its Latin-1 value; for example "post" matches "Post" but not "Posts".
bool asciiEqualNoCase(const QString &a, const char *b)
{
    const qsizetype n = qsizetype(strlen(b));
    if (a.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = a[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        char d = b[i];
        if (d >= 'A' && d <= 'Z')
            d = char(d - 'A' + 'a');
        if (c != char16_t(uchar(d)))
            return false;
    }
    return true;
}

bool isCommand(const XmlNode &node, const char *name)
{
    // Comments and text nodes are never commands, whatever their name holds.
    return node.isElement() && asciiEqualNoCase(node.name(), name);
}

// A value that goes into a request line or a header (the address, the Referer) must
// not hold a line break or a NUL: a host's answer could otherwise add header lines
// of its choosing to every later request of the run.
QString headerSafe(const QString &value, const QString &command)
{
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            throw Error(QStringLiteral("The %1 command of the upload script gives a value with "
                                       "a line break, which cannot go into a request; the "
                                       "upload was stopped.")
                            .arg(command));
    }
    return value;
}

} // namespace

// Keeps every child node, including comments and text, which next() passes over.
ScriptRunner::ScriptRunner(const XmlNode &script, ImageFields image, SettingReader settings)
    : m_commands(script.children())
    , m_image(std::move(image))
    , m_settings(std::move(settings))
{}

// The image fields win over settings of the same name. An empty setting counts as unset, so lookup
// falls through to the script's captures.
QString ScriptRunner::parameter(const QString &name) const
{
    if (name == QLatin1String("IMAGE_NAME"))
        return m_image.title;
    if (name == QLatin1String("IMAGE_COMMENTS"))
        return m_image.comments;
    if (name == QLatin1String("IMAGE_TAGS"))
        return m_image.tags;
    if (m_settings) {
        const QString setting = m_settings(name);
        if (!setting.isEmpty())
            return setting;
    }
    return GetParsedParam(name);
}

QString ScriptRunner::GetParsedParam(const QString &name) const
{
    // Searches from the newest, so a later capture with the same name hides earlier ones.
    for (auto it = m_captures.crbegin(); it != m_captures.crend(); ++it) {
        if (it->Name == name)
            return it->Value;
    }
    return {};
}

QString ScriptRunner::substitute(const QString &text) const
{
    QString s = text;
    qsizetype p = s.indexOf(QLatin1Char('%'));
    int rounds = 0;
    // Each search resumes just after the placeholder's start, so an inserted value is scanned
    // again and its own %name% placeholders expand too; that is why the bounds exist.
    while (p >= 0) {
        if (++rounds > kMaxSubstitutions || s.size() > kMaxValueLength)
            throw Error(QStringLiteral("A value of the upload script expands without end; check "
                                       "the service settings for \"%\" signs."));
        const qsizetype q = s.indexOf(QLatin1Char('%'), p + 1);
        const QString name = q < 0 ? QString() : s.mid(p + 1, q - p - 1);
        // A "%%" pair, or a last "%" with no partner, just loses one "%": "a%%b" becomes "a%b" and
        // "50%" becomes "50".
        if (name.isEmpty())
            s.remove(p, 1);
        else
            s.replace(p, q - p + 1, parameter(name));
        p = s.indexOf(QLatin1Char('%'), p + 1);
    }
    return s;
}

QString ScriptRunner::evaluate(const XmlNode &element) const
{
    QString text;
    PlainText(element, &text);
    // The value attribute names a parameter and replaces the element's text. The name itself is
    // not expanded; the looked-up value is.
    if (element.hasAttribute(QStringLiteral("value")))
        text = parameter(element.attribute(QStringLiteral("value")));
    text = substitute(text);
    // Hashes the UTF-8 bytes; toHex gives 32 lowercase hex digits.
    if (asciiEqualNoCase(element.attribute(QStringLiteral("modifiers")), "md5"))
        text = QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    return text;
}

ScriptRunner::Action ScriptRunner::fail(const QString &message, const XmlNode &command)
{
    m_finished = true;
    m_end = Action{Action::Failed, message, {}};
    if (message.trimmed().isEmpty())
        m_end.text = QStringLiteral("Upload failed: the upload script's %1 command failed.")
                         .arg(command ? command.name() : QStringLiteral("last"));
    return m_end;
}

bool ScriptRunner::runPost(const XmlNode &post, UploadRequest *request)
{
    bool anyValue = false;
    for (const XmlNode &child : post.childElements()) {
        if (isCommand(child, "URL")) {
            // m_url persists, so a Post without a URL command reuses the previous address.
            m_url = headerSafe(evaluate(child), child.name());
        } else if (isCommand(child, "Prop")) {
            const QString name = child.attribute(QStringLiteral("Name"));
            const QByteArray value = evaluate(child).toUtf8();
            // An optional field: left out of the request when it has no value.
            if (value.isEmpty() && child.attribute(QStringLiteral("skipped")) == QLatin1String("yes"))
                continue;
            // Empty fields are still sent; they only do not count toward keeping a skipped Post.
            anyValue = anyValue || !value.isEmpty();
            request->formFields.append({name, value});
            // Every field, the first included, starts with '&', and nothing is escaped.
            request->formText += '&' + name.toUtf8() + '=' + value;
        } else if (isCommand(child, "PropFile")) {
            request->fileFields.append(child.attribute(QStringLiteral("Name")));
        }
    }
    request->url = m_url;
    request->referer = m_referer;
    // Returns false only for a Post marked skipped="yes" in which no field had a value; next()
    // then moves on without waiting.
    return !(post.attribute(QStringLiteral("skipped")) == QLatin1String("yes") && !anyValue);
}

ScriptRunner::Action ScriptRunner::next()
{
    if (m_finished)
        return m_end;
    Q_ASSERT(!m_waiting);
    XmlNode command;
    try {
        while (m_step < m_commands.size()) {
            // m_step advances before the command runs, so a returned command is never run again on
            // the next call.
            command = m_commands[m_step++];
            if (isCommand(command, "ErrorParse")) {
                m_errorPattern = ErrorPattern::fromElement(command);
            } else if (isCommand(command, "SetReferer")) {
                m_referer = headerSafe(evaluate(command), command.name());
            } else if (isCommand(command, "SetStatus")) {
                QString text;
                // The Status attribute wins over the element's text; with neither, the command
                // yields nothing.
                if (command.hasAttribute(QStringLiteral("Status")))
                    return Action{Action::Status, command.attribute(QStringLiteral("Status")), {}};
                if (PlainText(command, &text))
                    return Action{Action::Status, text, {}};
            } else if (isCommand(command, "Post")) {
                UploadRequest request;
                if (runPost(command, &request)) {
                    m_waiting = true;
                    return Action{Action::Send, {}, request};
                }
            } else if (isCommand(command, "ParseKeyword")) {
                const ParseOutcome outcome =
                    ParseKeyword(KeywordCheck::fromElement(command), m_lastResponse);
                if (outcome.kind == ParseOutcome::Captured)
                    m_captures.append(outcome.capture);
                else if (outcome.kind == ParseOutcome::Failed)
                    return fail(ApplyErrorPattern(outcome.message, m_errorPattern, m_lastResponse),
                                command);
            }
            // Comments, text and elements that are no command are passed over.
        }
    } catch (const Error &e) {
        // Catches errors from evaluation, headerSafe and substitution bounds; command is the one
        // that was running.
        return fail(e.message(), command);
    }
    m_finished = true;
    m_end = Action{Action::Done, {}, {}};
    return m_end;
}

void ScriptRunner::requestSucceeded(const QByteArray &body)
{
    Q_ASSERT(m_waiting);
    // Clearing the flag lets the next call to next() resume after the Post.
    m_waiting = false;
    m_lastResponse = body;
}

} // namespace lumenbox
