/*
 * Drives a ScriptRunner through Uploader scripts and checks the actions it hands back. In the
 * caller loop, next() returns an Action. On Send the test plays the host, passing an answer to
 * requestSucceeded before calling next() again; Status, Done and Failed need no reply. Values
 * expand %name% placeholders from the settings lookup, the image's title and tags, and the
 * captures of earlier ParseKeyword commands. The tests pin down expansion, request building,
 * skipped commands and how failures are worded.
 */
#include "scriptrunner.h"
#include "testenv.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// A script with its document, settings and a runner over them.
class Script
{
public:
    // m_doc and m_settings are declared before runner, so they are built first. The runner
    // receives the parsed root and a lookup that reads m_settings through this, so both must live
    // as long as the runner. QMap::value gives an empty string for a name with no setting.
    explicit Script(const char *uploader, QMap<QString, QString> settings = {})
        : m_doc(XmlDocument::parse(QByteArray(uploader), QStringLiteral("script")))
        , m_settings(std::move(settings))
        , runner(m_doc.root(), {QStringLiteral("My title"), QStringLiteral("Line 1\nLine 2"),
                                QStringLiteral("sea, sun")},
                 [this](const QString &name) { return m_settings.value(name); })
    {}

private:
    // Must stay declared above runner, because members are built in declaration order.
    XmlDocument m_doc;
    QMap<QString, QString> m_settings;

public:
    ScriptRunner runner;
};

// Evaluates one element against an empty script, so only the settings and the fixed image details
// feed the placeholders. The element's document is destroyed on return, after the result has been
// taken as a QString.
QString eval(const char *element, QMap<QString, QString> settings = {})
{
    Script s("<Uploader/>", std::move(settings));
    const XmlDocument doc = XmlDocument::parse(QByteArray(element), QStringLiteral("e"));
    return s.runner.evaluate(doc.root());
}

} // namespace

// Each % starts a name that runs to the next %. %% gives a %, an unknown name gives nothing, and a
// % with no closing partner is dropped. In "5% off %user%", " off " is the unknown name and the
// last % has no partner, which leaves "5user". Inserted values are scanned again except for their
// first character: pct gives abobb, while lead's leading % stays as text. A value attribute names
// a setting and ignores the text. MD5 is applied in either letter case, and other modifiers change
// nothing.
TEST(ScriptValues, PlaceholdersFollowTheRescanRule)
{
    const QMap<QString, QString> settings{{QStringLiteral("user"), QStringLiteral("bob")},
                                          {QStringLiteral("pct"), QStringLiteral("a%user%b")},
                                          {QStringLiteral("lead"), QStringLiteral("%user%")}};
    const std::pair<const char *, const char *> cases[] = {
        {"<Prop>login=%user%</Prop>", "login=bob"},
        {"<Prop>login=%nobody%</Prop>", "login="},
        {"<Prop>50%%</Prop>", "50%"},
        {"<Prop>50%</Prop>", "50"},
        {"<Prop>5% off %user%</Prop>", "5user"},
        {"<Prop>%IMAGE_NAME%|%IMAGE_TAGS%</Prop>", "My title|sea, sun"},
        {"<Prop>[%pct%]</Prop>", "[abobb]"},
        // The first character of an inserted value is not scanned again.
        {"<Prop>[%lead%]</Prop>", "[%user]"},
        {"<Prop value=\"user\">ignored %x%</Prop>", "bob"},
        {"<Prop value=\"pct\"/>", "abobb"},
        {"<Prop><![CDATA[cdata is no plain text]]></Prop>", ""},
        {"<Prop/>", ""},
        {"<Prop modifiers=\"MD5\">abc</Prop>", "900150983cd24fb0d6963f7d28e17f72"},
        {"<Prop modifiers=\"md5\"/>", "d41d8cd98f00b204e9800998ecf8427e"},
        {"<Prop modifiers=\"sha1\">abc</Prop>", "abc"},
    };
    for (const auto &[element, expected] : cases)
        EXPECT_EQ(eval(element, settings), QString::fromUtf8(expected)) << element;
}

