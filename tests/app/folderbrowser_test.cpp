/*
 * Tests BrowseForFolder by driving the modal folder chooser it opens. Each test registers a step
 * with whenOpen before making the blocking call. The step runs from a zero-delay timer while the
 * chooser is up, checks it and must accept or reject it. The results are then read from the call's
 * return value and its folder out-parameter. The helpers reach the chooser's parts by object name:
 * the list view "listView", the status label "statusLine", and its only line edit. The fixture
 * gives every test a temporary tree with "alpha/inner" and "beta gamma", the second holding a
 * space.
 */
#include "folderbrowser.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace lumenbox;

namespace {

// Prefers the active modal widget. Otherwise it falls back to any visible top-level file dialog,
// for when something else is modal or nothing is active yet. Returns null when neither is found.
QFileDialog *openChooser()
{
    if (auto dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
        return dialog;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs `step` on the folder chooser once it is open; `step` accepts or rejects it.
void whenOpen(std::function<void(QFileDialog &)> step)
{
    // The timer is queued before BrowseForFolder is called, so it fires only once events are
    // processed, which happens while the chooser's modal loop runs. qWaitFor keeps processing
    // events and polls for up to 5000 ms.
    QTimer::singleShot(0, [step] {
        // A QPointer becomes null if the chooser is deleted while the step runs, so the comparison
        // below never meets a dangling address.
        QPointer<QFileDialog> dialog;
        if (!QTest::qWaitFor([&] { return (dialog = openChooser()) != nullptr; }, 5000)) {
            ADD_FAILURE() << "the folder chooser did not open";
            return;
        }
        // The step may fail an ASSERT and return early without closing the chooser; the loop below
        // catches that case.
        step(*dialog);
        // Whatever is still open (a message box, the chooser) would hang the test.
        while (QWidget *open = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "left open: " << open->metaObject()->className();
            open->close();
            // Widgets above the chooser are closed first; closing the chooser itself ends the
            // loop.
            if (open == dialog.data())
                break;
        }
    });
}

// What the dialog's choose button does.
void choose(QFileDialog &dialog)
{
    // accept is virtual, so the file dialog's own override still runs through this reference.
    static_cast<QDialog &>(dialog).accept();
}

// A folder of the shown list made current and selected, as a click or the arrow keys do.
bool pick(QFileDialog &dialog, const QString &path)
{
    auto view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    auto model = view ? qobject_cast<QFileSystemModel *>(view->model()) : nullptr;
    const QModelIndex index = model ? model->index(path) : QModelIndex();
    // False when the view, its file system model or an index for the path is missing, so callers
    // wrap this in ASSERT_TRUE.
    if (!index.isValid())
        return false;
    view->setFocus();
    // ClearAndSelect replaces any earlier selection, so only the picked folder is selected and
    // current.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    return true;
}

// Return on the current folder of the list opens it.
void enterCurrent(QFileDialog &dialog)
{
    QTest::keyClick(dialog.findChild<QListView *>(QStringLiteral("listView")), Qt::Key_Return);
}

void typeName(QFileDialog &dialog, const QString &name)
{
    auto edit = dialog.findChild<QLineEdit *>();
    // An ASSERT here returns only from typeName, not from the caller's step.
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Selecting all first makes the typed keys replace what the field already holds.
    edit->selectAll();
    QTest::keyClicks(edit, name);
}

QLabel *statusLine(QFileDialog &dialog)
{
    // Null when BrowseForFolder was called with its third argument false, as
    // WithoutTheFlagThereIsNoStatusLine checks.
    return dialog.findChild<QLabel *>(QStringLiteral("statusLine"));
}

bool statusShows(QFileDialog &dialog, const QString &path)
{
    // Polls for up to 5000 ms, because the label may be updated by later events. The label is
    // looked up again on every poll.
    return QTest::qWaitFor([&] { return statusLine(dialog) && statusLine(dialog)->text() == path; },
                           5000);
}

struct FolderBrowser : ::testing::Test
{
    // Deleted together with its contents when the fixture is destroyed.
    QTemporaryDir dir;
    QString root;
    QString alpha, beta;
    void SetUp() override
    {
        // Canonical, so that comparisons with the paths the chooser reports do not fail when the
        // temporary folder sits behind a symbolic link.
        root = QDir(dir.path()).canonicalPath();
        alpha = root + QStringLiteral("/alpha");
        beta = root + QStringLiteral("/beta gamma");
        // Making "alpha/inner" creates "alpha" as well.
        ASSERT_TRUE(QDir().mkpath(alpha + QStringLiteral("/inner")));
        ASSERT_TRUE(QDir().mkpath(beta));
    }
};

} // namespace

TEST_F(FolderBrowser, OpensTitledModalAndCentredOnTheScreen)
{
    QWidget window;
    window.setGeometry(0, 0, 200, 150);
    window.show();
    QString folder;
    whenOpen([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select folder to add images"));
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // Centred up to the window frame, whose size is known only once it is shown.
        const QRect area = dialog.screen()->availableGeometry();
        // Compares the centre of the frame with the centre of the screen's available area.
        const QPoint offset = dialog.frameGeometry().center() - area.center();
        const QSize frame = dialog.frameGeometry().size() - dialog.geometry().size();
        // The tolerance is half the frame's extra size plus one pixel for rounding. For example, a
        // frame 8 px wider than the client area allows 5 px horizontally.
        EXPECT_LE(std::abs(offset.x()), frame.width() / 2 + 1) << offset.x();
        EXPECT_LE(std::abs(offset.y()), frame.height() / 2 + 1) << offset.y();
        dialog.reject();
    });
    // Rejecting gives false.
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Select folder to add images"), alpha, true, folder,
                                 &window));
}

