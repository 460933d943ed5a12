/*
 * Evaluates an upload script's ParseKeyword and ErrorParse commands against the host's last
 * response. The fromElement factories read each command's attributes and plain-text pattern,
 * throwing Error otherwise. ParseKeyword picks the pattern, or `value` when `test` is absent from
 * the response. It then dispatches on type to JsonPathValue, MatchScriptPattern or a
 * case-insensitive %param% keyword search; no match becomes Failed, or Excused when skipped is
 * "yes". FindErrorText and ApplyErrorPattern pull out the host's own error text to replace a
 * failure message.
 */
#include "responseparsing.h"

#include "error.h"
#include "jsonpath.h"
#include "scriptpattern.h"

namespace lumenbox {

namespace {

const QString kEmptyResponse = QStringLiteral(
    "Upload failed. Perhaps Image Hosting is very busy, please wait 5 min and try again.");

// A failed check always says something, also when the script gives no message.
const QString kCheckFailed = QStringLiteral(
    "Upload failed: the host's answer did not pass the upload script's ParseKeyword check.");

QByteArray asciiLower(QByteArray text)
{
    // Only ASCII letters change, so every byte keeps its position and offsets found in the lowered
    // copies index the original response directly.
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

ParseOutcome notFound(const KeywordCheck &check)
{
    ParseOutcome outcome;
    if (check.skipped == QLatin1String("yes")) {
        outcome.kind = ParseOutcome::Excused;
    } else {
        outcome.kind = ParseOutcome::Failed;
        // A present error attribute wins even when empty; in that case, or when both are empty,
        // the fixed kCheckFailed text is used.
        outcome.message = check.hasError ? check.error : check.param;
        if (outcome.message.isEmpty())
            outcome.message = kCheckFailed;
    }
    return outcome;
}

ParseOutcome captured(const KeywordCheck &check, const QByteArray &value)
{
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Captured;
    outcome.capture = TParsedParam{check.param, QString::fromUtf8(value)};
    return outcome;
}

ParseOutcome keywordMode(const KeywordCheck &check, const QByteArray &pattern,
                         const QByteArray &response)
{
    const QByteArray lowPattern = asciiLower(pattern);
    const QByteArray lowResponse = asciiLower(response);
    static const QByteArray placeholder = QByteArrayLiteral("%param%");
    const qsizetype k = lowPattern.indexOf(placeholder);
    // Without a placeholder the pattern is a plain keyword: its presence passes without a capture,
    // and an empty pattern never passes.
    if (k < 0) {
        if (!lowPattern.isEmpty() && lowResponse.contains(lowPattern))
            return ParseOutcome{};
        return notFound(check);
    }
    const QByteArray prefix = lowPattern.left(k);
    const QByteArray suffix = lowPattern.mid(k + placeholder.size());
    const qsizetype p1 = prefix.isEmpty() ? -1 : lowResponse.indexOf(prefix);
    const bool suffixFound = !suffix.isEmpty() && lowResponse.contains(suffix);
    // The prefix is taken at its first occurrence, while the suffix only needs to occur somewhere
    // in the response.
    if (p1 < 0 || !(suffix.isEmpty() || suffixFound))
        return notFound(check);

    // Example: pattern "url=%param%&", response "URL=Abc&x": prefix at 0, start 4, suffix at 7,
    // capture "Abc", cut from the original so its case is kept. With no suffix, or none after
    // start, everything from start to the end is captured.
    const qsizetype start = p1 + prefix.size();
    const QByteArray rest = response.mid(start);
    const qsizetype end = suffix.isEmpty() ? -1 : lowResponse.indexOf(suffix, start);
    return captured(check, end < 0 ? rest : rest.left(end - start));
}

// The pattern of a ParseKeyword or ErrorParse command: its element text.
QString elementPattern(const XmlNode &element)
{
    QString pattern;
    if (!ElementText(element, &pattern))
        throw Error(QStringLiteral("The %1 command holds other elements or several parts; its "
                                   "pattern must be plain text or one CDATA section.")
                        .arg(element.name()));
    return pattern;
}

} // namespace

KeywordCheck KeywordCheck::fromElement(const XmlNode &element)
{
    KeywordCheck check;
    check.pattern = elementPattern(element);
    check.param = element.attribute(QStringLiteral("param"));
    check.type = element.attribute(QStringLiteral("type"));
    check.test = element.attribute(QStringLiteral("test"));
    check.value = element.attribute(QStringLiteral("value"));
    // hasError tells an empty error attribute from a missing one, which notFound needs to choose
    // the message.
    check.hasError = element.hasAttribute(QStringLiteral("error"));
    check.error = element.attribute(QStringLiteral("error"));
    check.skipped = element.attribute(QStringLiteral("skipped"));
    return check;
}

ParseOutcome ParseKeyword(const KeywordCheck &check, const QByteArray &response)
{
    // With `test` given and not found, `value` is the pattern; when it is missing
    // there is nothing to check for, so the check fails (or is excused).
    const bool alternative = !check.test.isEmpty() && !response.contains(check.test.toUtf8());
    const QString pattern = alternative ? check.value : check.pattern;

    // An empty response is decided before any pattern is tried; unless skipped, it fails with
    // kEmptyResponse rather than the check's own message.
    if (response.isEmpty()) {
        if (check.skipped == QLatin1String("yes"))
            return ParseOutcome{ParseOutcome::Excused, {}, {}};
        return ParseOutcome{ParseOutcome::Failed, {}, kEmptyResponse};
    }
    if (alternative && pattern.isEmpty())
        return notFound(check);
    // JSON values arrive already decoded as text, so they bypass the UTF-8 decoding in captured.
    if (check.type == QLatin1String("Json")) {
        const std::optional<QString> value = JsonPathValue(response, pattern);
        if (!value)
            return notFound(check);
        ParseOutcome outcome;
        outcome.kind = ParseOutcome::Captured;
        outcome.capture = TParsedParam{check.param, *value};
        return outcome;
    }
    if (check.type == QLatin1String("RegExpr")) {
        QByteArray group;
        if (MatchScriptPattern(pattern, response, &group))
            return captured(check, group);
        return notFound(check);
    }
    return keywordMode(check, pattern.toUtf8(), response);
}

ErrorPattern ErrorPattern::fromElement(const XmlNode &element)
{
    ErrorPattern pattern;
    pattern.pattern = elementPattern(element);
    // Any type other than "Json", including none, makes the pattern a regular expression.
    pattern.json = element.attribute(QStringLiteral("type")) == QLatin1String("Json");
    return pattern;
}

QString FindErrorText(const ErrorPattern &pattern, const QByteArray &response)
{
    if (pattern.isEmpty() || response.isEmpty())
        return {};
    QString text;
    if (pattern.json) {
        text = JsonPathValue(response, pattern.pattern).value_or(QString());
    } else {
        QByteArray group;
        if (MatchScriptPattern(pattern.pattern, response, &group))
            text = QString::fromUtf8(group);
    }
    // Text that is only white space counts as nothing found; other text is returned untrimmed.
    return text.trimmed().isEmpty() ? QString() : text;
}

QString ApplyErrorPattern(const QString &message, const ErrorPattern &pattern,
                          const QByteArray &response)
{
    const QString text = FindErrorText(pattern, response);
    return text.isEmpty() ? message : text;
}

} // namespace lumenbox
