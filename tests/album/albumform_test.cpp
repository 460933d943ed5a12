/*
 * Drives the album dialog through its template list, restored choices, images folder field,
 * uploaded-only pictures, refused runs, occupied output folders, cancelling and error reporting.
 * Each test writes small templates into the program's templates folder or copies the shipped ones.
 * It then opens dialogs through AlbumFormTest, which all share one album document and a temporary
 * ini file. Widgets are set and clicked directly, and the message boxes a click or run shows are
 * gathered as text by MessageWatcher. Two parameterised suites take their stored input and
 * expected widget states from tables of cases.
 */
#include "albumform.h"
#include "albumformtestsupport.h"
#include "albumsettings.h"
#include "fileentry.h"
#include "htmlviewer.h"
#include "settingsstore.h"
#include "templatemanager.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// Three small templates: two share a name, one has no settings page, one does not parse.
void writeSmallTemplates(const QString &root)
{
    // One settings page with a single field, color=red, shared by both Alpha templates so they
    // differ only in version and preview.
    const QByteArray page = "<params><form><input name=\"color\" value=\"red\"/></form></params>";
    // Zeta has no params element, so it has no settings page.
    writeFile(root + "zeta/template.xml",
              "<t><name>Zeta</name><version>3.0</version><description>Last one</description>"
              "<files><f>index.html</f></files></t>");
    writeFile(root + "zeta/index.html", kMinimalStylesheet);
    writeFile(root + "alpha1/template.xml",
              "<t><name>Alpha</name><version>1.0</version><preview>p.png</preview>" + page +
                  "<files><f>index.html</f></files></t>");
    writeFile(root + "alpha1/index.html", kMinimalStylesheet);
    writePicture(root + "alpha1/p.png", 40, 30);
    writeFile(root + "alpha2/template.xml", "<t><name>Alpha</name><version>2.0</version>" + page +
                                                "<files><f>index.html</f></files></t>");
    writeFile(root + "alpha2/index.html", kMinimalStylesheet);
    // Not well-formed XML; the template is still listed, with an empty name.
    writeFile(root + "broken/template.xml", "<t><name>never closed");
}

// Each row is rendered as "name|version" from the first two columns, so a whole list and its order
// can be compared as one value.
QStringList rows(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
    return out;
}

} // namespace

TEST_F(AlbumFormTest, TemplateListIsSortedAndTheStoredNameSelectsTheLowerTwin)
{
    writeSmallTemplates(templatesFolder());
    album = XmlDocument::parse("<Album><name>Alpha</name></Album>", QStringLiteral("a"));
    TAlbumForm &form = openForm({localEntry(40, 30)});
    // The broken template is listed with an empty name, so it sorts first.
    EXPECT_EQ(rows(form.lbTemplateList), (QStringList{"|", "Alpha|1.0", "Alpha|2.0", "Zeta|3.0"}));
    ASSERT_NE(form.SelectedTemplate(), nullptr);
    // Two rows carry the stored name "Alpha". The one selected is 2.0, the lower of the two in the
    // sorted list.
    EXPECT_EQ(form.SelectedTemplate()->Version, QStringLiteral("2.0"));
    EXPECT_EQ(form.lblSkinName->text(), QStringLiteral("Alpha"));
    // isVisibleTo asks whether the button would be shown within the form, which does not depend on
    // the window system having mapped it.
    EXPECT_TRUE(form.tbSkinSettings->isVisibleTo(&form));
    EXPECT_TRUE(form.imgPreview->isHidden()); // alpha2 has no preview

    // Another row: its preview, description and (no) settings page.
    selectRow(form, "Alpha|1.0");
    EXPECT_FALSE(form.imgPreview->isHidden());
    EXPECT_FALSE(form.imgPreview->pixmap().isNull());
    // Zeta has no params: the settings button hides, and once loaded the settings view shows a "No
    // settings" text.
    selectRow(form, "Zeta|3.0");
    EXPECT_EQ(form.mDesc->toPlainText(), QStringLiteral("Last one"));
    EXPECT_FALSE(form.tbSkinSettings->isVisibleTo(&form));
    ASSERT_TRUE(waitReady(form.HTMLSettings));
    EXPECT_TRUE(form.HTMLSettings->PageText().contains(QStringLiteral("No settings")));
    // The broken template's row has no name, no preview and no settings.
    selectRow(form, "|");
    EXPECT_TRUE(form.imgPreview->isHidden());
    EXPECT_FALSE(form.tbSkinSettings->isVisibleTo(&form));
    EXPECT_TRUE(form.lblSkinName->text().isEmpty());
}

