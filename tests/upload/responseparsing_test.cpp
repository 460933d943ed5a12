/*
 * Checks how a ParseKeyword command judges a host's answer in its three modes: keyword text with a
 * %PARAM% placeholder, a regular expression (type exactly "RegExpr") and a JSON path (type
 * "Json"). Each table row builds the command from XML with check() and runs ParseKeyword on the
 * row's answer. It then compares the outcome kind, and after that the captured value or the
 * failure message. The free tests cover ErrorPattern lookups, the rule that a command's content is
 * plain element text, and the step budget that ends a runaway pattern match as no match.
 */
#include "error.h"
#include "responseparsing.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// Parses one command element and builds its check from the root. Every parsed document stays in
// the static vector for the rest of the process, so each check handed back stays usable after this
// call returns.
KeywordCheck check(const char *xml)
{
    static std::vector<XmlDocument> keep; // nodes must outlive the check's source
    keep.push_back(XmlDocument::parse(QByteArray(xml), QStringLiteral("script")));
    return KeywordCheck::fromElement(keep.back().root());
}

// One table row. Its name becomes the test's suffix through the naming lambda, so it must be
// unique and hold only letters, digits and underscores.
struct ParseCase
{
    const char *name;
    const char *command;
    const char *response;
    ParseOutcome::Kind kind;
    const char *text; // captured value, or the failure message
};

class ParseKeywordTest : public ::testing::TestWithParam<ParseCase>
{};

// ASSERT_EQ ends the case when the kind differs, so the capture or the message is read only for
// the kind the row expects. Passed and Excused rows check nothing more. Every Captured row stores
// its value under IMAGE_URL, which the second check relies on.
TEST_P(ParseKeywordTest, ChecksAndCaptures)
{
    const ParseCase &c = GetParam();
    const ParseOutcome outcome = ParseKeyword(check(c.command), QByteArray(c.response));
    ASSERT_EQ(outcome.kind, c.kind);
    if (c.kind == ParseOutcome::Captured) {
        EXPECT_EQ(outcome.capture.Value, QString::fromUtf8(c.text));
        EXPECT_EQ(outcome.capture.Name, QStringLiteral("IMAGE_URL"));
    } else if (c.kind == ParseOutcome::Failed) {
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.text));
    }
}

// Expected when a failing check has an empty error attribute, or has neither error nor param.
// Otherwise a failure without error text reports the param name, as the rows expecting "IMAGE_URL"
// show.
const char kCheckFailed[] =
    "Upload failed: the host's answer did not pass the upload script's ParseKeyword check.";

