// Albums made through the dialog: with every shipped template, opened in headless
// Chromium, and from stored settings that lumenbox-cli turns into the same album.
#include "albumform.h"
#include "albumformtestsupport.h"
#include "albumsettings.h"
#include "htmlviewer.h"
#include "projectfile.h"
#include "templatemanager.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// Each row stores its index into form.Templates().Templates under Qt::UserRole. The row whose
// template folder has folderName as its last path part becomes current. When no row matches, the
// test is marked failed but keeps running, because ADD_FAILURE is not fatal.
void selectTemplateFolder(TAlbumForm &form, const QString &folderName)
{
    for (int i = 0; i < form.lbTemplateList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = form.lbTemplateList->topLevelItem(i);
        const int index = item->data(0, Qt::UserRole).toInt();
        if (QDir(form.Templates().Templates[size_t(index)]->folder()).dirName() == folderName) {
            form.lbTemplateList->setCurrentItem(item);
            return;
        }
    }
    ADD_FAILURE() << "no template in " << folderName.toStdString();
}

// Returns the position of the first settings-page control with that name, or -1 when the page has
// none. Callers assert the result is not negative before they index with it.
int controlIndex(const HtmlViewer *viewer, const QString &name)
{
    const auto &controls = viewer->FormControls();
    for (int i = 0; i < controls.size(); ++i) {
        if (controls[i].name == name)
            return i;
    }
    return -1;
}

// Every file below `folder` with a digest of its bytes, by relative path.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keys are relative to the folder, so two albums written to different places compare equal
        // when they hold the same files with the same SHA-256 digests.
        files.insert(QDir(folder).relativeFilePath(file),
                     QCryptographicHash::hash(readFile(file), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

} // namespace

// Every shipped template, at least three of them, renders the same three pictures into its own
// folder, named after the template's folder. One Python script then checks all the pages together.
TEST_F(AlbumFormTest, EveryShippedTemplateMakesPagesThatWorkInChromium)
{
    copyShippedTemplates();
    TAlbumForm &form = openForm({localEntry(64, 48), localEntry(30, 60), localEntry(50, 50)});
    // The title mixes non-ASCII text with HTML special characters. The same string is handed to
    // the check script, so the pages can be compared against it.
    const QString title = QStringLiteral("Sommer — 夏 <b>&</b>");
    const QString root = m_dir.path() + QStringLiteral("/albums/");
    ASSERT_GE(form.Templates().Templates.size(), 3u);
    for (const auto &t : form.Templates().Templates) {
        const QString slug = QDir(t->folder()).dirName();
        selectTemplateFolder(form, slug);
        // Guards against selecting by folder name landing on a different template than the one
        // being looped over.
        ASSERT_EQ(form.SelectedTemplate(), t.get());
        form.eAlbumTitle->setText(title);
        form.eOutput->setText(root + slug);
        EXPECT_EQ(makeAlbum(form), QStringList()) << slug.toStdString();
        EXPECT_TRUE(QFile::exists(root + slug + QStringLiteral("/index.html")))
            << slug.toStdString();
        // Three pictures each give a full image and a thumbnail, so 3 × 2 = 6 files.
        EXPECT_EQ(QDir(root + slug + QStringLiteral("/images")).entryList(QDir::Files).size(), 6)
            << slug.toStdString();
    }

    QProcess check;
    // Merging the channels keeps the script's error output in the text that is printed when the
    // exit code is not 0.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(
        QStringLiteral("python3"),
        {QStringLiteral(LUMENBOX_SOURCE_DIR "/tests/album/check_album_pages.py"), root, title});
    // The timeout is in milliseconds: 280 seconds for every page together.
    ASSERT_TRUE(check.waitForFinished(280000)) << "the Chromium check did not finish";
    const QString output = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
    // The script must also report how many pages it checked, at least one per template, so an exit
    // code of 0 after checking nothing still fails.
    const QRegularExpressionMatch checked =
        QRegularExpression(QStringLiteral("checked (\\d+) page")).match(output);
    ASSERT_TRUE(checked.hasMatch()) << output.toStdString();
    EXPECT_GE(checked.captured(1).toInt(), int(form.Templates().Templates.size()));
}