// With no name matching, row 0 stays selected. With these templates, row 0 is the broken template,
// because its empty name sorts first.
TEST_F(AlbumFormTest, StoredTemplateNameThatMatchesNothingLeavesTheFirstRow)
{
    writeSmallTemplates(templatesFolder());
    album = XmlDocument::parse("<Album><name>Gone</name></Album>", QStringLiteral("a"));
    TAlbumForm &form = openForm({localEntry(40, 30)});
    ASSERT_NE(form.SelectedTemplate(), nullptr);
    EXPECT_EQ(form.lbTemplateList->selectedItems().value(0), form.lbTemplateList->topLevelItem(0));
}

// One restore case: the stored Album element, the two ini options written before the dialog opens,
// and what each widget must then show.
struct RestoreCase
{
    const char *label;
    QByteArray album;     // stored Album element; empty: none
    QString outputOption; // "output_dir"
    QString imagesOption; // "output_im_dir"
    QString output;       // expected texts and rows
    // resizeRow is the expected current row of the resize presets; thumbnailCount is how many
    // entries the thumbnail box holds.
    int resizeRow;
    QString thumbnail;
    int thumbnailCount;
    QString format;
    QString images;
};
class AlbumFormRestoreTest : public AlbumFormTest, public ::testing::WithParamInterface<RestoreCase>
{
};
TEST_P(AlbumFormRestoreTest, StoredChoicesComeBack)
{
    const RestoreCase &c = GetParam();
    copyShippedTemplates();
    // An empty case leaves the fixture's album document as it is, so nothing is stored.
    if (!c.album.isEmpty())
        album = XmlDocument::parse(c.album, QStringLiteral("a"));
    WriteOption(QStringLiteral("output_dir"), c.outputOption);
    WriteOption(QStringLiteral("output_im_dir"), c.imagesOption);
    TAlbumForm &form = openForm({localEntry(40, 30)});
    // No case stores a title, so the default title shows in every case.
    EXPECT_EQ(form.eAlbumTitle->text(), QStringLiteral("My Album"));
    EXPECT_EQ(form.eOutput->text(), c.output);
    // The resize box always holds ten presets, whatever was stored.
    EXPECT_EQ(form.cbPresetSizes->count(), 10);
    EXPECT_EQ(form.cbPresetSizes->currentIndex(), c.resizeRow);
    EXPECT_EQ(form.cbPresetThSizes->currentText(), c.thumbnail);
    EXPECT_EQ(form.cbPresetThSizes->count(), c.thumbnailCount);
    EXPECT_EQ(form.cbStandartFormat->currentText(), c.format);
    EXPECT_EQ(form.eIOuput->text(), c.images);
    // The dialog always opens on its general page, with that page's button checked.
    EXPECT_EQ(form.pageList->currentWidget(), form.spGeneral);
    EXPECT_TRUE(form.tbGeneral->isChecked());
}
// Case 0: stored values win over the ini options (/srv/a/ over /opt/other/, pics over x), and the
// unlisted thumbnail 200x150 is added, making 8 entries. Case 1: the output comes from the ini
// option, the unknown resize label gives row 0, the listed 160x160 keeps 7 entries, TIFF falls
// back to JPG, and "a/b:c" loses / and :, giving "abc". Case 2 shows every default. The name
// generator uses indices because googletest allows only letters, digits and underscores in test
// names, and the labels have spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlbumFormRestoreTest,
    ::testing::Values(RestoreCase{"stored",
                                  "<Album><output>/srv/a/</output><output-images>pics"
                                  "</output-images><images><resize>Website (320x240)</resize>"
                                  "<thumbnail>200x150</thumbnail><format>PNG</format></images>"
                                  "</Album>",
                                  "/opt/other/", "x", "/srv/a/", 3, "200x150", 8, "PNG", "pics"},
                      RestoreCase{
                          "listed thumbnail, old resize label, unknown format",
                          "<Album><images><resize>17\" Screen (1024x768)</resize><thumbnail>160x160"
                          "</thumbnail><format>TIFF</format></images></Album>",
                          "/opt/other/", "a/b:c", "/opt/other/", 0, "160x160", 7, "JPG", "abc"},
                      RestoreCase{"nothing stored", "", "", "", QDir::homePath() + "/My Album/", 0,
                                  "90x90", 7, "JPG", "images"}),
    [](const auto &info) { return std::string("case") + std::to_string(info.index); });

