/*
 * Tests TUploadServices, the catalogue read from a services document. It covers the list of
 * service elements with their positions, exact lookups by URL, and the settings and about pages
 * assembled from Styles plus one element. It also covers the errors raised when an element is
 * missing, per-service settings storage, and reading the program's own encoded services file. Most
 * tests build the catalogue from kDocument through fromDocument; its second argument appears as
 * the prefix of every error message.
 */
#include "error.h"
#include "servicesfile.h"
#include "testenv.h"
#include "uploadservices.h"

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

// The document is built to hit edge cases: element names in several cases, one URL used twice, a
// comment and a non-service element among the services, and a Settings element mixing CDATA with
// ordinary escaped text.
const char kDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Lumenbox>
  <Styles><![CDATA[p { color: #333; }]]></Styles>
  <About><![CDATA[<h1>About</h1>]]></About>
  <Services>
    <!-- hosts -->
    <service DisplayName="First" URL="dup">
      <Settings><![CDATA[<p>first</p>]]></Settings>
      <Uploader><Post url="http://first"/></Uploader>
    </service>
    <SERVICE DisplayName="Ünïcode" URL="uni">
      <SETTINGS>
        <![CDATA[<input name="key" value="">]]>
      </SETTINGS>
    </SERVICE>
    <other URL="not-a-service"/>
    <service DisplayName="Second" URL="dup">
      <settings><![CDATA[<p>second]]> &amp; more</settings>
      <uploader><Post url="http://second"/></uploader>
    </service>
    <service URL="Case"><Settings/></service>
  </Services>
</Lumenbox>)";

// Builds the catalogue from raw bytes, naming it services.xml for error messages.
TUploadServices catalogue(const char *text = kDocument)
{
    return TUploadServices::fromDocument(QByteArray(text), QStringLiteral("services.xml"));
}

} // namespace

TEST(UploadServices, ListsServicesWithTheirPositionAmongAllChildNodes)
{
    TUploadServices services = catalogue();
    const QList<TServiceItem> &list = services.ServicesList();
    // Service elements match regardless of case, but the other element is not listed. Index counts
    // every child node of Services, including the comment and the other element: comment 0, First
    // 1, Ünïcode 2, other 3, Second 4, Case 5.
    ASSERT_EQ(list.size(), 4);
    const struct
    {
        int index;
        const char *url;
        const char *name;
    } expected[] = {{1, "dup", "First"}, {2, "uni", "Ünïcode"}, {4, "dup", "Second"}, {5, "Case", ""}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].Index, expected[i].index);
        EXPECT_EQ(list[i].Url, QString::fromUtf8(expected[i].url));
        EXPECT_EQ(list[i].DisplayName, QString::fromUtf8(expected[i].name));
        // Node holds the matched element, so later lookups can read its children.
        EXPECT_TRUE(list[i].Node.isElement());
    }
    // A second call returns the same object, so the list is kept rather than rebuilt.
    EXPECT_EQ(&services.ServicesList(), &list); // built once
}

TEST(UploadServices, LookupsAreExactAndPickFirstOrLast)
{
    TUploadServices services = catalogue();
    // The lookup gives a position in ServicesList, and the first of two equal URLs wins. URLs
    // compare with case, so DUP and case find nothing.
    EXPECT_EQ(services.ServicesListIndexByUrl(QStringLiteral("dup")), 0);
    EXPECT_EQ(services.ServicesListIndexByUrl(QStringLiteral("uni")), 1);
    EXPECT_EQ(services.ServicesListIndexByUrl(QStringLiteral("DUP")), -1);
    EXPECT_EQ(services.ServicesListIndexByUrl(QStringLiteral("case")), -1);
    EXPECT_EQ(services.ServicesListIndexByUrl(QStringLiteral("not-a-service")), -1);

    // The page and the script of a shared identifier come from the last entry.
    EXPECT_EQ(services.GetSettingsPage(QStringLiteral("dup")),
              QStringLiteral("<style><Styles>p { color: #333; }</Styles></style>"
                             "<settings><p>second &amp; more</settings>"));
    // The uploader element itself comes back; its first child is the Post element of the second
    // service.
    const XmlNode script = services.GetUploaderScript(QStringLiteral("dup"));
    ASSERT_TRUE(script);
    EXPECT_EQ(script.firstChild().attribute(QStringLiteral("url")), QStringLiteral("http://second"));
    EXPECT_EQ(services.GetSettingsPage(QStringLiteral("Dup")), QString());
    EXPECT_FALSE(services.GetUploaderScript(QStringLiteral("DUP")));
    EXPECT_FALSE(services.GetUploaderScript(QStringLiteral("uni"))); // has none
}

