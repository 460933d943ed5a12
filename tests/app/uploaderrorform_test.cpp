/*
 * Exercises the upload error details dialog that ShowUploadErrorDetails opens modally. The call
 * blocks in the dialog's own event loop, so each test first queues a step with whenOpen. That step
 * runs once the dialog is the active modal widget, inspects the memo, the support label or the
 * geometry, and then closes the dialog so the call returns. The parameterised suites push changed
 * file entries and support_url settings through this same path. They then compare the shown text,
 * and the addresses a BrowserStandIn records, with what each case expects.
 */
#include "fileentry.h"
#include "settingsstore.h"
#include "testenv.h"
#include "uploaderrorform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenbox;

namespace {

using Step = std::function<void(TfrmUploadError &)>;

// Runs `step` on the details dialog once it is on show; whatever `step` leaves open
// is closed, so the caller always gets control back.
void whenOpen(Step step)
{
    // A zero-delay timer fires only once control is back in an event loop, here the dialog's
    // exec() inside ShowUploadErrorDetails; run at once, there would be no dialog yet.
    QTimer::singleShot(0, [step] {
        // QPointer turns null if the step destroys the dialog, so the visibility check after the
        // step never touches a freed object.
        QPointer<TfrmUploadError> dialog;
        // qWaitFor keeps processing events while polling, for at most 5000 ms, so the dialog can
        // finish showing.
        const bool open = QTest::qWaitFor(
            [&] {
                dialog = qobject_cast<TfrmUploadError *>(QApplication::activeModalWidget());
                return dialog && dialog->isVisible();
            },
            5000);
        // With no dialog there is nothing to close; the failure is recorded and the test goes on.
        if (!open) {
            ADD_FAILURE() << "the error details did not open";
            return;
        }
        step(*dialog);
        // Rejecting ends the dialog's exec(), so ShowUploadErrorDetails returns instead of
        // blocking the test for good.
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the step left the dialog open";
            dialog->reject();
        }
    });
}

// On a missing memo the failure is recorded and an empty string comes back, so the caller's
// comparison fails rather than crashing.
QString memoText(TfrmUploadError &dialog)
{
    auto memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    EXPECT_NE(memo, nullptr);
    return memo ? memo->toPlainText() : QString();
}

// Returns null after a non-fatal failure, so callers must check the result before use.
QLabel *supportLabel(TfrmUploadError &dialog)
{
    auto label = dialog.findChild<QLabel *>(QStringLiteral("lblSupport"));
    EXPECT_NE(label, nullptr);
    return label;
}

// ASSERT_NE in a void helper leaves only this helper; with no button the dialog stays open and
// whenOpen closes it.
void clickOk(TfrmUploadError &dialog)
{
    auto ok = dialog.findChild<QPushButton *>(QStringLiteral("btnOK"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
}

// Each field the details show gets a distinct value, so each of the five lines can be told apart;
// the detail cases change fields from here.
TFileEntry failedEntry()
{
    TFileEntry entry;
    entry.Path = QStringLiteral("/home/ann/Pictures/beach.png");
    entry.FormatDescription = QStringLiteral("Portable Network Graphics");
    entry.ServiceUrl = QStringLiteral("imgbb.com");
    entry.Status = QStringLiteral("Uploading...");
    entry.Error = QStringLiteral("HTTP error 500");
    return entry;
}

// Stands in for the browser: records the addresses QDesktopServices hands over.
class BrowserStandIn : public QTextBrowser
{
public:
    // Routes each scheme in kSchemes to this object's setSource slot, so a
    // QDesktopServices::openUrl call reaches doSetSource instead of a real browser.
    BrowserStandIn()
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "setSource");
    }
    // Removes the handlers so later tests never call into this destroyed object.
    ~BrowserStandIn() override
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Every address handed over, in the order received.
    QList<QUrl> opened;

protected:
    // Records the address instead of loading it, so nothing is fetched.
    void doSetSource(const QUrl &url, QTextDocument::ResourceType) override { opened << url; }

private:
    // The non-web schemes are registered too, so a handover of such an address would show up in
    // `opened`; an empty list then shows nothing was passed on.
    inline static const QStringList kSchemes{QStringLiteral("http"),   QStringLiteral("https"),
                                             QStringLiteral("file"),   QStringLiteral("javascript"),
                                             QStringLiteral("mailto"), QStringLiteral("ftp")};
};