TEST_F(AlbumFormTest, ImagesFolderBoxTakesOnlyAFolderName)
{
    copyShippedTemplates();
    TAlbumForm &form = openForm({localEntry(40, 30)});
    // The field starts with a restored folder name, so it is cleared before typing.
    form.eIOuput->clear();
    form.eIOuput->setFocus();
    // Keystrokes are simulated so the filtering is tested as a user would type, rather than
    // through setText.
    QTest::keyClicks(form.eIOuput, QStringLiteral("my/pic:s"));
    EXPECT_EQ(form.eIOuput->text(), QStringLiteral("mypics"));
}

TEST_F(AlbumFormTest, UploadedPicturesOnlyHideTheImagesPage)
{
    copyShippedTemplates();
    // The only picture is already hosted, so no local picture remains to write.
    TAlbumForm &form = openForm({uploadedEntry(QStringLiteral("https://img.example/a.png"))});
    EXPECT_EQ(form.LocalCount(), 0);
    EXPECT_FALSE(form.tbImages->isVisibleTo(&form));
    EXPECT_FALSE(form.GroupBoxImagesFolder->isVisibleTo(&form));
    form.eOutput->setText(outFolder("hosted"));
    const QStringList messages = makeAlbum(form);
    EXPECT_EQ(messages, QStringList());
    EXPECT_TRUE(QFile::exists(outFolder("hosted") + "index.html"));
    // With no local picture, no images folder is created, and the page links to the hosted
    // address.
    EXPECT_FALSE(QFileInfo::exists(outFolder("hosted") + "images"));
    EXPECT_TRUE(readFile(outFolder("hosted") + "index.html").contains("https://img.example/a.png"));

    // With one local picture they show.
    TAlbumForm &mixed =
        openForm({uploadedEntry(QStringLiteral("https://img.example/a.png")), localEntry(40, 30)});
    EXPECT_EQ(mixed.LocalCount(), 1);
    EXPECT_TRUE(mixed.tbImages->isVisibleTo(&mixed));
    EXPECT_TRUE(mixed.GroupBoxImagesFolder->isVisibleTo(&mixed));
}

// One refused run: whether the template selection is cleared, the output folder text, and a piece
// of text the single message must contain.
struct RefusalCase
{
    const char *label;
    bool clearSelection;
    QString output; // "@template" stands for the selected template's folder
    const char *messagePart;
};
class AlbumFormRefusalTest : public AlbumFormTest, public ::testing::WithParamInterface<RefusalCase>
{
};
TEST_P(AlbumFormRefusalTest, MakeAlbumRefusesWithAMessage)
{
    const RefusalCase &c = GetParam();
    copyShippedTemplates();
    TAlbumForm &form = openForm({localEntry(40, 30)});
    QString output = c.output;
    // "@templateout" becomes the template folder's path with "out" added, a path that starts
    // inside the template's own folder.
    output.replace(QStringLiteral("@template"), form.SelectedTemplate()->folder());
    form.eOutput->setText(output);
    // Clearing the selection leaves no template chosen.
    if (c.clearSelection)
        form.lbTemplateList->clearSelection();
    const QStringList messages = clickAndCollect(form, form.btnCreate);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QLatin1String(c.messagePart)))
        << messages.first().toStdString();
    EXPECT_FALSE(form.Generating());
    EXPECT_TRUE(form.btnCreate->isVisible());
    // The album document stays null, which proves a refused run writes no settings.
    EXPECT_TRUE(album.isNull()) << "nothing is stored for a refused run";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, AlbumFormRefusalTest,
    ::testing::Values(RefusalCase{"no template", true, "/tmp/x/", "template"},
                      RefusalCase{"empty", false, "", "folder"},
                      RefusalCase{"relative", false, "album", "full path"},
                      RefusalCase{"template folder", false, "@template", "template's own"},
                      RefusalCase{"inside it", false, "@templateout", "template's own"}),
    [](const auto &info) { return std::string("case") + std::to_string(info.index); });