// The sample answer mixes cases (BODY, HREF, Host/Pic.JPG), puts a newline between <BODY> and <A>,
// and quotes the img source with single quotes. Rows can therefore tell case-insensitive keyword
// matching from case-sensitive expressions and see a dot cross a line.
const char kPage[] = "<html><BODY>\n<A HREF=\"http://Host/Pic.JPG\">view</A>\n"
                     "<img src='http://host/thumb.jpg'></BODY></html>";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKeywordTest,
    ::testing::Values(
        // Keyword mode: the placeholder in any case, matching in any case, value as sent.
        ParseCase{"KeywordCapturesAsThePageHasIt",
                  R"x(<ParseKeyword param="IMAGE_URL">&lt;a href="%Param%"&gt;</ParseKeyword>)x",
                  kPage, ParseOutcome::Captured, "http://Host/Pic.JPG"},
        ParseCase{"KeywordWithEmptySuffixRunsToTheEnd",
                  R"x(<ParseKeyword param="IMAGE_URL">thumb.jpg'&gt;%PARAM%</ParseKeyword>)x", kPage,
                  ParseOutcome::Captured, "</BODY></html>"},
        ParseCase{"PatternStartingWithPlaceholderNeverCaptures",
                  R"x(<ParseKeyword param="IMAGE_URL" error="no address">%PARAM%"&gt;</ParseKeyword>)x",
                  kPage, ParseOutcome::Failed, "no address"},
        ParseCase{"SuffixOnlyBeforePrefixStillPasses",
                  R"x(<ParseKeyword param="IMAGE_URL">src='%PARAM%&lt;html</ParseKeyword>)x", kPage,
                  ParseOutcome::Captured, "http://host/thumb.jpg'></BODY></html>"},
        ParseCase{"SuffixMissingEverywhereFails",
                  R"x(<ParseKeyword param="IMAGE_URL">src='%PARAM%"zzz</ParseKeyword>)x", kPage,
                  ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"PresenceCheckInAnyCase", R"x(<ParseKeyword param="IMAGE_URL">&lt;body&gt;</ParseKeyword>)x",
                  kPage, ParseOutcome::Passed, ""},
        ParseCase{"EmptyPatternIsNotFound", R"x(<ParseKeyword param="IMAGE_URL"/>)x", kPage,
                  ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"LowerCaseTypeIsKeywordMode",
                  R"x(<ParseKeyword param="IMAGE_URL" type="regexpr">HREF="(.*?)"</ParseKeyword>)x",
                  kPage, ParseOutcome::Failed, "IMAGE_URL"},
        // Regular-expression mode.
        ParseCase{"RegexGroupOne",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr">HREF="([^"]+)"</ParseKeyword>)x",
                  kPage, ParseOutcome::Captured, "http://Host/Pic.JPG"},
        ParseCase{"RegexIsCaseSensitive",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" skipped="yes">href="([^"]+)"</ParseKeyword>)x",
                  kPage, ParseOutcome::Excused, ""},
        ParseCase{"RegexWithoutGroupCapturesEmpty",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr">view</ParseKeyword>)x", kPage,
                  ParseOutcome::Captured, ""},
        ParseCase{"RegexDotSpansLines",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr"><![CDATA[<BODY>.(<A)]]></ParseKeyword>)x",
                  kPage, ParseOutcome::Captured, "<A"},
        ParseCase{"RegexAnchorsAtTheEndsOnly",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" error="anchored"><![CDATA[^<A]]></ParseKeyword>)x",
                  kPage, ParseOutcome::Failed, "anchored"},
        ParseCase{"RegexUnsetGroupIsEmpty",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr">(zzz)?view</ParseKeyword>)x", kPage,
                  ParseOutcome::Captured, ""},
        ParseCase{"BadRegexFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" error="bad">([</ParseKeyword>)x",
                  kPage, ParseOutcome::Failed, "bad"},
        ParseCase{"InlineModifierIgnoresCase",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr">(?i)href="([^"]+)"</ParseKeyword>)x",
                  kPage, ParseOutcome::Captured, "http://Host/Pic.JPG"},
        // test / value.
        ParseCase{"TestFoundUsesText",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" test="BODY" value="src='([^']+)">HREF="([^"]+)"</ParseKeyword>)x",
                  kPage, ParseOutcome::Captured, "http://Host/Pic.JPG"},
        ParseCase{"TestMissingUsesValue",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" test="body" value="src='([^']+)">HREF="([^"]+)"</ParseKeyword>)x",
                  kPage, ParseOutcome::Captured, "http://host/thumb.jpg"},
        ParseCase{"TestMissingWithoutValueFails",
                  R"x(<ParseKeyword param="IMAGE_URL" test="nothing">HREF</ParseKeyword>)x", kPage,
                  ParseOutcome::Failed, "IMAGE_URL"},
        // Empty responses.
        ParseCase{"EmptyResponseFails", R"x(<ParseKeyword param="IMAGE_URL" error="x">a</ParseKeyword>)x",
                  "", ParseOutcome::Failed,
                  "Upload failed. Perhaps Image Hosting is very busy, please wait 5 min and try again."},
        ParseCase{"EmptyResponseExcused", R"x(<ParseKeyword param="IMAGE_URL" skipped="yes">a</ParseKeyword>)x",
                  "", ParseOutcome::Excused, ""},
        ParseCase{"SkippedMustBeExactlyYes",
                  R"x(<ParseKeyword param="IMAGE_URL" skipped="Yes">zzz</ParseKeyword>)x", kPage,
                  ParseOutcome::Failed, "IMAGE_URL"},
        // A failure always has a message, also when the script gives none.
        ParseCase{"EmptyErrorAttributeGivesAGenericMessage",
                  R"x(<ParseKeyword param="IMAGE_URL" error="">zzz</ParseKeyword>)x", kPage,
                  ParseOutcome::Failed, kCheckFailed},
        ParseCase{"NoErrorAndNoParamGiveAGenericMessage",
                  R"x(<ParseKeyword type="RegExpr">zzz</ParseKeyword>)x", kPage,
                  ParseOutcome::Failed, kCheckFailed},
        // With test given and not found, a missing value checks for nothing: it fails.
        ParseCase{"RegexTestMissingWithoutValueFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" error="no value" test="nothing">HREF</ParseKeyword>)x",
                  kPage, ParseOutcome::Failed, "no value"},
        ParseCase{"RegexTestMissingWithoutValueExcused",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" test="nothing" skipped="yes">HREF</ParseKeyword>)x",
                  kPage, ParseOutcome::Excused, ""},
        ParseCase{"RegexTestMissingWithEmptyValueFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="RegExpr" test="nothing" value="">HREF</ParseKeyword>)x",
                  kPage, ParseOutcome::Failed, "IMAGE_URL"}),
    [](const auto &info) { return std::string(info.param.name); });