// ---------------------------------------------------------------------------------

struct DetailsCase
{
    const char *name;
    // Applied to a fresh failedEntry before the dialog opens.
    std::function<void(TFileEntry &)> change;
    // Expected memo lines, joined with '\n' for the comparison, so no trailing newline is
    // expected.
    QStringList lines;
    // Lets gtest print a case by its name rather than dumping the struct's bytes.
    friend void PrintTo(const DetailsCase &c, std::ostream *os) { *os << c.name; }
};

class UploadErrorDetailsTest : public ::testing::TestWithParam<DetailsCase>
{
protected:
    test::TestHome home;
};

// The memo is read while the dialog is open and compared only after ShowUploadErrorDetails has
// returned.
TEST_P(UploadErrorDetailsTest, ShowsTheFiveLines)
{
    const DetailsCase &c = GetParam();
    TFileEntry entry = failedEntry();
    c.change(entry);
    QString shown;
    whenOpen([&shown](TfrmUploadError &open) {
        shown = memoText(open);
        clickOk(open);
    });
    ShowUploadErrorDetails(entry, nullptr);
    EXPECT_EQ(shown, c.lines.join(QLatin1Char('\n')));
}

// The error codes THUMB_URL and IMAGE_URL are expected as readable messages, while other errors
// appear as stored. The in-memory case expects the screenshot path and nothing after the empty
// labels. The last lambda makes each case's name the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Entries, UploadErrorDetailsTest,
    ::testing::Values(
        DetailsCase{"Message",
                    [](TFileEntry &) {},
                    {"Image: /home/ann/Pictures/beach.png", "Image type: Portable Network Graphics",
                     "Service: imgbb.com", "Upload status: Uploading...",
                     "Upload error: HTTP error 500"}},
        DetailsCase{"ThumbnailNotCaptured",
                    [](TFileEntry &e) { e.Error = QStringLiteral("THUMB_URL"); },
                    {"Image: /home/ann/Pictures/beach.png", "Image type: Portable Network Graphics",
                     "Service: imgbb.com", "Upload status: Uploading...",
                     "Upload error: Can't resolve thumbnail image url."}},
        DetailsCase{"ImageNotCaptured",
                    [](TFileEntry &e) { e.Error = QStringLiteral("IMAGE_URL"); },
                    {"Image: /home/ann/Pictures/beach.png", "Image type: Portable Network Graphics",
                     "Service: imgbb.com", "Upload status: Uploading...",
                     "Upload error: Can't resolve image url."}},
        DetailsCase{"InMemoryPicture",
                    [](TFileEntry &e) {
                        // The screenshot marker path is expected verbatim on the Image line.
                        e.Path = TFileEntry::kScreenshotPath;
                        e.FormatDescription.clear();
                        e.Status.clear();
                    },
                    {"Image: lumenbox:screenshot", "Image type: ", "Service: imgbb.com",
                     "Upload status: ", "Upload error: HTTP error 500"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------

class UploadErrorFormTest : public ::testing::Test
{
protected:
    test::TestHome home;
};

// `looked` becomes true in both outcomes, so only `opened` tells them apart.
TEST_F(UploadErrorFormTest, EntryWithoutErrorOpensNothing)
{
    TFileEntry entry = failedEntry();
    entry.Error.clear();
    // Runs inside exec() when a dialog opens, else once the call has returned.
    bool looked = false;
    bool opened = false;
    QTimer::singleShot(0, [&] {
        looked = true;
        if (auto dialog = qobject_cast<TfrmUploadError *>(QApplication::activeModalWidget())) {
            opened = true;
            // Should a dialog open, rejecting it lets the call return and the test report it.
            dialog->reject();
        }
    });
    ShowUploadErrorDetails(entry, nullptr);
    // Processing events here lets the queued timer fire even when the call returned without an
    // event loop of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }, 5000));
    EXPECT_FALSE(opened);
}

// The parent sits in the top-left corner, so centring on the parent would miss the check. The
// dialog must centre on the available area of the parent's screen, within a Manhattan distance of
// 4: an offset of (2, -2) passes, (3, 2) does not.
TEST_F(UploadErrorFormTest, FixedSizeCentredOnTheScreenAndClosedByEnter)
{
    QWidget parent;
    parent.setGeometry(0, 0, 300, 200);
    parent.show();
    whenOpen([&parent](TfrmUploadError &open) {
        EXPECT_EQ(open.windowTitle(), QStringLiteral("Upload error details"));
        EXPECT_EQ(open.size(), QSize(409, 203));
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        EXPECT_EQ(open.minimumSize(), open.maximumSize());
        const QPoint offset =
            open.geometry().center() - parent.screen()->availableGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        // Return goes to the focused child if there is one, as a user's Enter would; whenOpen
        // reports a failure if the dialog stays open.
        QWidget *target = open.focusWidget() ? open.focusWidget() : &open;
        QTest::keyClick(target, Qt::Key_Return);
    });
    ShowUploadErrorDetails(failedEntry(), &parent);
}

struct LinkCase
{
    const char *name;
    // A null string leaves support_url unwritten; any other value, even an empty one, is written.
    QString setting;
    // The exact label text expected.
    QString shown;
    QList<QUrl> opened;
    friend void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }
};

class UploadErrorLinkTest : public ::testing::TestWithParam<LinkCase>
{
protected:
    test::TestHome home;
};

TEST_P(UploadErrorLinkTest, ShowsTheSupportAddressAndOpensOnlyWebAddresses)
{
    const LinkCase &c = GetParam();
    // Null and empty differ here: Unset skips the write, Empty writes "", and both expect the
    // default address.
    if (!c.setting.isNull())
        WriteOption(QStringLiteral("support_url"), c.setting);
    // Created before the dialog opens, so the handlers are in place when the label is clicked.
    BrowserStandIn browser;
    whenOpen([&c](TfrmUploadError &open) {
        QLabel *label = supportLabel(open);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.shown);
        // Markup in the setting is shown as written, never interpreted.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        // Clicks 2 pixels in from the left at mid-height, which lands on the start of the text
        // whatever the label's width.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, label->height() / 2));
        clickOk(open);
    });
    ShowUploadErrorDetails(failedEntry(), nullptr);
    // Checked after the dialog has closed; the Ftp, LocalFile, Script and Markup cases expect an
    // empty list, so only http and https addresses count as opened.
    EXPECT_EQ(browser.opened, c.opened);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UploadErrorLinkTest,
    ::testing::Values(LinkCase{"Unset",
                               QString(),
                               QStringLiteral("https://lumenbox.zentrel.com/support"),
                               {QUrl(QStringLiteral("https://lumenbox.zentrel.com/support"))}},
                      LinkCase{"Empty",
                               QStringLiteral(""),
                               QStringLiteral("https://lumenbox.zentrel.com/support"),
                               {QUrl(QStringLiteral("https://lumenbox.zentrel.com/support"))}},
                      LinkCase{
                          "Https",
                          QStringLiteral("https://help.example.org/lumenbox?topic=upload"),
                          QStringLiteral("https://help.example.org/lumenbox?topic=upload"),
                          {QUrl(QStringLiteral("https://help.example.org/lumenbox?topic=upload"))}},
                      LinkCase{"Http",
                               QStringLiteral("http://example.net/help"),
                               QStringLiteral("http://example.net/help"),
                               {QUrl(QStringLiteral("http://example.net/help"))}},
                      LinkCase{"Ftp",
                               QStringLiteral("ftp://example.org/help"),
                               QStringLiteral("ftp://example.org/help"),
                               {}},
                      LinkCase{"LocalFile",
                               QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("file:///etc/passwd"),
                               {}},
                      LinkCase{"Script",
                               QStringLiteral("javascript:alert(1)"),
                               QStringLiteral("javascript:alert(1)"),
                               {}},
                      LinkCase{"Markup",
                               QStringLiteral("<a href=\"mailto:x@example.org\">help</a>"),
                               QStringLiteral("<a href=\"mailto:x@example.org\">help</a>"),
                               {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
