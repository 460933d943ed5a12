/*
 * Checks how TTemplateManager builds its catalogue from template.xml files under a folder, and how
 * a template maps stored relative paths to files inside its own folder. Each test creates a
 * TestHome and writes template files with writeFile. It then constructs a manager, either with no
 * argument (which reads the program folder's data/templates/) or with an explicit folder. Finally
 * it inspects Templates, find, PreviewPath, ParamsPage and resolve, pinning down scan order,
 * defaults for missing fields, how unreadable files are listed and which paths are refused.
 */
#include "templatemanager.h"
#include "testenv.h"

#include <QDir>

#include <QFile>

#include <gtest/gtest.h>

using namespace lumenbox;
using lumenbox::test::TestHome;
using lumenbox::test::writeFile;

// The tree has templates at the top, in a/, in a/inner/deeper/ (a/inner itself has none) and in b/
// as plain text, so four entries are expected.
TEST(TemplateManager, ScansPreOrderWithDefaults)
{
    TestHome home;
    const QString base = home.programFolder() + QStringLiteral("data/templates/");
    writeFile(base + QStringLiteral("template.xml"),
              "<t><name>Top</name><description>d</description><version>2.1</version></t>");
    // The tag match is case sensitive: <Name> is ignored, so a gets a generated name, and
    // <version/> exists but holds nothing.
    writeFile(base + QStringLiteral("a/template.xml"),
              "<t><Name>capital N is not the name</Name><version/></t>");
    writeFile(base + QStringLiteral("a/inner/deeper/template.xml"),
              "<t><name><![CDATA[Deep & CDATA]]></name></t>");
    writeFile(base + QStringLiteral("b/template.xml"), "this is not xml");
    QDir().mkpath(base + QStringLiteral("c/template.xml")); // a folder of that name does not count

    const TTemplateManager manager; // ProgramFolder() + data/templates/
    // Four means top, a, deep and the unreadable b; c/template.xml is a folder, not a file, and is
    // skipped.
    ASSERT_EQ(manager.Templates.size(), 4u);
    const TTemplate &top = *manager.Templates[0];
    EXPECT_EQ(top.Name, QStringLiteral("Top"));
    EXPECT_EQ(top.Description, QStringLiteral("d"));
    EXPECT_EQ(top.Version, QStringLiteral("2.1"));
    // folder() is the directory holding template.xml, with its trailing slash, here exactly base.
    EXPECT_EQ(top.folder(), base);

    // a/ comes before what lies below it; its name defaults to the count so far.
    QStringList names;
    for (const auto &t : manager.Templates)
        names << t->Name;
    // a is located by FileName because its Name is generated and cannot be searched for.
    qsizetype a = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (manager.Templates[i]->FileName.endsWith(QStringLiteral("/a/template.xml")))
            a = i;
    }
    const qsizetype deep = names.indexOf(QStringLiteral("Deep & CDATA"));
    // The top template takes index 0, so a is at least 1, and its default name carries its index:
    // a at 1 gives "Template #1".
    ASSERT_GE(a, 1);
    EXPECT_EQ(names[a], QStringLiteral("Template #%1").arg(a));
    ASSERT_GT(deep, a);
    EXPECT_EQ(manager.Templates[a]->Version, QString()); // present but empty
    // Only a missing version element falls back to "1.0"; the empty one checked above stays empty.
    EXPECT_EQ(manager.Templates[deep]->Version, QStringLiteral("1.0"));

    // The unreadable one is listed with empty fields and no description document.
    const auto broken = std::find_if(manager.Templates.begin(), manager.Templates.end(),
                                     [](const auto &t) { return !t->Root; });
    ASSERT_NE(broken, manager.Templates.end());
    EXPECT_TRUE((*broken)->Name.isEmpty());
    EXPECT_TRUE((*broken)->Version.isEmpty());
    EXPECT_TRUE((*broken)->FileName.endsWith(QStringLiteral("b/template.xml")));
}

TEST(TemplateManager, MissingFolderGivesAnEmptyCatalogue)
{
    TestHome home;
    EXPECT_TRUE(TTemplateManager().Templates.empty());
}

TEST(TemplateManager, PreviewParamsAndSafePaths)
{
    TestHome home;
    const QString folder = home.path() + QStringLiteral("/t/");
    // The preview path uses a backslash, and the params page arrives inside CDATA.
    writeFile(folder + QStringLiteral("template.xml"),
              "<t><name>x</name><preview>img\\preview.png</preview>"
              "<PARAMS><![CDATA[<input name=\"columns\">]]></PARAMS></t>");
    writeFile(folder + QStringLiteral("img/preview.png"), "png");
    const TTemplateManager manager(folder);
    ASSERT_EQ(manager.Templates.size(), 1u);
    const TTemplate &t = *manager.Templates[0];
    // The backslash becomes a slash and the result is joined to the template folder, where the
    // image exists.
    EXPECT_EQ(t.PreviewPath(), folder + QStringLiteral("img/preview.png"));
    // The CDATA text comes back unescaped and wrapped again in PARAMS tags.
    EXPECT_EQ(t.ParamsPage(), QStringLiteral("<PARAMS><input name=\"columns\"></PARAMS>"));
    EXPECT_EQ(manager.find(QStringLiteral("x")), &t);
    // find matches either the template name or its folder.
    EXPECT_EQ(manager.find(folder), &t);

    // Backslashes become slashes; anything that climbs out of the folder, such as a/../../b which
    // comes to ../b, any absolute or drive path, and the empty string all give an empty string.
    const std::pair<const char *, const char *> paths[] = {
        {"index.html", "index.html"}, {"css\\site.css", "css/site.css"},
        {"../escape.html", ""},       {"a/../../b", ""},
        {"/etc/passwd", ""},          {"C:\\x", ""},
        {"", ""},
    };
    for (const auto &[in, out] : paths)
        EXPECT_EQ(SafeRelativePath(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// The settings page is shown in a web view: a link must not put the user's files there.
TEST(TemplateManager, SettingsPageAndPreviewDoNotFollowLinksOut)
{
    TestHome home;
    const QString folder = home.path() + QStringLiteral("/t/");
    writeFile(home.path() + QStringLiteral("/secret.html"), "SECRET");
    writeFile(folder + QStringLiteral("template.xml"),
              "<t><name>x</name><preview>p.png</preview><params path=\"settings.html\"/></t>");
    // Both the settings page and the preview are links pointing outside the template folder, at
    // secret.html.
    QFile::link(home.path() + QStringLiteral("/secret.html"), folder + QStringLiteral("settings.html"));
    QFile::link(home.path() + QStringLiteral("/secret.html"), folder + QStringLiteral("p.png"));
    writeFile(folder + QStringLiteral("own.html"), "own");
    // This link's target stays inside the folder, so resolve still returns it.
    QFile::link(folder + QStringLiteral("own.html"), folder + QStringLiteral("inside.html"));
    const TTemplateManager manager(folder);
    ASSERT_EQ(manager.Templates.size(), 1u);
    const TTemplate &t = *manager.Templates[0];
    // Links that leave the folder give empty results rather than the contents of secret.html.
    EXPECT_EQ(t.ParamsPage(), QString());
    EXPECT_EQ(t.PreviewPath(), QString());
    EXPECT_EQ(t.resolve(QStringLiteral("inside.html")), folder + QStringLiteral("inside.html"));
}
