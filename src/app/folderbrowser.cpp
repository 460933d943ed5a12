#include "folderbrowser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>

namespace lumenbox {

namespace {

// Drops trailing "/" and "\" but keeps the root folder itself.
QString withoutTrailingSeparator(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && (path[end - 1] == QLatin1Char('/') || path[end - 1] == QLatin1Char('\\')))
        --end;
    return path.left(end);
}

// Where the chooser opens: the initial folder when it exists, else the desktop.
QString startFolder(const QString &initialFolder)
{
    if (!initialFolder.isEmpty() && QFileInfo(initialFolder).isDir())
        return QFileInfo(initialFolder).absoluteFilePath();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

// The folder the chooser would give back at this moment: the one picked in its list or
// typed in its name field, else the folder it shows.
QString selectedFolder(const QFileDialog &dialog)
{
    const QString picked = dialog.selectedFiles().value(0);
    if (!picked.isEmpty() && QFileInfo(picked).isDir())
        return withoutTrailingSeparator(picked);
    return withoutTrailingSeparator(dialog.directory().absolutePath());
}

void addStatusLine(QFileDialog &dialog)
{
    auto label = new QLabel(&dialog);
    label->setObjectName(QStringLiteral("statusLine"));
    // A long path must not widen the dialog.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextFormat(Qt::PlainText);
    if (auto grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog.layout())
        dialog.layout()->addWidget(label);

    const auto update = [&dialog, label] { label->setText(selectedFolder(dialog)); };
    // A folder picked in the list, a folder entered, a name typed.
    QObject::connect(&dialog, &QFileDialog::currentChanged, label, update);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, label, update);
    if (auto name = dialog.findChild<QLineEdit *>())
        QObject::connect(name, &QLineEdit::textChanged, label, update);
    update();
}

void centreOnScreen(QDialog &dialog, QWidget *parent)
{
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    dialog.resize(dialog.sizeHint().boundedTo(area.size()));
    QRect frame(QPoint(), dialog.size());
    frame.moveCenter(area.center());
    // Moving before the dialog is shown also keeps it from centring on its parent.
    dialog.move(frame.topLeft());
}

} // namespace

bool BrowseForFolder(const QString &title, const QString &initialFolder, bool statusLine,
                     QString &folder, QWidget *parent)
{
    QFileDialog dialog(parent, title);
    // Our own widgets, so the status line can be added under them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(startFolder(withoutTrailingSeparator(initialFolder)));
    if (statusLine)
        addStatusLine(dialog);
    centreOnScreen(dialog, parent);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString chosen = withoutTrailingSeparator(dialog.selectedFiles().value(0));
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return false;
    folder = chosen;
    return true;
}

} // namespace lumenbox
