#include "scriptpattern.h"

#include "fndeleter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <memory>
#include <vector>

namespace lumenbox {

namespace {

// Bounds on one search. The subject is a host's answer, so it can be made to make a
// pattern backtrack: each start position may cost as much as the rest of the answer,
// and PCRE2's own match limit starts again at every position, so it alone does not
// bound a search. kSearchBudget counts the steps of the whole search (one callout
// per pattern item reached, over all start positions); a search that runs out of it,
// or of the limits below, counts as no match. 50 million steps take well under a
// second; a real answer needs a few thousand.
constexpr uint64_t kSearchBudget = 50'000'000;
constexpr uint32_t kMatchLimit = 10'000'000;  // PCRE2's count, per start position
constexpr uint32_t kDepthLimit = 100'000;     // nesting of backtracking points
constexpr uint32_t kHeapLimitKiB = 64 * 1024; // memory for backtracking frames
// A script's pattern is a line or two; anything longer is not one.
constexpr qsizetype kMaxPatternLength = 64 * 1024;

using Code = std::unique_ptr<pcre2_code, FnDeleter<pcre2_code_free>>;
using MatchData = std::unique_ptr<pcre2_match_data, FnDeleter<pcre2_match_data_free>>;
using MatchContext = std::unique_ptr<pcre2_match_context, FnDeleter<pcre2_match_context_free>>;

// "\s" of the dialect, as class members; and the complement of that set over bytes.
const char kSpaceMembers[] = "\\t\\n\\f\\r\\x20";
const char kNonSpaceMembers[] = "\\x00-\\x08\\x0b\\x0e-\\x1f\\x21-\\xff";

struct Modifiers
{
    bool greedy = true;
    bool extended = false;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A "{n}", "{n,}" or "{n,m}" quantifier at i: its end, or -1 when "{" is literal.
qsizetype braceQuantifierEnd(const QByteArray &p, qsizetype i)
{
    qsizetype j = i + 1;
    const qsizetype digits = j;
    while (j < p.size() && isDigit(p[j]))
        ++j;
    if (j == digits)
        return -1;
    if (j < p.size() && p[j] == ',') {
        ++j;
        while (j < p.size() && isDigit(p[j]))
            ++j;
    }
    return j < p.size() && p[j] == '}' ? j + 1 : -1;
}

// Copies the escape sequence at i (a backslash) to out, translating "\s" and "\S";
// returns the position after it.
qsizetype copyEscape(const QByteArray &p, qsizetype i, bool inClass, QByteArray &out)
{
    const qsizetype n = p.size();
    const qsizetype j = i + 1;
    if (j >= n) {
        out += '\\'; // a trailing backslash: PCRE2 refuses the pattern
        return n;
    }
    const char e = p[j];
    auto copyTo = [&](qsizetype stop) {
        out += p.mid(i, stop - i);
        return stop;
    };
    if (e == 's') {
        out += inClass ? QByteArray(kSpaceMembers) : '[' + QByteArray(kSpaceMembers) + ']';
        return j + 1;
    }
    if (e == 'S') {
        out += inClass ? QByteArray(kNonSpaceMembers) : "[^" + QByteArray(kSpaceMembers) + ']';
        return j + 1;
    }
    if (e == 'Q' && !inClass) {
        const qsizetype end = p.indexOf("\\E", j + 1);
        return copyTo(end < 0 ? n : end + 2);
    }
    if (std::strchr("xopPNgk", e) && j + 1 < n && p[j + 1] == '{') {
        const qsizetype end = p.indexOf('}', j + 2);
        return copyTo(end < 0 ? n : end + 1);
    }
    if (e == 'k' && j + 1 < n && (p[j + 1] == '<' || p[j + 1] == '\'')) {
        const qsizetype end = p.indexOf(p[j + 1] == '<' ? '>' : '\'', j + 2);
        return copyTo(end < 0 ? n : end + 1);
    }
    if (e == 'c' && j + 1 < n)
        return copyTo(j + 2);
    return copyTo(j + 1);
}

// Copies the character class at i ("[") to out; returns the position after it.
qsizetype copyClass(const QByteArray &p, qsizetype i, QByteArray &out)
{
    const qsizetype n = p.size();
    out += '[';
    qsizetype j = i + 1;
    if (j < n && p[j] == '^')
        out += p[j++];
    if (j < n && p[j] == ']')
        out += p[j++]; // a "]" first is a member
    while (j < n) {
        if (p[j] == '\\') {
            j = copyEscape(p, j, true, out);
        } else if (p[j] == '[' && j + 1 < n && p[j + 1] == ':') {
            const qsizetype end = p.indexOf(":]", j + 2);
            const qsizetype stop = end < 0 ? j + 1 : end + 2;
            out += p.mid(j, stop - j);
            j = stop;
        } else if (p[j] == ']') {
            out += ']';
            return j + 1;
        } else {
            out += p[j++];
        }
    }
    return n; // unterminated: PCRE2 refuses the pattern
}

// An inline modifier group "(?letters)" or "(?letters:" at i. Fills the PCRE2
// letters (without g and r), the modifiers in force after it and whether it opens a
// group; false when the text at i is some other kind of group.
bool readModifierGroup(const QByteArray &p, qsizetype i, Modifiers current, QByteArray *letters,
                       Modifiers *after, bool *opensGroup, qsizetype *end)
{
    qsizetype j = i + 2;
    bool on = true;
    letters->clear();
    *after = current;
    while (j < p.size() && (isLetter(p[j]) || p[j] == '-')) {
        const char m = p[j];
        if (m == '-') {
            if (!on)
                return false;
            on = false;
            *letters += '-';
        } else if (m == 'g') {
            after->greedy = on;
        } else if (m == 'x') {
            after->extended = on;
            *letters += m;
        } else if (m == 'i' || m == 's' || m == 'm') {
            *letters += m;
        } else if (m != 'r') {
            return false;
        }
        ++j;
    }
    if (j == i + 2 || j >= p.size() || (p[j] != ')' && p[j] != ':'))
        return false;
    if (letters->endsWith('-'))
        letters->chop(1);
    *opensGroup = p[j] == ':';
    *end = j + 1;
    return true;
}

int countStep(pcre2_callout_block *, void *data)
{
    auto *left = static_cast<uint64_t *>(data);
    if (*left == 0)
        return PCRE2_ERROR_CALLOUT;
    --*left;
    return 0;
}

} // namespace

QByteArray translatePattern(const QByteArray &p)
{
    QByteArray out;
    out.reserve(p.size() + 16);
    // The modifiers in force, one entry per open group; the last is the innermost.
    std::vector<Modifiers> groups(1);
    const qsizetype n = p.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = p[i];
        if (groups.back().extended) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                out += p[i++];
                continue;
            }
            if (c == '#') {
                while (i < n && p[i] != '\n')
                    out += p[i++];
                continue;
            }
        }
        if (c == '\\') {
            i = copyEscape(p, i, false, out);
        } else if (c == '[') {
            i = copyClass(p, i, out);
        } else if (c == '(' && i + 1 < n && p[i + 1] == '?') {
            QByteArray letters;
            Modifiers after;
            bool opensGroup = false;
            qsizetype end = 0;
            if (i + 2 < n && p[i + 2] == '#') { // a comment group
                const qsizetype close = p.indexOf(')', i);
                end = close < 0 ? n : close + 1;
                out += p.mid(i, end - i);
                i = end;
            } else if (readModifierGroup(p, i, groups.back(), &letters, &after, &opensGroup,
                                         &end)) {
                if (opensGroup) {
                    groups.push_back(after);
                    out += "(?" + letters + ':';
                } else {
                    groups.back() = after;
                    if (!letters.isEmpty())
                        out += "(?" + letters + ')';
                }
                i = end;
            } else { // (?: (?= (?! (?<= (?<! (?<name> ...: its "?" is no quantifier
                groups.push_back(groups.back());
                out += "(?";
                i += 2;
            }
        } else if (c == '(') {
            groups.push_back(groups.back());
            out += p[i++];
        } else if (c == ')') {
            if (groups.size() > 1)
                groups.pop_back();
            out += p[i++];
        } else if (c == '*' || c == '+' || c == '?' || (c == '{' && braceQuantifierEnd(p, i) > 0)) {
            const qsizetype end = c == '{' ? braceQuantifierEnd(p, i) : i + 1;
            out += p.mid(i, end - i);
            i = end;
            if (i < n && (p[i] == '?' || p[i] == '+'))
                out += p[i++]; // already lazy (or possessive)
            else if (!groups.back().greedy)
                out += '?';
        } else {
            out += p[i++];
        }
    }
    return out;
}

bool MatchScriptPattern(const QString &pattern, const QByteArray &subject, QByteArray *group1,
                        quint64 *steps)
{
    const QByteArray source = pattern.toUtf8();
    if (source.size() > kMaxPatternLength)
        return false;
    const QByteArray translated = translatePattern(source);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.constData()),
                            PCRE2_SIZE(translated.size()),
                            PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY | PCRE2_AUTO_CALLOUT, &errorCode,
                            &errorOffset, nullptr));
    if (!code)
        return false;
    MatchData match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    MatchContext context(pcre2_match_context_create(nullptr));
    if (!match || !context)
        return false;
    uint64_t stepsLeft = kSearchBudget;
    pcre2_set_callout(context.get(), &countStep, &stepsLeft);
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                               PCRE2_SIZE(subject.size()), 0, 0, match.get(), context.get());
    if (steps)
        *steps = kSearchBudget - stepsLeft;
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

} // namespace lumenbox