TEST_F(AlbumFormTest, AFolderOfOtherFilesIsUsedOnlyWhenTheUserSaysSo)
{
    copyShippedTemplates();
    TAlbumForm &form = openForm({localEntry(40, 30)});
    const QString out = outFolder("mine");
    writeFile(out + "index.html", "my own page");
    form.eOutput->setText(out);
    // No (as the message watcher answers): nothing is made, the user's file stays.
    const QStringList asked = clickAndCollect(form, form.btnCreate);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(QLatin1String("already holds files")));
    EXPECT_FALSE(form.Generating());
    EXPECT_EQ(readFile(out + "index.html"), "my own page");
    // Yes: the album is made there; after that the folder is the album's own and
    // nobody asks again.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                box->button(QMessageBox::Yes)->click();
        }
    });
    // The spy exists before the click, so an albumDone emitted during the click is still recorded,
    // and the wait is skipped.
    QSignalSpy done(&form, &TAlbumForm::albumDone);
    form.btnCreate->click();
    ASSERT_TRUE(!done.isEmpty() || done.wait(120000));
    EXPECT_NE(readFile(out + "index.html"), "my own page");
    // Once the album has been made there, the folder counts as the album's own, so a new run asks
    // nothing and reports nothing.
    EXPECT_EQ(makeAlbum(form), QStringList());
}

TEST_F(AlbumFormTest, OutputFolderGetsItsSeparatorVisiblyAndPreviewFindsThePage)
{
    copyShippedTemplates();
    TAlbumForm &form = openForm({localEntry(64, 48)});
    const QString out = outFolder("sep"); // ends with its separator
    // The separator is removed before the run, and the field must show it again afterwards. The
    // preview button turns on only after a run has made the page.
    form.eOutput->setText(out.chopped(1));
    EXPECT_FALSE(form.btnView->isEnabled());
    EXPECT_EQ(makeAlbum(form), QStringList());
    EXPECT_EQ(form.eOutput->text(), out);
    EXPECT_TRUE(form.btnView->isEnabled());
    EXPECT_EQ(form.PBGenerate->maximum(), 100);
}

TEST_F(AlbumFormTest, ClosingIsRefusedDuringARunAndCancelLeavesAUsableDialog)
{
    copyShippedTemplates();
    QList<TFileEntry *> entries;
    // Forty 1600x1200 pictures keep the run busy long enough to be checked and cancelled while it
    // is still going.
    for (int i = 0; i < 40; ++i)
        entries << localEntry(1600, 1200);
    TAlbumForm &form = openForm(entries);
    form.eOutput->setText(outFolder("cancel"));
    form.cbPresetSizes->setCurrentIndex(0);
    form.btnCreate->click();
    // The click returns while the run is still going, so the run does not block the event loop.
    ASSERT_TRUE(form.Generating());
    EXPECT_TRUE(form.btnCancel->isVisible());
    EXPECT_TRUE(form.PBGenerate->isVisible());
    EXPECT_FALSE(form.btnCreate->isVisible());
    EXPECT_FALSE(form.btnView->isVisible());
    EXPECT_FALSE(form.btnClose->isEnabled());

    // Neither the title bar nor Escape closes it while the run goes on.
    EXPECT_FALSE(form.close());
    form.reject();
    EXPECT_TRUE(form.isVisible());

    form.btnCancel->click();
    // The Cancel button stays disabled as "Stopping..." until the run has really ended. It is then
    // restored and hidden.
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Stopping..."));
    EXPECT_FALSE(form.btnCancel->isEnabled());
    const QStringList messages = waitDone(form);
    EXPECT_EQ(messages, QStringList()) << "a stop asked for is not reported";
    EXPECT_FALSE(form.Generating());
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("&Cancel"));
    EXPECT_TRUE(form.btnCancel->isEnabled());
    EXPECT_FALSE(form.btnCancel->isVisible());
    EXPECT_TRUE(form.btnClose->isEnabled());
    EXPECT_FALSE(QFile::exists(outFolder("cancel") + "index.html"));
    const int written = QDir(outFolder("cancel") + "images").entryList(QDir::Files).size();
    // A full run writes 40 × 2 = 80 files, a full image and a thumbnail for each picture, so fewer
    // files shows the stop cut the run short.
    EXPECT_LT(written, 80) << "the run stopped before every picture was written";

    // A fresh run with the same dialog makes the whole album.
    form.cbPresetSizes->setCurrentIndex(1);
    EXPECT_EQ(makeAlbum(form), QStringList());
    EXPECT_TRUE(QFile::exists(outFolder("cancel") + "index.html"));
    EXPECT_EQ(QDir(outFolder("cancel") + "images").entryList(QDir::Files).size(), 80);
    EXPECT_TRUE(form.close());
}