// The script declares user, then key twice, and one answer feeds all three captures. parameter()
// prefers a non-empty setting, so user stays bob, while the empty key setting yields to the last
// capture, two. GetParsedParam reads only captures, and captures() keeps every capture, duplicates
// included.
TEST(ScriptValues, SettingsComeBeforeCapturesAndEmptySettingsDoNot)
{
    Script s(R"(<Uploader><Post><URL>h</URL></Post>
        <ParseKeyword param="user" type="RegExpr">u=(\w+)</ParseKeyword>
        <ParseKeyword param="key" type="RegExpr">k=(\w+)</ParseKeyword>
        <ParseKeyword param="key" type="RegExpr">k2=(\w+)</ParseKeyword></Uploader>)",
             {{QStringLiteral("user"), QStringLiteral("bob")}, {QStringLiteral("key"), QString()}});
    ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send);
    s.runner.requestSucceeded("u=carol k=one k2=two");
    EXPECT_EQ(s.runner.next().kind, ScriptRunner::Action::Done);
    EXPECT_EQ(s.runner.parameter(QStringLiteral("user")), QStringLiteral("bob"));
    EXPECT_EQ(s.runner.parameter(QStringLiteral("key")), QStringLiteral("two"));
    EXPECT_EQ(s.runner.GetParsedParam(QStringLiteral("user")), QStringLiteral("carol"));
    EXPECT_EQ(s.runner.captures().size(), 3);
}

// loop expands to x%loop%, which holds itself again. The runner stops with a failure saying so
// rather than building an ever longer address.
TEST(ScriptValues, SelfReferencingValueFailsInsteadOfGrowingForever)
{
    Script s("<Uploader><Post><URL>http://h/?%loop%</URL></Post></Uploader>",
             {{QStringLiteral("loop"), QStringLiteral("x%loop%")}});
    const ScriptRunner::Action action = s.runner.next();
    EXPECT_EQ(action.kind, ScriptRunner::Action::Failed);
    EXPECT_TRUE(action.text.contains(QStringLiteral("expands without end")));
}

// Command names match in any case, but attribute names do not: the lower-case status is ignored.
// That element, the comment, the unknown element and the CDATA-only one give no status. A Status
// attribute wins over the text and is shown without expansion.
TEST(ScriptRunner, CommandsIgnoreCaseAttributesDoNot)
{
    Script s(R"(<Uploader>
        <SETSTATUS Status="one"/><setstatus>two</setstatus>
        <!-- a comment --><SetStatus status="unseen"/><Unknown/>
        <SetStatus><![CDATA[cdata is no plain text]]></SetStatus>
        <SetStatus Status="%user% stays as written">ignored</SetStatus></Uploader>)");
    QStringList statuses;
    for (ScriptRunner::Action a = s.runner.next(); a.kind == ScriptRunner::Action::Status;
         a = s.runner.next())
        statuses << a.text;
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("one"), QStringLiteral("two"),
                                     QStringLiteral("%user% stays as written")}));
    EXPECT_EQ(s.runner.next().kind, ScriptRunner::Action::Done);
}