TEST(UploadServices, SettingsPageKeepsTheMarkupAndWhitespaceOfItsCData)
{
    TUploadServices services = catalogue();
    // A page is the Styles element wrapped in a style tag, followed by the service's Settings
    // element. CDATA is unwrapped into raw markup and the whitespace around it is kept.
    EXPECT_EQ(services.GetSettingsPage(QStringLiteral("uni")),
              QStringLiteral("<style><Styles>p { color: #333; }</Styles></style>"
                             "<SETTINGS>\n        <input name=\"key\" value=\"\">\n      </SETTINGS>"));
    // An empty Settings element serializes as a self-closing tag.
    EXPECT_EQ(services.GetSettingsPage(QStringLiteral("Case")),
              QStringLiteral("<style><Styles>p { color: #333; }</Styles></style><Settings/>"));
    // The about page is built the same way from the About element.
    EXPECT_EQ(services.GetAboutPage(),
              QStringLiteral("<style><Styles>p { color: #333; }</Styles></style>"
                             "<About><h1>About</h1></About>"));
}

TEST(UploadServices, MissingElementsAreErrors)
{
    // Each error is raised by the operation that needs the missing element, not by fromDocument.
    // The list needs Services spelled with that case. A settings page needs the service's Settings
    // and the document's Styles. The about page needs About.
    const struct
    {
        const char *document;
        const char *operation;
        const char *message;
    } cases[] = {
        {"<r><services><service URL='a'/></services></r>", "list",
         "services.xml: the services document has no Services element"},
        {"<r><Services><service URL='a'/></Services></r>", "page",
         "services.xml: the service \"a\" has no Settings element"},
        {"<r><Services><service URL='a'><Settings/></service></Services></r>", "page",
         "services.xml: the services document has no Styles element"},
        {"<r><Styles/><Services/></r>", "about",
         "services.xml: the services document has no About element"},
    };
    for (const auto &c : cases) {
        TUploadServices services = catalogue(c.document);
        try {
            if (QByteArray(c.operation) == "list")
                services.ServicesList();
            else if (QByteArray(c.operation) == "page")
                services.GetSettingsPage(QStringLiteral("a"));
            else
                services.GetAboutPage();
            // Reaching this line means the operation returned instead of throwing.
            ADD_FAILURE() << "no error: " << c.document;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // Malformed XML, by contrast, throws as soon as the catalogue is built.
    EXPECT_THROW(catalogue("<r><Services>"), Error);
}

TEST(UploadServices, SettingsAreStoredPerServiceAndRead)
{
    test::TestHome home;
    // Nothing is stored yet, so the read gives an empty string.
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("imgbb"), QStringLiteral("key")), QString());
    TUploadServices::WriteSetting(QStringLiteral("imgbb"), QStringLiteral("key"), QStringLiteral("abc"));
    TUploadServices::WriteSetting(QStringLiteral("imgbb"), QStringLiteral("expiration"), QStringLiteral("600"));
    // Service and setting names are both case-sensitive keys: IMGBB is stored apart from imgbb,
    // and Key does not find key.
    TUploadServices::WriteSetting(QStringLiteral("IMGBB"), QStringLiteral("key"), QStringLiteral("other"));
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("imgbb"), QStringLiteral("key")), QStringLiteral("abc"));
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("imgbb"), QStringLiteral("Key")), QString());
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("IMGBB"), QStringLiteral("key")), QStringLiteral("other"));

    // ResetSettings removes every value of one service but leaves other services alone, even one
    // whose name differs only in case.
    TUploadServices::ResetSettings(QStringLiteral("imgbb"));
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("imgbb"), QStringLiteral("key")), QString());
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("imgbb"), QStringLiteral("expiration")), QString());
    EXPECT_EQ(TUploadServices::ReadSetting(QStringLiteral("IMGBB"), QStringLiteral("key")), QStringLiteral("other"));
}

TEST(UploadServices, ReadsTheProgramsServicesFile)
{
    test::TestHome home;
    // With no services file yet, the default constructor throws.
    EXPECT_THROW(TUploadServices(), Error);
    // The document declares Latin-1, so the display name must be read with that encoding rather
    // than as UTF-8; the expected Café checks it.
    QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><Services>"
                       "<service DisplayName=\"Caf\xE9\" URL=\"cafe\"/></Services></r>";
    WriteServicesDocument(ServicesFilePath(), latin, 3, true);
    TUploadServices services;
    ASSERT_EQ(services.ServicesList().size(), 1);
    EXPECT_EQ(services.ServicesList()[0].DisplayName, QStringLiteral("Café"));
}