// Choices made in the dialog go through a project file and a second dialog unchanged. The
// command-line program, given the same project, then writes a byte-identical album.
TEST_F(AlbumFormTest, StoredSettingsRoundTripAndMakeTheSameAlbumAsTheCommandLine)
{
    copyShippedTemplates();
    // The uploaded entry sits between two local ones, so the checks below see how local files are
    // numbered around it.
    const QList<TFileEntry *> entries = {localEntry(64, 48),
                                         uploadedEntry(QStringLiteral("https://img.example/u.png")),
                                         localEntry(30, 60)};
    TAlbumForm &first = openForm(entries);
    selectTemplateFolder(first, QStringLiteral("classic"));
    ASSERT_TRUE(waitReady(first.HTMLSettings));
    const int layout = controlIndex(first.HTMLSettings, QStringLiteral("layout"));
    const int intro = controlIndex(first.HTMLSettings, QStringLiteral("intro"));
    ASSERT_GE(layout, 0);
    ASSERT_GE(intro, 0);
    // The intro holds & and < so the page must escape them. Its escaped form is looked for in
    // index.html further down.
    first.HTMLSettings->SetControlValue(layout, QStringLiteral("two"));
    first.HTMLSettings->SetControlValue(intro, QStringLiteral("Hello & <welcome>"));
    first.eOutput->setText(outFolder("dialog"));
    first.eIOuput->setText(QStringLiteral("pics"));
    // Selects the fourth resize preset; the reopened dialog must show the same row.
    first.cbPresetSizes->setCurrentIndex(3);
    first.cbPresetThSizes->setEditText(QStringLiteral("120x120"));
    first.cbStandartFormat->setCurrentIndex(first.cbStandartFormat->findText("PNG"));
    // Accepting the dialog writes its choices into the fixture's album document, which
    // StoredAlbumParam reads back.
    first.btnClose->click();
    EXPECT_EQ(first.result(), QDialog::Accepted);
    EXPECT_EQ(StoredAlbumParam(album, QStringLiteral("layout")), QStringLiteral("two"));

    // Saved with the project and opened again.
    const QString project = path(QStringLiteral("p.lbp"));
    WriteProjectFile(project, album.root(),
                     QList<const TFileEntry *>(entries.cbegin(), entries.cend()));
    // The album document is replaced by what the project file gives back, so the second dialog
    // sees only what survived saving and reading.
    album = ReadProjectFile(project).album;
    TAlbumForm &second = openForm(entries);
    ASSERT_NE(second.SelectedTemplate(), nullptr);
    EXPECT_EQ(QDir(second.SelectedTemplate()->folder()).dirName(), QStringLiteral("classic"));
    EXPECT_EQ(second.eOutput->text(), outFolder("dialog"));
    EXPECT_EQ(second.eIOuput->text(), QStringLiteral("pics"));
    EXPECT_EQ(second.cbPresetSizes->currentIndex(), 3);
    EXPECT_EQ(second.cbPresetThSizes->currentText(), QStringLiteral("120x120"));
    EXPECT_EQ(second.cbStandartFormat->currentText(), QStringLiteral("PNG"));
    ASSERT_TRUE(waitReady(second.HTMLSettings));
    const auto &controls = second.HTMLSettings->FormControls();
    ASSERT_GE(controlIndex(second.HTMLSettings, QStringLiteral("layout")), 0);
    EXPECT_EQ(controls[controlIndex(second.HTMLSettings, QStringLiteral("layout"))].value,
              QStringLiteral("two"));
    EXPECT_EQ(controls[controlIndex(second.HTMLSettings, QStringLiteral("intro"))].value,
              QStringLiteral("Hello & <welcome>"));
    EXPECT_EQ(makeAlbum(second), QStringList());

    QProcess cli;
    cli.setProcessChannelMode(QProcess::MergedChannels);
    // Same project, but a different output folder, so the two trees can be compared side by side.
    cli.start(QStringLiteral(LUMENBOX_BINARY_DIR "/bin/lumenbox-cli"),
              {QStringLiteral("album"), QStringLiteral("--project"), project,
               QStringLiteral("--out"), outFolder("cli")});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAll().toStdString();

    const QMap<QString, QByteArray> dialogTree = tree(outFolder("dialog"));
    // The images folder is "pics". The names im_0 and th_2 match the positions of the first and
    // third entries, the two local ones.
    EXPECT_TRUE(dialogTree.contains(QStringLiteral("pics/im_0.png")));
    EXPECT_TRUE(dialogTree.contains(QStringLiteral("pics/th_2.png")));
    EXPECT_TRUE(readFile(outFolder("dialog") + "index.html").contains("Hello &amp; &lt;welcome"));
    // Every relative path and digest must match, so the command line and the dialog produce the
    // same files.
    EXPECT_EQ(tree(outFolder("cli")), dialogTree);
}

