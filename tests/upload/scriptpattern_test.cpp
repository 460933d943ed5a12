#include "scriptpattern.h"
#include "uploadservices.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

struct PatternCase
{
    const char *name;
    const char *pattern;
    QByteArray subject;
    bool matches;
    const char *group1; // when it matches
};

class ScriptDialectTest : public ::testing::TestWithParam<PatternCase>
{};

TEST_P(ScriptDialectTest, MatchesAsTheScriptsExpect)
{
    const PatternCase &c = GetParam();
    QByteArray group;
    ASSERT_EQ(MatchScriptPattern(QString::fromUtf8(c.pattern), c.subject, &group), c.matches)
        << c.pattern << " -> " << translatePattern(c.pattern).constData();
    if (c.matches) {
        EXPECT_EQ(group, QByteArray(c.group1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptDialectTest,
    ::testing::Values(
        // "$" is the very end of the answer, also before a final newline.
        PatternCase{"EndAnchorIsTheEnd", "(a)$", "a", true, "a"},
        PatternCase{"EndAnchorNotBeforeFinalNewline", "(a)$", "a\n", false, ""},
        PatternCase{"MultiLineModifierStillWorks", "(?m)(a)$", "a\nb", true, "a"},
        // "\s" is space, tab, LF, CR and form feed; not the vertical tab.
        PatternCase{"SpaceMatchesFormFeed", "x(\\s)y", "x\fy", true, "\f"},
        PatternCase{"SpaceNotVerticalTab", "x\\sy", "x\vy", false, ""},
        PatternCase{"SpaceInClassNotVerticalTab", "x[\\s]y", "x\vy", false, ""},
        PatternCase{"NonSpaceMatchesVerticalTab", "x(\\S)y", "x\vy", true, "\v"},
        PatternCase{"NonSpaceInClassMatchesVerticalTab", "x([\\S])y", "x\vy", true, "\v"},
        PatternCase{"NegatedNonSpaceIsSpace", "x([^\\S])y", "x y", true, " "},
        PatternCase{"NegatedNonSpaceNotVerticalTab", "x[^\\S]y", "x\vy", false, ""},
        PatternCase{"NonSpaceAfterHighBytes", "(\\S+)", "\xc3\xa9t\xc3\xa9 x", true,
                    "\xc3\xa9t\xc3\xa9"},
        // The greediness modifier.
        PatternCase{"GreedyByDefault", "<(.+)>", "<a><b>", true, "a><b"},
        PatternCase{"GreedOffMakesLazy", "(?-g)<(.+)>", "<a><b>", true, "a"},
        PatternCase{"LazyStaysLazyWithGreedOff", "(?-g)<(.+?)>", "<a><b>", true, "a"},
        PatternCase{"GreedOffInAGroupOnly", "(?:(?-g)<.+>)(.+)", "<a><b>", true, "<b>"},
        PatternCase{"GreedOffGroupForm", "(?-g:<(.+)>)", "<a><b>", true, "a"},
        PatternCase{"GreedOnAgain", "(?-g)(?g)<(.+)>", "<a><b>", true, "a><b"},
        PatternCase{"GreedOffWithOtherModifiers", "(?i-g)A(.+)", "abc", true, "b"},
        PatternCase{"GreedOffBraces", "(?-g)(a{2,3})", "aaaa", true, "aa"},
        PatternCase{"GreedOffBracesAtLeast", "(?-g)(a{2,})", "aaaa", true, "aa"},
        PatternCase{"GreedOffQuestionMark", "(?-g)a(b?)", "ab", true, ""},
        PatternCase{"GreedOffHexEscapeBraces", "(?-g)(\\x{41}+)", "AAA", true, "A"},
        PatternCase{"LiteralBraceIsNoQuantifier", "(?-g)(a{x})", "a{x}", true, "a{x}"},
        PatternCase{"GreedOffLookBehind", "(?-g)(?<=x)(y+)", "xyy", true, "y"},
        PatternCase{"GreedOffQuotedText", "(?-g)(\\Q*+\\E.+)", "*+ab", true, "*+a"},
        PatternCase{"GreedOffClassWithBrace", "(?-g)([{]+)", "{{", true, "{"},
        PatternCase{"CyrillicRangeModifierIsHarmless", "(?r)(a)", "a", true, "a"},
        PatternCase{"CommentGroup", "a(?#a (comment)b", "ab", true, ""},
        PatternCase{"ExtendedModeKeepsComments", "(?x) a (b) # c(", "ab", true, "b"},
        PatternCase{"DotSpansLines", "a(.)b", "a\nb", true, "\n"},
        PatternCase{"BadPatternDoesNotMatch", "(?-g)([", "([", false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A hostile answer of many openings and no address: with a pattern that looks past
// each opening for something further on, every start position scans the rest of the
// answer, and the search takes time with the square of the answer's size (minutes
// for a megabyte). The whole search has a budget and ends as no match. (A search
// without that bound runs into the suite's time limit.)
TEST(ScriptPatternBudget, QuadraticSearchEndsAsNoMatch)
{
    QByteArray answer;
    while (answer.size() < 1024 * 1024)
        answer += "\"data\":{\"id\":1,";
    QByteArray group;
    EXPECT_FALSE(MatchScriptPattern(
        QStringLiteral("\"data\"\\s*:\\s*\\{.*?\"url\"\\s*:\\s*\"([^\"]+)\""), answer, &group));
}

// The budget counts the whole search, not each start position: here every start
// position but the last fails after scanning the rest of the answer, so an unbounded
// search would find the match at the end after billions of steps.
TEST(ScriptPatternBudget, CountsEveryStartPosition)
{
    QByteArray answer(300 * 1024, '1');
    answer += "2END2";
    QByteArray group;
    EXPECT_FALSE(MatchScriptPattern(QStringLiteral("(\\d)(?=.*?END\\1)"), answer, &group));
}

// The budget leaves room for any answer a real host gives: a linear search over a
// large answer still finds what stands at its end.
TEST(ScriptPatternBudget, LinearSearchOverALargeAnswerMatches)
{
    QByteArray answer(4 << 20, 'x');
    for (qsizetype i = 0; i < answer.size(); i += 97)
        answer[i] = '"';
    answer += "\"url\":\"http://host/found\"";
    QByteArray group;
    ASSERT_TRUE(MatchScriptPattern(QStringLiteral("\"url\"\\s*:\\s*\"([^\"]+)\""), answer, &group));
    EXPECT_EQ(group, QByteArray("http://host/found"));
}

} // namespace

namespace {

// Every regular expression of the shipped services document, with where it stands.
QList<std::pair<QString, QString>> shippedPatterns()
{
    TUploadServices services = TUploadServices::fromFileOrDocument(
        QStringLiteral(LUMENBOX_SOURCE_DIR) + QStringLiteral("/data/services/services.xml"));
    QList<std::pair<QString, QString>> patterns;
    for (const TServiceItem &item : services.ServicesList()) {
        const XmlNode script = services.GetUploaderScript(item.Url);
        for (const XmlNode &command : script.childElements()) {
            const bool error = command.name().compare(QLatin1String("ErrorParse"),
                                                      Qt::CaseInsensitive) == 0;
            const bool regex = command.name().compare(QLatin1String("ParseKeyword"),
                                                      Qt::CaseInsensitive) == 0
                               && command.attribute(QStringLiteral("type"))
                                      == QLatin1String("RegExpr");
            QString pattern;
            if ((error || regex) && ElementText(command, &pattern))
                patterns.append({item.Url + QLatin1Char(' ') + command.name(), pattern});
        }
    }
    return patterns;
}

} // namespace

// The shipped patterns stay linear on hostile answers: answers full of the keys they
// look for, objects that never close and strings that never end take a number of
// steps that grows with the answer's size, not with its square.
TEST(ShippedPatterns, StayLinearOnHostileAnswers)
{
    const QList<QByteArray> pieces = {
        "\"data\":{\"id\":1,", "\"image\":{\"name\":\"x\",", "\"thumb\":{", "\"error\":{",
        "\"message\":", "\"url\":", "\"success\":", "\"status_code\":", "http://", " \n",
        "\"\\\"", "{\"", "\"url_viewer\":\"http:\\/\\/a\",",
    };
    QList<QByteArray> answers;
    for (const QByteArray &piece : pieces) {
        QByteArray answer;
        while (answer.size() < 256 * 1024)
            answer += piece;
        answers.append(answer);
    }
    QByteArray mixed;
    while (mixed.size() < 256 * 1024) {
        for (const QByteArray &piece : pieces)
            mixed += piece;
    }
    answers.append(mixed);
    answers.append("\"data\":{\"a\":\"" + QByteArray(256 * 1024, 'x'));

    const auto patterns = shippedPatterns();
    ASSERT_GE(patterns.size(), 10);
    for (const auto &[where, pattern] : patterns) {
        for (const QByteArray &answer : answers) {
            QByteArray group;
            quint64 steps = 0;
            MatchScriptPattern(pattern, answer, &group, &steps);
            EXPECT_LT(steps, quint64(answer.size()) * 40)
                << where.toStdString() << " on " << answer.left(40).constData();
        }
    }
}
