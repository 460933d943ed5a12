/*
 * Tests TAboutForm. With an About element, it must show the catalogue's about page with the
 * version directive expanded and a zero body margin, and Escape must close it as rejected. Without
 * an About element, it must report the error through LoadError and a modal message box and leave
 * the page empty. Both tests build the catalogue in memory with servicesDocument or raw XML.
 */
#include "aboutform.h"
#include "fileutils.h"
#include "htmlviewer.h"
#include "testenv.h"
#include "uploadservices.h"
#include "webtestutil.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

TEST(AboutForm, ShowsTheAboutPageAndEscapeCloses)
{
    TUploadServices services = TUploadServices::fromDocument(
        servicesDocument({{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("<p>x</p>")}},
                         QStringLiteral("<p id=about>Lumenbox <!--#version--> by us</p>")),
        QStringLiteral("test"));
    TAboutForm form(&services);
    form.show();
    ASSERT_TRUE(waitReady(form.HTMLAbout));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(form.LoadError(), QString());
    // The directive is written in lower case and must still expand, to the program's four-part
    // file version.
    EXPECT_EQ(runScript(form.HTMLAbout, QStringLiteral("about.textContent")).toString(),
              QStringLiteral("Lumenbox %1 by us")
                  .arg(FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d"))));
    EXPECT_EQ(runScript(form.HTMLAbout, QStringLiteral("getComputedStyle(document.body).margin"))
                  .toString(),
              QStringLiteral("0px"));
    form.HTMLAbout->setFocus();
    QTest::keyClick(form.HTMLAbout->focusProxy(), Qt::Key_Escape);
    // Escape should hide the dialog; waiting allows for the key to be handled asynchronously.
    EXPECT_TRUE(waitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST(AboutForm, WithoutAnAboutElementTheErrorIsReportedAndTheBoxStaysEmpty)
{
    TUploadServices services = TUploadServices::fromDocument(
        "<Lumenbox><Styles/><Services/></Lumenbox>", QStringLiteral("test"));
    TAboutForm form(&services);
    form.show();
    ASSERT_TRUE(waitReady(form.HTMLAbout));
    EXPECT_TRUE(form.LoadError().contains(QLatin1String("About")))
        << form.LoadError().toStdString();
    // The error is also shown in a modal message box, so the test waits until one is the active
    // modal widget.
    EXPECT_TRUE(
        waitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }));
    // The page loads with an empty body rather than partial content.
    EXPECT_EQ(runScript(form.HTMLAbout, QStringLiteral("document.body.textContent")).toString(),
              QString());
}