// Walks four sends. The first gathers PropFile names in order and writes each Prop as
// "&name=value" without encoding, a nameless one as "&=noname", wherever URL stands among them;
// the referer is expanded. A Post without URL reuses the previous one, and a Post without fields
// has empty form text. Of the skipped posts, those whose only field is a file or an unset value
// send nothing, and the one with a set value goes out.
TEST(ScriptRunner, PostsFormRequestsInDocumentOrder)
{
    Script s(R"(<Uploader>
        <SetReferer>http://ref/%user%</SetReferer>
        <Post><PropFile Name="file1"/><URL>host/up</URL><Prop Name="a">1</Prop>
              <PropFile Name="file2"/><Prop Name="b">x y&amp;z</Prop><Prop>noname</Prop></Post>
        <Post><Prop Name="c" value="user"/></Post>
        <post><url>http://other/</url></post>
        <Post skipped="yes"><PropFile Name="f"/></Post>
        <Post skipped="yes"><Prop Name="e" value="nothing"/></Post>
        <Post skipped="yes"><Prop Name="e" value="user"/></Post>
        </Uploader>)",
             {{QStringLiteral("user"), QStringLiteral("bob")}});
    ScriptRunner::Action a = s.runner.next();
    ASSERT_EQ(a.kind, ScriptRunner::Action::Send);
    EXPECT_EQ(a.request.url, QStringLiteral("host/up"));
    EXPECT_EQ(a.request.referer, QStringLiteral("http://ref/bob"));
    EXPECT_EQ(a.request.fileFields, (QStringList{QStringLiteral("file1"), QStringLiteral("file2")}));
    EXPECT_EQ(a.request.formText, QByteArray("&a=1&b=x y&z&=noname"));
    ASSERT_EQ(a.request.formFields.size(), 3);
    EXPECT_EQ(a.request.formFields[1].second, QByteArray("x y&z"));

    s.runner.requestSucceeded("first");
    a = s.runner.next();
    ASSERT_EQ(a.kind, ScriptRunner::Action::Send);
    EXPECT_EQ(a.request.url, QStringLiteral("host/up")); // the previous URL
    EXPECT_EQ(a.request.formText, QByteArray("&c=bob"));
    EXPECT_TRUE(a.request.fileFields.isEmpty());

    s.runner.requestSucceeded("second");
    a = s.runner.next();
    ASSERT_EQ(a.kind, ScriptRunner::Action::Send);
    EXPECT_EQ(a.request.url, QStringLiteral("http://other/"));
    EXPECT_TRUE(a.request.formText.isEmpty()); // a GET

    // The two skipped posts send nothing; the last one has a value and is sent.
    s.runner.requestSucceeded("third");
    a = s.runner.next();
    ASSERT_EQ(a.kind, ScriptRunner::Action::Send);
    EXPECT_EQ(a.request.formText, QByteArray("&e=bob"));
    s.runner.requestSucceeded("fourth");
    EXPECT_EQ(s.runner.next().kind, ScriptRunner::Action::Done);
    // lastResponse is the fourth answer, the one to the last post sent.
    EXPECT_EQ(s.runner.lastResponse(), QByteArray("fourth"));
}

// A skipped Post that sends nothing leaves the first answer as the one the following ParseKeyword
// reads.
TEST(ScriptRunner, SkippedPostKeepsTheLastResponse)
{
    Script s(R"(<Uploader><Post><URL>h</URL></Post><Post skipped="yes"><Prop Name="a"/></Post>
        <ParseKeyword param="IMAGE_URL" type="RegExpr">url=(\S+)</ParseKeyword></Uploader>)");
    ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send);
    s.runner.requestSucceeded("url=http://h/1.png");
    EXPECT_EQ(s.runner.next().kind, ScriptRunner::Action::Done);
    EXPECT_EQ(s.runner.GetParsedParam(QStringLiteral("IMAGE_URL")), QStringLiteral("http://h/1.png"));
}