TEST_F(AlbumFormTest, FailuresNameThePageOrPicture)
{
    // This template has a stylesheet that is not XML and a copy mask "[". The run's only message
    // must name broken.xsl.
    writeFile(templatesFolder() + "bad/template.xml",
              "<t><name>Bad</name><files><f>index.html</f><f>broken.xsl</f></files>"
              "<copy><c mask=\"[\">assets</c></copy></t>");
    writeFile(templatesFolder() + "bad/index.html", kMinimalStylesheet);
    writeFile(templatesFolder() + "bad/broken.xsl", "<xsl:stylesheet not xml");
    TAlbumForm &form = openForm({localEntry(40, 30)});
    form.eOutput->setText(outFolder("bad"));
    const QStringList messages = makeAlbum(form);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QLatin1String("broken.xsl")))
        << messages.first().toStdString();

    // A picture that cannot be read is left out and named; the album is still made.
    writeFile(templatesFolder() + "bad/template.xml",
              "<t><name>Bad</name><files><f>index.html</f></files></t>");
    TFileEntry *damaged = localEntry(40, 30);
    // The PNG is overwritten with text, so the picture can no longer be read.
    writeFile(damaged->Path, "not a picture");
    TAlbumForm &second = openForm({localEntry(40, 30), damaged});
    second.eOutput->setText(outFolder("left-out"));
    const QStringList remarks = makeAlbum(second);
    // Exactly one remark, naming the unreadable picture's path, while the page is still written.
    ASSERT_EQ(remarks.size(), 1);
    EXPECT_TRUE(remarks.first().contains(damaged->Path)) << remarks.first().toStdString();
    EXPECT_TRUE(QFile::exists(outFolder("left-out") + "index.html"));
}

TEST_F(AlbumFormTest, InvalidCopyMaskIsShownAsAMessageBox)
{
    writeFile(templatesFolder() + "mask/template.xml",
              "<t><name>Mask</name><files><f>index.html</f></files>"
              "<copy><c mask=\"[\">assets</c></copy></t>");
    writeFile(templatesFolder() + "mask/index.html", kMinimalStylesheet);
    writeFile(templatesFolder() + "mask/assets/a.css", "a{}");
    TAlbumForm &form = openForm({localEntry(40, 30)});
    form.eOutput->setText(outFolder("mask"));
    const QStringList messages = makeAlbum(form);
    ASSERT_FALSE(messages.isEmpty());
    // The invalid mask is reported with this exact text, nothing from assets is copied, and the
    // page is still made.
    EXPECT_EQ(messages.first(), QStringLiteral("Invalid mask \"[\" entered, see documentation"));
    EXPECT_FALSE(QFile::exists(outFolder("mask") + "assets/a.css"));
    EXPECT_TRUE(QFile::exists(outFolder("mask") + "index.html"));
}