struct InitialCase
{
    // Becomes the suffix of the instantiated test's name.
    const char *name;
    QString initial; // "@" stands for the test's folder
    QString opened;
};

class FolderBrowserInitial : public FolderBrowser, public ::testing::WithParamInterface<InitialCase>
{
};

TEST_P(FolderBrowserInitial, OpenThereAndAcceptWithoutTrailingSlash)
{
    const InitialCase &c = GetParam();
    QString initial = c.initial;
    QString opened = c.opened;
    // The "Root" case has no "@", so it stays "/".
    initial.replace(u'@', root);
    opened.replace(u'@', root);
    QString folder;
    whenOpen([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.directory().absolutePath(), opened);
        EXPECT_TRUE(statusShows(dialog, opened));
        choose(dialog);
    });
    // The initial folder is opened without its trailing separators, whether they are one or two
    // slashes or a backslash, and the accepted folder comes back in that same form.
    ASSERT_TRUE(BrowseForFolder(QStringLiteral("Select Album folder"), initial, true, folder));
    EXPECT_EQ(folder, opened);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FolderBrowserInitial,
    ::testing::Values(
        InitialCase{"Plain", QStringLiteral("@/alpha"), QStringLiteral("@/alpha")},
        InitialCase{"Slash", QStringLiteral("@/alpha/"), QStringLiteral("@/alpha")},
        InitialCase{"Slashes", QStringLiteral("@/alpha//"), QStringLiteral("@/alpha")},
        InitialCase{"Backslash", QStringLiteral("@/alpha\\"), QStringLiteral("@/alpha")},
        InitialCase{"Spaces", QStringLiteral("@/beta gamma/"), QStringLiteral("@/beta gamma")},
        InitialCase{"Root", QStringLiteral("/"), QStringLiteral("/")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderBrowser, TheStatusLineFollowsTheSelection)
{
    QString folder;
    whenOpen([&](QFileDialog &dialog) {
        // The status line starts at the initial folder. It then follows a typed name, then each
        // picked folder. After Return enters alpha it shows alpha, and then the picked "inner"
        // folder.
        ASSERT_TRUE(statusShows(dialog, root));
        typeName(dialog, QStringLiteral("beta gamma"));
        EXPECT_TRUE(statusShows(dialog, beta));
        ASSERT_TRUE(pick(dialog, alpha));
        EXPECT_TRUE(statusShows(dialog, alpha));
        ASSERT_TRUE(pick(dialog, beta));
        EXPECT_TRUE(statusShows(dialog, beta));
        ASSERT_TRUE(pick(dialog, alpha));
        enterCurrent(dialog);
        // Return navigates into the folder rather than accepting the chooser, so the chooser's
        // directory changes to alpha.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.directory().absolutePath() == alpha; }));
        EXPECT_TRUE(statusShows(dialog, alpha));
        ASSERT_TRUE(pick(dialog, alpha + QStringLiteral("/inner")));
        EXPECT_TRUE(statusShows(dialog, alpha + QStringLiteral("/inner")));
        choose(dialog);
    });
    ASSERT_TRUE(BrowseForFolder(QStringLiteral("Select Album folder"), root, true, folder));
    // The result is the selected folder, not the directory being shown.
    EXPECT_EQ(folder, alpha + QStringLiteral("/inner"));
}

TEST_F(FolderBrowser, WithoutTheFlagThereIsNoStatusLine)
{
    QString folder;
    whenOpen([&](QFileDialog &dialog) {
        // The third argument is false, so there is no status label, yet the picked folder is still
        // returned.
        EXPECT_EQ(statusLine(dialog), nullptr);
        EXPECT_TRUE(pick(dialog, beta));
        choose(dialog);
    });
    ASSERT_TRUE(
        BrowseForFolder(QStringLiteral("Select folder to add images"), root, false, folder));
    EXPECT_EQ(folder, beta);
}

TEST_F(FolderBrowser, CancelChoosesNothing)
{
    QString folder = QStringLiteral("unchanged");
    whenOpen([&](QFileDialog &dialog) {
        EXPECT_TRUE(pick(dialog, beta));
        dialog.reject();
    });
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Select Album folder"), alpha, true, folder));
    // Even though beta was selected, the out-parameter keeps its old value.
    EXPECT_EQ(folder, QStringLiteral("unchanged"));
}