// The ErrorParse pattern is set before any request and applied once the check fails, so its group
// 1 replaces "No address.". After a failure the run stays ended, and the SetStatus after it is
// never reached.
TEST(ScriptRunner, FailureStopsTheRunWithTheErrorPatternApplied)
{
    Script s(R"(<Uploader><ErrorParse><![CDATA[<p class="e">(.*?)</p>]]></ErrorParse>
        <Post><URL>h</URL></Post>
        <ParseKeyword param="IMAGE_URL" error="No address.">href="%PARAM%"</ParseKeyword>
        <SetStatus Status="never"/></Uploader>)");
    ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send);
    s.runner.requestSucceeded("<p class=\"e\">Daily limit reached</p>");
    ScriptRunner::Action a = s.runner.next();
    EXPECT_EQ(a.kind, ScriptRunner::Action::Failed);
    EXPECT_EQ(a.text, QStringLiteral("Daily limit reached"));
    EXPECT_EQ(s.runner.next().kind, ScriptRunner::Action::Failed); // stays ended
}

// A child element in ParseKeyword, or a comment inside ErrorParse, is not reported when the Script
// is built. Instead it makes the first next() fail with a message naming the command.
TEST(ScriptRunner, MalformedCommandsNameThemselves)
{
    for (const char *script : {"<Uploader><ParseKeyword param='x'><b/></ParseKeyword></Uploader>",
                               "<Uploader><ErrorParse>a<!--c-->b</ErrorParse></Uploader>"}) {
        Script s(script);
        const ScriptRunner::Action a = s.runner.next();
        EXPECT_EQ(a.kind, ScriptRunner::Action::Failed) << script;
        EXPECT_TRUE(a.text.contains(QStringLiteral("ParseKeyword"))
                    || a.text.contains(QStringLiteral("ErrorParse")))
            << a.text.toStdString();
    }
}

// With no ParseKeyword the run ends as Done, and IMAGE_URL reads as an empty string.
TEST(ScriptRunner, ScriptWithoutChecksSucceedsWithEmptyAddresses)
{
    Script s("<Uploader><Post><URL>h</URL><PropFile Name='f'/></Post></Uploader>");
    ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send);
    s.runner.requestSucceeded("whatever");
    EXPECT_EQ(s.runner.next().kind, ScriptRunner::Action::Done);
    EXPECT_EQ(s.runner.GetParsedParam(QStringLiteral("IMAGE_URL")), QString());
}

// Whatever the script and the answer, a failed run says something: an empty message
// from the script, or an error pattern whose group 1 is empty, keeps or falls back to
// a text that names the failed command.
TEST(ScriptRunner, FailureMessageIsNeverEmpty)
{
    // The scripts cover a ParseKeyword with no param or error, an empty param and error, an
    // ErrorParse whose group 1 matches empty, one without a group 1, and one whose group 1 stays
    // unset. Each run must still fail with text naming ParseKeyword.
    const char *scripts[] = {
        R"(<Uploader><Post><URL>h</URL></Post><ParseKeyword>zzz</ParseKeyword></Uploader>)",
        R"(<Uploader><Post><URL>h</URL></Post><ParseKeyword param="" error="">zzz</ParseKeyword></Uploader>)",
        R"(<Uploader><ErrorParse>(x*)</ErrorParse><Post><URL>h</URL></Post><ParseKeyword error="">zzz</ParseKeyword></Uploader>)",
        R"(<Uploader><ErrorParse>answer</ErrorParse><Post><URL>h</URL></Post><ParseKeyword type="RegExpr">zzz</ParseKeyword></Uploader>)",
        R"(<Uploader><ErrorParse>(zzz)?answer</ErrorParse><Post><URL>h</URL></Post><ParseKeyword type="RegExpr">zzz</ParseKeyword></Uploader>)",
    };
    for (const char *script : scripts) {
        Script s(script);
        ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send) << script;
        s.runner.requestSucceeded("an answer");
        const ScriptRunner::Action a = s.runner.next();
        EXPECT_EQ(a.kind, ScriptRunner::Action::Failed) << script;
        EXPECT_TRUE(a.text.contains(QStringLiteral("ParseKeyword"))) << a.text.toStdString();
    }
}

