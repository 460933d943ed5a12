/*
 * Drives the modal settings dialog TPreferencesForm through its real event loop. Each test queues
 * a step with whenOpen before calling exec(). The step finds the dialog as the active modal
 * widget, picks combo entries, clicks buttons or presses keys, and must close the dialog. The test
 * then checks what exec() returned and what was stored through ReadOption or SettingsStore. Every
 * widget is looked up by object name, so a missing or renamed widget fails with that name in the
 * message. Each fixture owns a test::TestHome for as long as the test runs.
 */
#include "preferencesform.h"
#include "settingsstore.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenbox;

namespace {

using Step = std::function<void(TPreferencesForm &)>;

// Runs `step` on the dialog once exec() has it on show; whatever `step` leaves
// open is closed, so exec() always returns.
void whenOpen(Step step)
{
    // A zero-delay single shot fires only once an event loop turns, which is inside exec(), so the
    // step must be queued before exec() blocks. The wait then polls for up to 5000 ms, because the
    // dialog may not be the active modal widget on the first turn.
    QTimer::singleShot(0, [step] {
        // QPointer turns null if the dialog is destroyed while the step runs, so the visibility
        // check after the step cannot touch a dead object.
        QPointer<TPreferencesForm> dialog;
        const bool open = QTest::qWaitFor(
            [&] {
                // qobject_cast yields null for any other modal widget, such as a message box, so
                // only this dialog type counts as open.
                dialog = qobject_cast<TPreferencesForm *>(QApplication::activeModalWidget());
                return dialog && dialog->isVisible();
            },
            5000);
        if (!open) {
            ADD_FAILURE() << "the Upload Settings dialog did not open";
            return;
        }
        step(*dialog);
        // reject() ends exec() with Rejected, so a step that forgets to close fails the test
        // instead of hanging it.
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the step left the dialog open";
            dialog->reject();
        }
    });
}

