/*
 * Tests two settings page helpers. ExpandPageDirectives replaces <!--#...--> directives using a
 * lookup of stored values and a version string. SettingsPageDefaults reads the values a form shows
 * when nothing is stored. The directive checks go through expand() with a map standing in for the
 * store, and the defaults are a parameterized table of small forms, each with the name-to-value
 * map it must yield.
 */
#include "settingspage.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// A name missing from the map gives an empty string, which is how an unset value reaches the
// directives. The version is fixed so the VERSION output can be compared exactly.
QString expand(const char *page, const QMap<QString, QString> &stored = {})
{
    return ExpandPageDirectives(
        QString::fromUtf8(page), [&stored](const QString &name) { return stored.value(name); },
        QStringLiteral("1.2.3.4"));
}

} // namespace

TEST(PageDirectives, ValueIfAndVersion)
{
    const QMap<QString, QString> alice{{QStringLiteral("user"), QStringLiteral("alice")},
                                       {QStringLiteral("agree"), QStringLiteral("1")}};
    const QMap<QString, QString> empty{{QStringLiteral("user"), QString()}};
    // Value uses the stored text when it is non-empty and falls back to its value attribute
    // otherwise; the map with an empty user shows the fallback.
    const char *value = R"(<input value="<!--#Value name="user" value="guest"-->">)";
    EXPECT_EQ(expand(value, alice), QStringLiteral("<input value=\"alice\">"));
    EXPECT_EQ(expand(value), QStringLiteral("<input value=\"guest\">"));
    EXPECT_EQ(expand(value, empty), QStringLiteral("<input value=\"guest\">"));
    // If emits its text only when the stored value equals its test attribute; with nothing stored
    // the text is left out.
    const char *check = R"(<input type=checkbox <!--#If value="agree" test="1" text="checked"-->>)";
    EXPECT_EQ(expand(check, alice), QStringLiteral("<input type=checkbox checked>"));
    EXPECT_EQ(expand(check), QStringLiteral("<input type=checkbox >"));
    // Without a test, If gives its text exactly when nothing is stored.
    EXPECT_EQ(expand(R"(<!--#if value="user" text="x"-->)"), QStringLiteral("x"));
    EXPECT_EQ(expand(R"(<!--#if value="user" text="x"-->)", alice), QString());
    // Directive names match regardless of case, VERSION becomes the given version, and an unknown
    // directive such as Other expands to nothing.
    EXPECT_EQ(expand("v<!--#VERSION-->;<!--#Other a=\"b\"-->."), QStringLiteral("v1.2.3.4;."));
    // Ordinary comments stay; an unterminated directive is left as it is.
    EXPECT_EQ(expand("<!-- note --><!--#Value name=\"user\""),
              QStringLiteral("<!-- note --><!--#Value name=\"user\""));
}

// One form and the map of control name to default value it must produce.
struct DefaultsCase
{
    const char *name;
    const char *page;
    QMap<QString, QString> expected;
};

class PageDefaultsTest : public ::testing::TestWithParam<DefaultsCase>
{};

TEST_P(PageDefaultsTest, ShowsWhatTheFormShowsWhenNothingIsStored)
{
    EXPECT_EQ(SettingsPageDefaults(QString::fromUtf8(GetParam().page)), GetParam().expected);
}

// Each case stresses one rule. Text fields take their expanded Value default, a field without a
// value gives an empty string, and submit buttons are left out. An unchecked box is omitted and a
// checked box without a value gives on. The checked radio of a group wins, and an If without a
// test checks the first radio when nothing is stored. A select takes its selected option, trimmed
// and even inside an optgroup, or else its first option; an empty select is omitted. A text area
// keeps its newline, and an unnamed one is ignored.
INSTANTIATE_TEST_SUITE_P(
    Forms, PageDefaultsTest,
    ::testing::Values(
        DefaultsCase{"TextFieldsAndDirectives",
                     R"(<form><input type="text" name="a" value="<!--#Value name="a" value="6d20"-->">
                        <input name="b"><input type=password name=c value="x"><input type=hidden name=d value=h>
                        <input type=submit name=go value=Save></form>)",
                     {{"a", "6d20"}, {"b", ""}, {"c", "x"}, {"d", "h"}}},
        DefaultsCase{"CheckedBoxesAndRadios",
                     R"(<input type=checkbox name=s value=1><input type=checkbox name=t checked>
                        <input type=radio name=time value=1h><input type=radio name=time value=24h checked>
                        <input type=radio name=time value=72h>)",
                     {{"t", "on"}, {"time", "24h"}}},
        DefaultsCase{"RadioCheckedByDirective",
                     R"(<input type=radio name=time value=1h <!--#If value="time" text="checked"-->>
                        <input type=radio name=time value=12h <!--#If value="time" test="12h" text="checked"-->>)",
                     {{"time", "1h"}}},
        DefaultsCase{"SelectFirstOrSelected",
                     R"(<select name=e><option value="">Never</option><option value=300>5 min</option></select>
                        <select name=f><option>one</option><optgroup label=g><option selected> two </option></optgroup></select>
                        <select name=g></select>)",
                     {{"e", ""}, {"f", "two"}}},
        DefaultsCase{"TextArea", R"(<textarea name=note>hello
world</textarea><textarea>no name</textarea>)",
                     {{"note", "hello\nworld"}}},
        DefaultsCase{"NoForm", "<p>Nothing to set.</p>", {}}),
    [](const auto &info) { return std::string(info.param.name); });