// A captured value with a line break cannot go into the request line or a header: a
// host's answer could otherwise add header lines to every later request of the run.
TEST(ScriptRunner, LineBreaksInAddressesAndReferersStopTheRun)
{
    // Each case puts the captured REF into either a SetReferer or a URL, through a %REF%
    // placeholder or a value attribute. The second member is the command the failure must mention.
    const std::pair<const char *, const char *> cases[] = {
        {R"(<SetReferer>http://h/%REF%</SetReferer><Post><URL>h</URL></Post>)", "SetReferer"},
        {R"(<SetReferer value="REF"/><Post><URL>h</URL></Post>)", "SetReferer"},
        {R"(<Post><URL>http://h/?a=%REF%</URL></Post>)", "URL"},
        {R"(<Post><URL value="REF"/></Post>)", "URL"},
    };
    for (const QByteArray &value : {QByteArray("x\r\nX-Evil: 1"), QByteArray("x\nX-Evil: 1"),
                                   QByteArray("x\rX-Evil: 1")}) {
        for (const auto &[commands, name] : cases) {
            // ref=(.*)$ captures everything after ref=, line breaks included, because the dot
            // crosses lines and $ is the very end of the answer.
            const QByteArray script =
                "<Uploader><Post><URL>h</URL></Post>"
                "<ParseKeyword param=\"REF\" type=\"RegExpr\">ref=(.*)$</ParseKeyword>"
                + QByteArray(commands) + "</Uploader>";
            Script s(script.constData());
            ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send);
            s.runner.requestSucceeded("ref=" + value);
            const ScriptRunner::Action a = s.runner.next();
            EXPECT_EQ(a.kind, ScriptRunner::Action::Failed) << commands;
            EXPECT_TRUE(a.text.contains(QLatin1String(name))) << a.text.toStdString();
        }
    }
}

// An optional field (Prop with skipped="yes") is left out of the request when it has no
// value, and sent as usual when it has one.
TEST(ScriptRunner, OptionalFieldsWithoutValueAreLeftOut)
{
    // exp is optional and takes its value from the setting exp, while empty is a plain Prop with
    // no value and is always sent as "&empty=". The loop runs once with exp unset and once with
    // 3600.
    const char *script = R"(<Uploader><Post><URL>h</URL><PropFile Name="f"/>
        <Prop Name="a">1</Prop><Prop Name="exp" value="exp" skipped="yes"/>
        <Prop Name="empty"/></Post></Uploader>)";
    for (const QString &exp : {QString(), QStringLiteral("3600")}) {
        Script s(script, {{QStringLiteral("exp"), exp}});
        const ScriptRunner::Action a = s.runner.next();
        ASSERT_EQ(a.kind, ScriptRunner::Action::Send);
        QStringList names;
        for (const auto &[name, value] : a.request.formFields)
            names.append(name);
        if (exp.isEmpty()) {
            EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("empty")}));
            EXPECT_EQ(a.request.formText, QByteArray("&a=1&empty="));
        } else {
            EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("exp"),
                                          QStringLiteral("empty")}));
            EXPECT_EQ(a.request.formText, QByteArray("&a=1&exp=3600&empty="));
        }
    }
}

// With type Json the ErrorParse content is a path, and the host's error.message replaces the
// check's own "No address.".
TEST(ScriptRunner, JsonErrorPatternGivesTheHostsText)
{
    Script s(R"(<Uploader><ErrorParse type="Json">error.message</ErrorParse>
        <Post><URL>h</URL></Post>
        <ParseKeyword param="IMAGE_URL" type="Json" error="No address.">data.url</ParseKeyword>
        </Uploader>)");
    ASSERT_EQ(s.runner.next().kind, ScriptRunner::Action::Send);
    s.runner.requestSucceeded(R"({"error":{"message":"Rate limit reached."}})");
    const ScriptRunner::Action a = s.runner.next();
    EXPECT_EQ(a.kind, ScriptRunner::Action::Failed);
    EXPECT_EQ(a.text, QStringLiteral("Rate limit reached."));
}