// JSON answers: a path names the value, escapes are decoded.
const char kJson[] =
    R"({"data":{"id":"Ab3","url":"http:\/\/i.example\/Ab3.png","title":"caf\u00e9 \ud83d\ude00",)"
    R"("note":"line\none","size":1700000000123,"ratio":0.5,"ok":true,"gone":null,)"
    R"("images":[{"url":"a"},{"url":"b"}]},"list":[["x","y"]]})";

INSTANTIATE_TEST_SUITE_P(
    Json, ParseKeywordTest,
    ::testing::Values(
        ParseCase{"EscapedSlashesAreDecoded",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.url</ParseKeyword>)x", kJson,
                  ParseOutcome::Captured, "http://i.example/Ab3.png"},
        ParseCase{"UnicodeAndSurrogatePairs",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.title</ParseKeyword>)x",
                  kJson, ParseOutcome::Captured, "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        ParseCase{"LineBreakEscape",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.note</ParseKeyword>)x", kJson,
                  ParseOutcome::Captured, "line\none"},
        ParseCase{"LeadingDollar",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">$.data.id</ParseKeyword>)x", kJson,
                  ParseOutcome::Captured, "Ab3"},
        ParseCase{"ArrayIndexInBrackets",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.images[1].url</ParseKeyword>)x",
                  kJson, ParseOutcome::Captured, "b"},
        ParseCase{"ArrayIndexAfterADot",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.images.0.url</ParseKeyword>)x",
                  kJson, ParseOutcome::Captured, "a"},
        ParseCase{"NestedArrays",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">list[0][1]</ParseKeyword>)x", kJson,
                  ParseOutcome::Captured, "y"},
        ParseCase{"LargeIntegerExactly",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.size</ParseKeyword>)x", kJson,
                  ParseOutcome::Captured, "1700000000123"},
        ParseCase{"Fraction", R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.ratio</ParseKeyword>)x",
                  kJson, ParseOutcome::Captured, "0.5"},
        ParseCase{"Boolean", R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.ok</ParseKeyword>)x",
                  kJson, ParseOutcome::Captured, "true"},
        ParseCase{"TopLevelArray", R"x(<ParseKeyword param="IMAGE_URL" type="Json">[0].u</ParseKeyword>)x",
                  R"([{"u":"x"}])", ParseOutcome::Captured, "x"},
        ParseCase{"MissingMemberFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json" error="no url">data.thumb.url</ParseKeyword>)x",
                  kJson, ParseOutcome::Failed, "no url"},
        ParseCase{"MissingMemberExcused",
                  R"x(<ParseKeyword param="THUMB_URL" type="Json" skipped="yes">data.thumb.url</ParseKeyword>)x",
                  kJson, ParseOutcome::Excused, ""},
        ParseCase{"IndexOutOfRangeFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.images[2].url</ParseKeyword>)x",
                  kJson, ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"NullFails", R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.gone</ParseKeyword>)x",
                  kJson, ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"ObjectFails", R"x(<ParseKeyword param="IMAGE_URL" type="Json">data</ParseKeyword>)x",
                  kJson, ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"MalformedPathFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data..url</ParseKeyword>)x", kJson,
                  ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"NotJsonFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.url</ParseKeyword>)x", kPage,
                  ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"TruncatedJsonFails",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json">data.id</ParseKeyword>)x",
                  R"({"data":{"id":"Ab3")", ParseOutcome::Failed, "IMAGE_URL"},
        ParseCase{"TestMissingUsesValuePath",
                  R"x(<ParseKeyword param="IMAGE_URL" type="Json" test="nothing" value="data.id">data.url</ParseKeyword>)x",
                  kJson, ParseOutcome::Captured, "Ab3"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

// With its second field true, an ErrorPattern is a JSON path. FindErrorText follows it and gives
// an empty string when the member is missing, when the answer is not JSON, or when the text is
// only blanks.
TEST(ErrorPattern, JsonPathFindsTheHostsText)
{
    const QByteArray answer =
        R"({"status_code":400,"error":{"message":"Invalid API v1 key.","code":100}})";
    const ErrorPattern json{QStringLiteral("error.message"), true};
    EXPECT_EQ(FindErrorText(json, answer), QStringLiteral("Invalid API v1 key."));
    // ApplyErrorPattern puts the found text in place of the message passed in.
    EXPECT_EQ(ApplyErrorPattern(QStringLiteral("x"), json, answer),
              QStringLiteral("Invalid API v1 key."));
    EXPECT_EQ(FindErrorText(ErrorPattern{QStringLiteral("error.detail"), true}, answer), QString());
    EXPECT_EQ(FindErrorText(json, "<html>no json</html>"), QString());
    EXPECT_EQ(FindErrorText(json, R"({"error":{"message":"  "}})"), QString());
}

// Content made of a child element, or of text mixed with a CDATA section, makes fromElement throw
// an Error naming the command. A CDATA section alone is accepted in the table above.
TEST(ParseKeyword, ContentMustBeElementText)
{
    for (const char *xml : {"<ParseKeyword><b/></ParseKeyword>",
                            "<ParseKeyword>a<![CDATA[b]]></ParseKeyword>"}) {
        const XmlDocument doc = XmlDocument::parse(QByteArray(xml), QStringLiteral("s"));
        try {
            KeywordCheck::fromElement(doc.root());
            // Reached only when no exception was thrown.
            ADD_FAILURE() << xml;
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("ParseKeyword"))) << e.what();
        }
    }
}

