/*
 * Provides the fixture and helpers shared by the album dialog tests. Each test gets a temporary
 * folder, an emptied templates folder under the program folder, pictures drawn on request and
 * dialogs that stay alive until the fixture is destroyed. Message boxes are closed by a polling
 * timer, and the click and wait helpers return their texts, so a modal box never blocks a test.
 */
#pragma once

#include "albumform.h"
#include "fileentry.h"
#include "fileutils.h"
#include "testenv.h"
#include "webtestutil.h"
#include "xmldocument.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumenbox::test {

// One page with the album's title and every picture, as the shipped templates make.
inline const QByteArray kMinimalStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"album\"><html><head><title><xsl:value-of select=\"title\"/></title>"
    "</head><body><xsl:for-each select=\"images/image\"><img src=\"{image}\" alt=\"{title}\"/>"
    "</xsl:for-each></body></html></xsl:template></xsl:stylesheet>";

// Creates the parent folders, then saves a dark cyan PNG with a yellow block in its top-left
// corner, half the width by a third of the height; for example 40x30 gives a 20x10 block. A failed
// save ends only this function, not the calling test.
inline void writePicture(const QString &path, int width, int height)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The painter is a temporary that is destroyed at the end of this statement, so painting is
    // finished before the save.
    QPainter(&picture).fillRect(0, 0, width / 2, height / 3, Qt::yellow);
    ASSERT_TRUE(picture.save(path, "PNG"));
}

// Copies every file under from, keeping the relative layout; to must end with a separator, because
// paths are joined by plain concatenation. It returns false at the first failed copy, and
// QFile::copy fails when the target already exists.
inline bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

// Closes every message box the dialog shows and keeps its text. The boxes are modal,
// so the check runs from a timer inside their own event loop.
class MessageWatcher
{
public:
    // The timer runs every 20 ms in whatever event loop is active, whether a modal box's own loop
    // or a QSignalSpy wait. It stops when the watcher goes out of scope.
    MessageWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible()) {
                    texts << box->text();
                    box->done(QMessageBox::Ok);
                }
            }
        });
        m_timer.start(20);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

class AlbumFormTest : public ::testing::Test
{
protected:
    // Any templates left by an earlier test are removed, because the templates folder lives in the
    // program folder shared by all tests.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(templatesFolder()).removeRecursively();
        QDir().mkpath(templatesFolder());
    }

    static QString templatesFolder() { return ProgramFolder() + QStringLiteral("data/templates/"); }
    static void copyShippedTemplates()
    {
        ASSERT_TRUE(
            copyTree(QStringLiteral(LUMENBOX_SOURCE_DIR "/data/templates/"), templatesFolder()));
    }
    QString outFolder(const char *name) const
    {
        return m_dir.path() + QStringLiteral("/out/") + QLatin1String(name) + QLatin1Char('/');
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The picture file and title are numbered by how many entries exist so far, and Order is that
    // count plus 1. For example, the first call gives pic0.png, "Picture 0" and Order 1. The
    // fixture owns every entry.
    TFileEntry *localEntry(int width, int height)
    {
        auto entry = std::make_unique<TFileEntry>();
        entry->Path = m_dir.filePath(QStringLiteral("pictures/pic%1.png").arg(m_entries.size()));
        writePicture(entry->Path, width, height);
        entry->Title = QStringLiteral("Picture %1").arg(m_entries.size());
        entry->Order = int(m_entries.size()) + 1;
        m_entries.push_back(std::move(entry));
        return m_entries.back().get();
    }
    TFileEntry *uploadedEntry(const QString &url)
    {
        // An uploaded entry still has a 20x20 local file; only its URLs and service mark it as
        // uploaded.
        TFileEntry *entry = localEntry(20, 20);
        entry->ImageUrl = url;
        entry->ThumbUrl = url;
        entry->ServiceUrl = QStringLiteral("catbox");
        return entry;
    }

    // The dialog is pointed at the fixture's album and a temporary ini, then shown without exec,
    // so the test keeps control. It lives as long as the fixture.
    TAlbumForm &openForm(const QList<TFileEntry *> &entries)
    {
        auto form = std::make_unique<TAlbumForm>();
        form->FAlbumSettings = &album;
        form->FFileList = entries;
        form->IniFile = m_dir.filePath(QStringLiteral("lumenbox.ini"));
        form->show();
        m_forms.push_back(std::move(form));
        return *m_forms.back();
    }

    static void selectRow(TAlbumForm &form, const QString &row)
    {
        for (int i = 0; i < form.lbTemplateList->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = form.lbTemplateList->topLevelItem(i);
            if (item->text(0) + QLatin1Char('|') + item->text(1) == row) {
                form.lbTemplateList->setCurrentItem(item);
                return;
            }
        }
        // Not fatal: the test goes on with whatever row was selected before.
        ADD_FAILURE() << "no row " << row.toStdString();
    }

    // Clicks and returns the texts of the message boxes the click showed.
    static QStringList clickAndCollect(TAlbumForm &, QAbstractButton *button)
    {
        MessageWatcher watcher;
        button->click();
        return watcher.texts;
    }
    // Waits for the run to end; the texts of the message boxes it showed.
    static QStringList waitDone(TAlbumForm &form)
    {
        MessageWatcher watcher;
        QSignalSpy done(&form, &TAlbumForm::albumDone);
        // A run that has already ended needs no wait.
        EXPECT_TRUE(!form.Generating() || done.wait(120000)) << "the run did not end";
        return watcher.texts;
    }
    // Makes the album with the dialog's present choices.
    static QStringList makeAlbum(TAlbumForm &form)
    {
        MessageWatcher watcher;
        QSignalSpy done(&form, &TAlbumForm::albumDone);
        form.btnCreate->click();
        // The run either started or had already ended inside the click, leaving a recorded
        // albumDone. Otherwise, the collected message texts explain why nothing started.
        EXPECT_TRUE(form.Generating() || !done.isEmpty())
            << "Make Album did not start a run: " << watcher.texts.join(' ').toStdString();
        if (form.Generating()) {
            EXPECT_TRUE(done.wait(120000)) << "the run did not end";
        }
        return watcher.texts;
    }

    XmlDocument album; // the main window's album settings
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<TFileEntry>> m_entries;
    std::vector<std::unique_ptr<TAlbumForm>> m_forms;
};

} // namespace lumenbox::test