// Finds a descendant by object name. A miss is recorded as a non-fatal failure carrying the name,
// and nullptr is returned, so callers must check the result.
template <class T>
T *child(QWidget &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void choose(QWidget &dialog, const char *box, const QString &item)
{
    auto combo = child<QComboBox>(dialog, box);
    // ASSERT inside a void helper returns from this helper only; the caller's step goes on after
    // the recorded failure.
    ASSERT_NE(combo, nullptr);
    // findText matches the exact visible text and returns -1 when no entry has it, e.g. a preset
    // label whose wording changed.
    const int row = combo->findText(item);
    ASSERT_GE(row, 0) << item.toStdString();
    combo->setCurrentIndex(row);
}

QString chosen(QWidget &dialog, const char *box)
{
    auto combo = child<QComboBox>(dialog, box);
    // An empty string when the combo is missing makes the caller's comparison fail rather than
    // dereference null.
    return combo ? combo->currentText() : QString();
}

void click(QWidget &dialog, const char *name)
{
    // QAbstractButton lets one helper click both the QPushButton and QToolButton children.
    auto button = child<QAbstractButton>(dialog, name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void pressKey(QWidget &dialog, Qt::Key key)
{
    // The key goes to the focused child, so Return and Escape take the same path as a user's key
    // press. The dialog itself is the fallback when nothing has focus.
    QWidget *target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, key);
}

QString shownPage(QWidget &dialog)
{
    // Object name of the page that "pageList" shows, e.g. "spImages"; empty when the stack or its
    // current page is missing.
    auto pages = child<QStackedWidget>(dialog, "pageList");
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

// Which of the two toolbar buttons are down, e.g. "General" or "General+Images".
QString buttonsDown(QWidget &dialog)
{
    QStringList down;
    // General is checked first, so two buttons down read "General+Images" and never the other way
    // round.
    for (const char *name : {"tbGeneral", "tbImages"}) {
        auto button = child<QToolButton>(dialog, name);
        if (button && button->isChecked())
            down << button->text();
    }
    return down.join(QLatin1Char('+'));
}

class PreferencesFormTest : public ::testing::Test
{
protected:
    test::TestHome home;
};

// ---------------------------------------------------------------------------------

struct CloseCase
{
    // Suffix of the instantiated test name, and what PrintTo shows for the case.
    const char *name;
    // Closes the open dialog in one of the five ways.
    std::function<void(TPreferencesForm &)> close;
    // What exec() must return: Accepted for the upload button and Return, Rejected otherwise.
    int result;
    // Without PrintTo, gtest would print the parameter as raw bytes in failure messages.
    friend void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }
};

class PreferencesFormCloseTest : public ::testing::TestWithParam<CloseCase>
{
protected:
    test::TestHome home;
};

// The same three choices must be stored whether the dialog is accepted or rejected.
TEST_P(PreferencesFormCloseTest, StoresTheChoicesWhicheverWayItCloses)
{
    const CloseCase &c = GetParam();
    TPreferencesForm dialog;
    whenOpen([&c](TPreferencesForm &open) {
        choose(open, "cbThreads", QStringLiteral("4"));
        click(open, "tbImages");
        choose(open, "cbPresetSizes", QStringLiteral("17\"Screen (1024x768)"));
        choose(open, "cbStandartFormat", QStringLiteral("GIF"));
        c.close(open);
    });
    EXPECT_EQ(dialog.exec(), c.result);
    EXPECT_EQ(dialog.lastError(), QString());
    EXPECT_EQ(ReadOption(QStringLiteral("default_threads")), QStringLiteral("4"));
    // A preset is stored as its size only: "17\"Screen (1024x768)" becomes "1024x768".
    EXPECT_EQ(ReadOption(QStringLiteral("default_size")), QStringLiteral("1024x768"));
    EXPECT_EQ(ReadOption(QStringLiteral("default_format")), QStringLiteral("GIF"));
}

// Each instance is named after CloseCase::name, so a failure reads e.g.
// Ways/PreferencesFormCloseTest.StoresTheChoicesWhicheverWayItCloses/EnterKey.
INSTANTIATE_TEST_SUITE_P(
    Ways, PreferencesFormCloseTest,
    ::testing::Values(
        CloseCase{"UploadButton", [](TPreferencesForm &d) { click(d, "btnUpload"); },
                  QDialog::Accepted},
        CloseCase{"EnterKey", [](TPreferencesForm &d) { pressKey(d, Qt::Key_Return); },
                  QDialog::Accepted},
        CloseCase{"CloseButton", [](TPreferencesForm &d) { click(d, "btnClose"); },
                  QDialog::Rejected},
        CloseCase{"EscapeKey", [](TPreferencesForm &d) { pressKey(d, Qt::Key_Escape); },
                  QDialog::Rejected},
        CloseCase{"WindowClose", [](TPreferencesForm &d) { d.close(); }, QDialog::Rejected}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------

TEST_F(PreferencesFormTest, ClosedChoicesAreShownOnTheNextOpening)
{
    {
        // The inner scope destroys this dialog before the second is built, so the second sees only
        // what the first left stored.
        TPreferencesForm dialog;
        whenOpen([](TPreferencesForm &open) {
            choose(open, "cbThreads", QStringLiteral("3"));
            click(open, "tbImages");
            choose(open, "cbPresetSizes", QStringLiteral("Website (320x240)"));
            choose(open, "cbStandartFormat", QStringLiteral("PNG"));
            click(open, "btnClose");
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    // The choices are stored even though the dialog was closed with Close.
    EXPECT_EQ(ReadOption(QStringLiteral("default_threads")), QStringLiteral("3"));
    EXPECT_EQ(ReadOption(QStringLiteral("default_size")), QStringLiteral("320x240"));
    EXPECT_EQ(ReadOption(QStringLiteral("default_format")), QStringLiteral("PNG"));

    TPreferencesForm again;
    whenOpen([](TPreferencesForm &open) {
        EXPECT_EQ(chosen(open, "cbThreads"), QStringLiteral("3"));
        EXPECT_EQ(chosen(open, "cbPresetSizes"), QStringLiteral("Website (320x240)"));
        EXPECT_EQ(chosen(open, "cbStandartFormat"), QStringLiteral("PNG"));
        // The Images page was on show when it closed; it opens on General all the same.
        EXPECT_EQ(shownPage(open), QStringLiteral("spGeneral"));
        EXPECT_EQ(buttonsDown(open), QStringLiteral("General"));
        click(open, "btnClose");
    });
    EXPECT_EQ(again.exec(), QDialog::Rejected);
}

TEST_F(PreferencesFormTest, UploadWithTheDefaults)
{
    TPreferencesForm dialog;
    whenOpen([](TPreferencesForm &open) {
        // With nothing stored, the combos show these first defaults.
        EXPECT_EQ(chosen(open, "cbThreads"), QStringLiteral("1"));
        EXPECT_EQ(chosen(open, "cbPresetSizes"), QStringLiteral("Don't resize my photoes"));
        EXPECT_EQ(chosen(open, "cbStandartFormat"), QStringLiteral("JPG"));
        auto keep = child<QCheckBox>(open, "cbKeepMetadata");
        EXPECT_TRUE(keep && !keep->isChecked()) << "metadata is removed unless asked";
        click(open, "btnUpload");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(ReadOption(QStringLiteral("default_threads")), QStringLiteral("1"));
    // "Don't resize my photoes" is stored as the size "-1x-1".
    EXPECT_EQ(ReadOption(QStringLiteral("default_size")), QStringLiteral("-1x-1"));
    EXPECT_EQ(ReadOption(QStringLiteral("default_format")), QStringLiteral("JPG"));
    // The check box is written as "0" even when it was never touched.
    EXPECT_EQ(ReadOption(QStringLiteral("keep_metadata")), QStringLiteral("0"));
}

// The check box shows and writes the option "keep_metadata": "1" or "true" (any
// case) is on, anything else off; it is written as "1" or "0" with the others.
TEST_F(PreferencesFormTest, KeepMetadataBoxFollowsAndWritesTheOption)
{
    // One row per run: the stored text, whether the box must show checked, whether to click it,
    // and the text expected after Close. E.g. "TRUE" shows checked; one click unchecks it, so "0"
    // is written.
    const struct
    {
        const char *stored;
        bool shown;
        bool toggle;
        const char *written;
    } cases[] = {{"", false, true, "1"},   {"1", true, false, "1"},    {"TRUE", true, true, "0"},
                 {"0", false, false, "0"}, {"yes", false, false, "0"}, {"1", true, true, "0"}};
    // The option is written before each dialog is constructed, so every dialog reads the row's
    // value and not the previous run's output.
    for (const auto &c : cases) {
        WriteOption(QStringLiteral("keep_metadata"), QLatin1String(c.stored));
        TPreferencesForm dialog;
        whenOpen([&c](TPreferencesForm &open) {
            click(open, "tbImages");
            auto keep = child<QCheckBox>(open, "cbKeepMetadata");
            ASSERT_NE(keep, nullptr);
            EXPECT_EQ(keep->isChecked(), c.shown) << c.stored;
            EXPECT_TRUE(keep->isVisible());
            if (c.toggle)
                QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(4, keep->height() / 2));
            click(open, "btnClose");
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        // Close writes the box's state too, as with the other options.
        EXPECT_EQ(ReadOption(QStringLiteral("keep_metadata")), QLatin1String(c.written))
            << c.stored;
    }
}

// The two tool buttons act as one exclusive group that cannot be emptied.
TEST_F(PreferencesFormTest, ToolbarKeepsExactlyOneButtonDown)
{
    TPreferencesForm dialog;
    whenOpen([](TPreferencesForm &open) {
        EXPECT_EQ(buttonsDown(open), QStringLiteral("General"));
        click(open, "tbImages");
        EXPECT_EQ(shownPage(open), QStringLiteral("spImages"));
        EXPECT_EQ(buttonsDown(open), QStringLiteral("Images"));
        // Clicking the button that is already down leaves it down.
        click(open, "tbImages");
        EXPECT_EQ(shownPage(open), QStringLiteral("spImages"));
        EXPECT_EQ(buttonsDown(open), QStringLiteral("Images"));
        click(open, "tbGeneral");
        EXPECT_EQ(shownPage(open), QStringLiteral("spGeneral"));
        EXPECT_EQ(buttonsDown(open), QStringLiteral("General"));
        // Images is left on show before closing, so the second exec() below tests the reset to
        // General.
        click(open, "tbImages");
        click(open, "btnClose");
    });
    // The result is not checked; only the page state on the next show matters here.
    dialog.exec();

    // The same dialog shown again starts on General too.
    whenOpen([](TPreferencesForm &open) {
        EXPECT_EQ(shownPage(open), QStringLiteral("spGeneral"));
        EXPECT_EQ(buttonsDown(open), QStringLiteral("General"));
        click(open, "btnClose");
    });
    dialog.exec();
}

// The parent covers x 20..719 and y 30..589, so QRect::center() is (369, 309).
TEST_F(PreferencesFormTest, SizeIsRestoredAndCentredOnTheParent)
{
    QWidget parent;
    parent.setGeometry(20, 30, 700, 560);
    parent.show();
    // Both sides are above the 400-pixel floor checked below, so the restored size can be compared
    // exactly.
    const QSize chosenSize(520, 470);
    {
        // The scope ends the first dialog, so its size has been stored before the second dialog
        // with the same parent is built.
        TPreferencesForm dialog(&parent);
        whenOpen([&](TPreferencesForm &open) {
            EXPECT_GE(open.width(), 400);
            EXPECT_GE(open.height(), 400);
            open.resize(chosenSize);
            click(open, "btnClose");
        });
        dialog.exec();
    }
    TPreferencesForm again(&parent);
    whenOpen([&](TPreferencesForm &open) {
        EXPECT_EQ(open.size(), chosenSize);
        // A dialog centred on (369, 309) gives an offset of (0, 0); up to 4 pixels of Manhattan
        // distance are allowed for rounding.
        const QPoint offset = open.geometry().center() - parent.geometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        click(open, "btnClose");
    });
    again.exec();
}

TEST_F(PreferencesFormTest, StoredStateOutOfRangeFallsBackToTheDefaults)
{
    // Form state is kept in this group, one value per combo under its object name. The value 42 is
    // beyond the entries of each combo.
    const QString group = QStringLiteral("frm/PreferencesForm");
    for (const char *name : {"cbThreads", "cbPresetSizes", "cbStandartFormat"})
        SettingsStore::setValue(group, QLatin1String(name), 42);
    // A width of 10 is below the 400 floor, and "tall" is not a number; both must give way to the
    // default size.
    SettingsStore::setValue(group, QStringLiteral("Width"), 10);
    SettingsStore::setValue(group, QStringLiteral("Height"), QStringLiteral("tall"));

    TPreferencesForm dialog;
    whenOpen([](TPreferencesForm &open) {
        EXPECT_EQ(chosen(open, "cbThreads"), QStringLiteral("1"));
        EXPECT_EQ(chosen(open, "cbPresetSizes"), QStringLiteral("Don't resize my photoes"));
        EXPECT_EQ(chosen(open, "cbStandartFormat"), QStringLiteral("JPG"));
        EXPECT_GE(open.width(), 400);
        EXPECT_GE(open.height(), 400);
        click(open, "btnClose");
    });
    dialog.exec();
}

struct UnwritableCase
{
    // Suffix of the instantiated test name.
    const char *name;
    // Object name of the button that closes the dialog.
    const char *button;
    friend void PrintTo(const UnwritableCase &c, std::ostream *os) { *os << c.name; }
};

class PreferencesFormUnwritableTest : public ::testing::TestWithParam<UnwritableCase>
{
protected:
    test::TestHome home;
};

// A folder where the settings file belongs: nothing can be written, even as root.
TEST_P(PreferencesFormUnwritableTest, ReportsTheFailureAndNeverAccepts)
{
    // The settings file's path. The error text must contain it, so the message points the user at
    // the right place.
    const QString file = SettingsStore::filePath();
    // A directory at the file's own path makes writing the file fail whatever the permissions are.
    ASSERT_TRUE(QDir().mkpath(file));

    TPreferencesForm dialog;
    const char *button = GetParam().button;
    whenOpen([button](TPreferencesForm &open) { click(open, button); });
    // Even Upload ends with Rejected when the options cannot be stored, and the dialog is hidden,
    // not left open.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.lastError().isEmpty());
    EXPECT_TRUE(dialog.lastError().contains(file)) << dialog.lastError().toStdString();

    // Once the file can be written again the same dialog uploads and forgets the error.
    ASSERT_TRUE(QDir(file).removeRecursively());
    // The same dialog object is reused; a successful store clears the error left by the failed
    // one.
    whenOpen([](TPreferencesForm &open) { click(open, "btnUpload"); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.lastError(), QString());
    EXPECT_EQ(ReadOption(QStringLiteral("default_threads")), QStringLiteral("1"));
    // The directory was removed, so the store must create a regular file in its place.
    EXPECT_TRUE(QFileInfo(file).isFile());
}

INSTANTIATE_TEST_SUITE_P(Buttons, PreferencesFormUnwritableTest,
                         ::testing::Values(UnwritableCase{"Upload", "btnUpload"},
                                           UnwritableCase{"Close", "btnClose"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