// With its second field false, an ErrorPattern is a regular expression whose group 1 replaces the
// message. The lambda fixes that flag, so each check varies only the message and the pattern.
TEST(ErrorPattern, ReplacesTheMessageOnlyWhenItMatches)
{
    const QByteArray page = "<div class=\"err\">File is too big.</div>";
    auto apply = [](const QString &message, const QString &pattern, const QByteArray &page) {
        return ApplyErrorPattern(message, ErrorPattern{pattern, false}, page);
    };
    EXPECT_EQ(apply(QStringLiteral("x"), QStringLiteral("class=\"err\">(.*?)<"), page),
              QStringLiteral("File is too big."));
    EXPECT_EQ(apply(QStringLiteral("x"), QStringLiteral("class=\"none\">(.*?)<"), page),
              QStringLiteral("x"));
    // A match whose group 1 is missing, unset or blank keeps the message.
    EXPECT_EQ(apply(QStringLiteral("x"), QStringLiteral("err"), page),
              QStringLiteral("x"));
    EXPECT_EQ(apply(QStringLiteral("x"), QStringLiteral("(zzz)?err"), page),
              QStringLiteral("x"));
    // Group 1 here matches nothing between err" and >, so the group is empty and "x" is kept.
    EXPECT_EQ(apply(QStringLiteral("x"), QStringLiteral("err\"(\\s*)>"), page),
              QStringLiteral("x"));
    // An invalid pattern and a null pattern both leave the message as it was.
    EXPECT_EQ(apply(QStringLiteral("x"), QStringLiteral("(["), page), QStringLiteral("x"));
    EXPECT_EQ(apply(QStringLiteral("x"), QString(), page), QStringLiteral("x"));
}

// Nested quantifiers over forty a's force a search that grows exponentially before it fails.
// MatchScriptPattern gives up within its budget and reports no match instead of running on.
TEST(ScriptPattern, CatastrophicBacktrackingEndsAsNoMatch)
{
    QByteArray group;
    // The trailing "!" keeps $ from matching, so every split of the a's between the inner and
    // outer loops gets tried.
    const QByteArray subject = QByteArray(40, 'a') + "!";
    EXPECT_FALSE(MatchScriptPattern(QStringLiteral("^(a+)+$"), subject, &group));
}
