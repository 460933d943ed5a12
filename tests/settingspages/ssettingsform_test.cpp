/*
 * Tests TSSettingsForm, which lists the upload services in the tree tvOptions and shows the
 * selected service's settings page in the HtmlViewer HTMLSettings. The fixture clears the stored
 * "Services" and "Secrets" groups and the default service, then builds two services from the pages
 * kPageA and kPageB. Those pages carry Value and If markers that the form fills from stored
 * settings, so tests store values first, open the form, and read the controls back through
 * FormControls or a script. The page loads asynchronously: every open or switch of page must be
 * followed by waitReady before reading.
 */
#include "htmlviewer.h"
#include "settingsstore.h"
#include "ssettingsform.h"
#include "testenv.h"
#include "uploadservices.h"
#include "webtestutil.h"

#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// Each service's URL is also the key its settings are stored and read under.
const QString kUrlA = QStringLiteral("https://a.example/upload");
const QString kUrlB = QStringLiteral("https://b.example/upload");

// user has the default "guest". The checkbox and the paragraph "agreed" both depend on an If that
// gives text only while agree is stored as "1". pass has no marker, and the submit button has the
// id "save".
const char kPageA[] = R"(<form>
<input type="text" name="user" value="<!--#Value name="user" value="guest"-->">
<input type="checkbox" name="agree" value="1" <!--#If value="agree" test="1" text="checked"-->>
<input type="password" name="pass" value="">
<p id=agreed><!--#If value="agree" test="1" text="agreed"--></p>
<input type="submit" id="save" value="Save"></form>)";

// expiry falls back to "1h" when nothing is stored.
const char kPageB[] = R"(<form><input name="expiry" value="<!--#Value name="expiry" value="1h"-->">
<input type="submit" id="save" value="Save"></form>)";

class SettingsFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsStore::removeGroup(QStringLiteral("Services"));
        SettingsStore::removeGroup(QStringLiteral("Secrets"));
        WriteOption(QStringLiteral("default_service"), QString());
        // The two services become rows 0 and 1 of the tree, in document order.
        services = std::make_unique<TUploadServices>(TUploadServices::fromDocument(
            servicesDocument({{kUrlA, QStringLiteral("Host A"), QString::fromUtf8(kPageA)},
                              {kUrlB, QStringLiteral("Host B"), QString::fromUtf8(kPageB)}}),
            QStringLiteral("test")));
    }

    // A preselect of -1 opens the form as from the menu; an index opens it as from the service
    // box. EXPECT is used because ASSERT works only in functions returning void.
    std::unique_ptr<TSSettingsForm> open(int preselect = -1)
    {
        auto form = std::make_unique<TSSettingsForm>(services.get());
        form->FPreselect = preselect;
        form->show();
        EXPECT_TRUE(waitReady(form->HTMLSettings));
        return form;
    }

    static QString control(const TSSettingsForm &form, const QString &name)
    {
        for (const HtmlViewer::FormControl &c : form.HTMLSettings->FormControls()) {
            if (c.name == name)
                return c.type == QLatin1String("checkbox") ? (c.checked ? c.value : QString())
                                                           : c.value;
        }
        return QStringLiteral("<none>");
    }

    // The position SetControlValue needs, or -1 when no control has that name.
    static int controlIndex(const TSSettingsForm &form, const QString &name)
    {
        const auto &controls = form.HTMLSettings->FormControls();
        for (int i = 0; i < controls.size(); ++i) {
            if (controls.at(i).name == name)
                return i;
        }
        return -1;
    }

    std::unique_ptr<TUploadServices> services;
};

} // namespace

TEST_F(SettingsFormTest, OpenedFromTheServiceBoxShowsThatService)
{
    // The stored "12h" must override the page default "1h".
    TUploadServices::WriteSetting(kUrlB, QStringLiteral("expiry"), QStringLiteral("12h"));
    auto form = open(1);
    ASSERT_NE(form->tvOptions->currentItem(), nullptr);
    // Preselecting row 1 makes it current and selected, and the window title follows the service.
    EXPECT_EQ(form->tvOptions->indexOfTopLevelItem(form->tvOptions->currentItem()), 1);
    EXPECT_TRUE(form->tvOptions->currentItem()->isSelected());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Host B"));
    EXPECT_EQ(control(*form, QStringLiteral("expiry")), QStringLiteral("12h"));
}

