#include "responseparsing.h"

#include "error.h"
#include "fndeleter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace lumenbox {

namespace {

const QString kEmptyResponse = QStringLiteral(
    "Upload failed. Perhaps Image Hosting is very busy, please wait 5 min and try again.");

// Bounds on the work one match may do, so a pathological pattern or page cannot hang
// a run; exceeding them counts as no match.
constexpr uint32_t kMatchLimit = 20'000'000;
constexpr uint32_t kDepthLimit = 100'000;

using Code = std::unique_ptr<pcre2_code, FnDeleter<pcre2_code_free>>;
using MatchData = std::unique_ptr<pcre2_match_data, FnDeleter<pcre2_match_data_free>>;
using MatchContext = std::unique_ptr<pcre2_match_context, FnDeleter<pcre2_match_context_free>>;

QByteArray asciiLower(QByteArray text)
{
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
        outcome.message = check.hasError ? check.error : check.param;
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
    if (k < 0) {
        if (!lowPattern.isEmpty() && lowResponse.contains(lowPattern))
            return ParseOutcome{};
        return notFound(check);
    }
    const QByteArray prefix = lowPattern.left(k);
    const QByteArray suffix = lowPattern.mid(k + placeholder.size());
    const qsizetype p1 = prefix.isEmpty() ? -1 : lowResponse.indexOf(prefix);
    const bool suffixFound = !suffix.isEmpty() && lowResponse.contains(suffix);
    if (p1 < 0 || !(suffix.isEmpty() || suffixFound))
        return notFound(check);

    const qsizetype start = p1 + prefix.size();
    const QByteArray rest = response.mid(start);
    const qsizetype end = suffix.isEmpty() ? -1 : lowResponse.indexOf(suffix, start);
    return captured(check, end < 0 ? rest : rest.left(end - start));
}

} // namespace

KeywordCheck KeywordCheck::fromElement(const XmlNode &element)
{
    KeywordCheck check;
    if (!ElementText(element, &check.pattern))
        throw Error(QStringLiteral("The %1 command holds other elements or several parts; its "
                                   "pattern must be plain text or one CDATA section.")
                        .arg(element.name()));
    check.param = element.attribute(QStringLiteral("param"));
    check.type = element.attribute(QStringLiteral("type"));
    check.test = element.attribute(QStringLiteral("test"));
    check.value = element.attribute(QStringLiteral("value"));
    check.hasError = element.hasAttribute(QStringLiteral("error"));
    check.error = element.attribute(QStringLiteral("error"));
    check.skipped = element.attribute(QStringLiteral("skipped"));
    return check;
}

bool MatchScriptPattern(const QString &pattern, const QByteArray &subject, QByteArray *group1)
{
    const QByteArray bytes = pattern.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bytes.constData()), PCRE2_SIZE(bytes.size()),
                            PCRE2_DOTALL, &errorCode, &errorOffset, nullptr));
    if (!code)
        return false;
    MatchData match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    MatchContext context(pcre2_match_context_create(nullptr));
    if (!match || !context)
        return false;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                               PCRE2_SIZE(subject.size()), 0, 0, match.get(), context.get());
    if (rc < 0)
        return false;
    group1->clear();
    if (pcre2_get_ovector_count(match.get()) > 1) {
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(match.get());
        if (rc > 1 && ovector[2] != PCRE2_UNSET && ovector[3] >= ovector[2])
            *group1 = subject.mid(qsizetype(ovector[2]), qsizetype(ovector[3] - ovector[2]));
    }
    return true;
}

ParseOutcome ParseKeyword(const KeywordCheck &check, const QByteArray &response)
{
    QString pattern = check.pattern;
    if (!check.test.isEmpty() && !response.contains(check.test.toUtf8()))
        pattern = check.value;

    if (response.isEmpty()) {
        if (check.skipped == QLatin1String("yes"))
            return ParseOutcome{ParseOutcome::Excused, {}, {}};
        return ParseOutcome{ParseOutcome::Failed, {}, kEmptyResponse};
    }
    if (check.type == QLatin1String("RegExpr")) {
        QByteArray group;
        if (MatchScriptPattern(pattern, response, &group))
            return captured(check, group);
        return notFound(check);
    }
    return keywordMode(check, pattern.toUtf8(), response);
}

QString ApplyErrorPattern(const QString &message, const QString &errorPattern,
                          const QByteArray &response)
{
    if (errorPattern.isEmpty())
        return message;
    QByteArray group;
    if (MatchScriptPattern(errorPattern, response, &group))
        return QString::fromUtf8(group);
    return message;
}

} // namespace lumenbox