TEST_F(AlbumFormTest, SwitchingToATemplateWithoutSettingsDropsTheStoredParams)
{
    copyShippedTemplates();
    // This template.xml has no params element, so the template has no settings page.
    writeFile(templatesFolder() + "plain/template.xml",
              "<t><name>Plain</name><files><f>index.html</f></files></t>");
    writeFile(templatesFolder() + "plain/index.html", kMinimalStylesheet);
    // The stored name selects a shipped template whose page has a layout field, and the stored
    // layout=two must show in that field.
    album = XmlDocument::parse("<Album><name>Classic captioned page</name><params><param "
                               "name=\"layout\">two</param></params></Album>",
                               QStringLiteral("a"));
    TAlbumForm &form = openForm({localEntry(20, 20)});
    ASSERT_TRUE(waitReady(form.HTMLSettings));
    // QList::value returns an empty control for index -1, so a missing field fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(form.HTMLSettings->FormControls()
                  .value(controlIndex(form.HTMLSettings, QStringLiteral("layout")))
                  .value,
              QStringLiteral("two"));
    selectTemplateFolder(form, QStringLiteral("plain"));
    form.btnClose->click();
    const AlbumSettings stored = ReadAlbumSettings(album);
    EXPECT_EQ(stored.templateName, QStringLiteral("Plain"));
    // The params must be absent, not merely empty, once the chosen template has no settings.
    EXPECT_FALSE(stored.params.has_value());

    // The title-bar button stores nothing.
    TAlbumForm &again = openForm({localEntry(20, 20)});
    again.eOutput->setText(QStringLiteral("/somewhere/else/"));
    // The output field was changed, yet closing from the title bar must leave the stored bytes
    // untouched.
    const QByteArray before = album.toBytes();
    EXPECT_TRUE(again.close());
    EXPECT_EQ(album.toBytes(), before);
}

TEST_F(AlbumFormTest, ClosingBeforeTheSettingsPageHasLoadedKeepsItsValues)
{
    copyShippedTemplates();
    album = XmlDocument::parse("<Album><name>Classic captioned page</name><params><param "
                               "name=\"layout\">two</param></params></Album>",
                               QStringLiteral("a"));
    TAlbumForm &form = openForm({localEntry(20, 20)});
    // The check only means something while the page is still loading; if it has already loaded,
    // the test cannot tell the two cases apart.
    ASSERT_FALSE(form.HTMLSettings->isReady()) << "the page loaded too soon to tell";
    form.btnClose->click();
    const AlbumSettings stored = ReadAlbumSettings(album);
    ASSERT_TRUE(stored.params.has_value());
    // Params are stored as name=value strings, so the stored layout shows up as "layout=two".
    EXPECT_TRUE(stored.params->contains(QStringLiteral("layout=two")))
        << stored.params->join(' ').toStdString();
    // Fields with nothing stored keep the page's own defaults.
    EXPECT_TRUE(stored.params->contains(QStringLiteral("numbering=yes")))
        << stored.params->join(' ').toStdString();
}