TEST_F(SettingsFormTest, OpenedFromTheMenuShowsTheFirstServiceWithNothingSelected)
{
    // Without a preselect, the first service's page shows but no row is selected.
    auto form = open();
    EXPECT_EQ(form->tvOptions->topLevelItemCount(), 2);
    EXPECT_TRUE(form->tvOptions->selectedItems().isEmpty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Host A"));
    EXPECT_EQ(control(*form, QStringLiteral("user")), QStringLiteral("guest"));
    // Choosing a host in the tree shows its page.
    form->tvOptions->setCurrentItem(form->tvOptions->topLevelItem(1));
    // Switching rows loads a new page, so the test waits again before reading.
    ASSERT_TRUE(waitReady(form->HTMLSettings));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Host B"));
    EXPECT_EQ(control(*form, QStringLiteral("expiry")), QStringLiteral("1h"));
}

TEST_F(SettingsFormTest, SubmitStoresTheFormAndAnUncheckedBoxIsGone)
{
    TUploadServices::WriteSetting(kUrlA, QStringLiteral("user"), QStringLiteral("alice"));
    TUploadServices::WriteSetting(kUrlA, QStringLiteral("agree"), QStringLiteral("1"));
    // "flash" matches no control on the page, so it stands for a stored value that saving must
    // drop.
    TUploadServices::WriteSetting(kUrlA, QStringLiteral("flash"), QStringLiteral("left over"));
    auto form = open();
    EXPECT_EQ(control(*form, QStringLiteral("user")), QStringLiteral("alice"));
    EXPECT_EQ(control(*form, QStringLiteral("agree")), QStringLiteral("1"));
    EXPECT_EQ(runScript(form->HTMLSettings, QStringLiteral("agreed.textContent")).toString(),
              QStringLiteral("agreed"));

    form->HTMLSettings->SetControlValue(controlIndex(*form, QStringLiteral("user")),
                                        QStringLiteral("bob"));
    // An empty value unchecks the box.
    form->HTMLSettings->SetControlValue(controlIndex(*form, QStringLiteral("agree")), QString());
    form->HTMLSettings->SetControlValue(controlIndex(*form, QStringLiteral("pass")),
                                        QStringLiteral("pa55word"));
    // The save is a real mouse click on the button's centre, so it goes through the page's own
    // submit.
    ASSERT_TRUE(clickElement(form->HTMLSettings, QStringLiteral("save")));
    // The status text appears only when the save has been handled.
    ASSERT_TRUE(waitFor([&] { return !form->StatusText().isEmpty(); }));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Saved settings for ") + kUrlA);
    EXPECT_EQ(TUploadServices::ReadSetting(kUrlA, QStringLiteral("user")), QStringLiteral("bob"));
    EXPECT_EQ(TUploadServices::ReadSetting(kUrlA, QStringLiteral("pass")),
              QStringLiteral("pa55word"));
    // Saving stores exactly the submitted controls: the unchecked box and the stale key are gone,
    // and the other service's settings are untouched.
    EXPECT_FALSE(TUploadServices::HasSetting(kUrlA, QStringLiteral("agree")));
    EXPECT_FALSE(TUploadServices::HasSetting(kUrlA, QStringLiteral("flash")));
    EXPECT_FALSE(TUploadServices::HasSetting(kUrlB, QStringLiteral("user")));

    // Shown again: the stored values, and the If no longer gives its text.
    form->ShowServicePage(form->Current());
    ASSERT_TRUE(waitReady(form->HTMLSettings));
    EXPECT_EQ(control(*form, QStringLiteral("user")), QStringLiteral("bob"));
    EXPECT_EQ(control(*form, QStringLiteral("agree")), QString());
    EXPECT_EQ(runScript(form->HTMLSettings, QStringLiteral("agreed.textContent")).toString(),
              QString());
}

TEST_F(SettingsFormTest, DefaultServiceIsMarkedRedAndBold)
{
    auto form = open();
    // A row is marked when its first column is bold and red.
    const auto marked = [&](int row) {
        const QTreeWidgetItem *node = form->tvOptions->topLevelItem(row);
        return node->font(0).bold() && node->foreground(0).color() == QColor(Qt::red);
    };
    // Nothing selected: nothing happens.
    form->BDefService->click();
    EXPECT_EQ(ReadOption(QStringLiteral("default_service")), QString());

    form->tvOptions->setCurrentItem(form->tvOptions->topLevelItem(1));
    form->BDefService->click();
    EXPECT_EQ(ReadOption(QStringLiteral("default_service")), kUrlB);
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(0));
    form->tvOptions->setCurrentItem(form->tvOptions->topLevelItem(0));
    form->BDefService->click();
    EXPECT_EQ(ReadOption(QStringLiteral("default_service")), kUrlA);
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(1));

    // A new dialog shows the stored default.
    form.reset();
    auto again = open();
    EXPECT_TRUE(again->tvOptions->topLevelItem(0)->font(0).bold());
}

TEST_F(SettingsFormTest, EscapeClosesAndTheSizeIsKept)
{
    auto form = open();
    form->resize(640, 560);
    form->HTMLSettings->setFocus();
    // The key goes to the focus proxy, the widget that receives the viewer's keyboard input.
    QTest::keyClick(form->HTMLSettings->focusProxy(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }));
    form.reset();
    auto again = open();
    // The new dialog must come up at the size the closed one had.
    EXPECT_EQ(again->size(), QSize(640, 560));
}
