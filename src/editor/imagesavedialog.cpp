/*
 * Builds the save dialog's file types from the writable extensions and shows a Qt save dialog.
 * `ImageSaveFilters` makes one filter per writable extension through `ImageSaveFilterFor`, which
 * labels it with `filterLabel`. `AskImageSavePath` preselects the filter for the request's
 * extension, proposes its file name and, when handed options, adds a JPEG quality box to the
 * non-native dialog's grid. That box is visible only while a JPEG filter is chosen, and its value
 * is written back when the dialog is accepted.
 */
#include "imagesavedialog.h"

#include "imagecodecs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QSpinBox>

namespace lumenbox {

namespace {

// Labels of the file types, by extension.
QString filterLabel(const QString &extension)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("jpg"), QStringLiteral("JPEG Bitmap")},
        {QStringLiteral("jpeg"), QStringLiteral("JPEG Bitmap")},
        {QStringLiteral("png"), QStringLiteral("Portable Network Graphics")},
        {QStringLiteral("gif"), QStringLiteral("CompuServe Bitmap")},
        {QStringLiteral("bmp"), QStringLiteral("Windows Bitmap")},
        {QStringLiteral("tif"), QStringLiteral("TIFF Bitmap")},
        {QStringLiteral("tiff"), QStringLiteral("TIFF Bitmap")},
    };
    // An extension missing from the table is labelled with itself in upper case, for example "xyz"
    // gives "XYZ (*.xyz)".
    return labels.value(extension, extension.toUpper());
}

} // namespace

QStringList ImageSaveFilters()
{
    QStringList filters;
    for (const QString &extension : imaging::writableExtensions())
        filters << ImageSaveFilterFor(extension);
    return filters;
}

QString ImageSaveFilterFor(const QString &extension)
{
    // An extension that cannot be written gives an empty filter, which `AskImageSavePath` treats
    // as nothing to preselect.
    if (!imaging::writableExtensions().contains(extension))
        return QString();
    return QStringLiteral("%1 (*.%2)").arg(filterLabel(extension), extension);
}

namespace {

bool isJpegFilter(const QString &filter)
{
    // The filter is matched by its pattern text; each filter built by `ImageSaveFilterFor` holds
    // exactly one "(*.ext)".
    return filter.contains(QLatin1String("(*.jpg)")) ||
           filter.contains(QLatin1String("(*.jpeg)")) || filter.contains(QLatin1String("(*.jpe)"));
}

// The format options below the file types: shown for the types that have some.
void addFormatOptions(QFileDialog &dialog, const imaging::SaveOptions &options, QSpinBox *&quality)
{
    // Without a grid layout nothing is added and `quality` stays null, so `AskImageSavePath`
    // leaves the options untouched.
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *label = new QLabel(QObject::tr("JPEG quality:"), &dialog);
    quality = new QSpinBox(&dialog);
    quality->setObjectName(QStringLiteral("jpegQuality"));
    quality->setRange(1, 100);
    quality->setValue(options.jpegQuality);
    label->setBuddy(quality);
    // The label and box go into a new row below the dialog's existing ones.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(quality, row, 1);
    auto follow = [label, quality](const QString &filter) {
        const bool jpeg = isJpegFilter(filter);
        label->setVisible(jpeg);
        quality->setVisible(jpeg);
    };
    // With the spin box as context, the connection ends when the box is destroyed. The call below
    // sets the visibility for the filter already selected.
    QObject::connect(&dialog, &QFileDialog::filterSelected, quality, follow);
    follow(dialog.selectedNameFilter());
}

} // namespace

QString AskImageSavePath(QWidget *parent, const ImageSaveRequest &request,
                         imaging::SaveOptions *options)
{
    QFileDialog dialog(parent, QObject::tr("Save"), request.folder);
    dialog.setObjectName(QStringLiteral("imageSaveDialog"));
    // The desktop's own dialog cannot show the format options.
    if (options)
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(ImageSaveFilters());
    const QString selected = ImageSaveFilterFor(request.extension);
    if (!selected.isEmpty())
        dialog.selectNameFilter(selected);
    // The suffix is appended to a typed name that has none, and "jpg" is used when the request has
    // no extension.
    dialog.setDefaultSuffix(request.extension.isEmpty() ? QStringLiteral("jpg")
                                                        : request.extension);
    dialog.selectFile(request.fileName);
    QSpinBox *quality = nullptr;
    if (options)
        addFormatOptions(dialog, *options, quality);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // The quality is written back only when the box was actually added.
    if (quality)
        options->jpegQuality = quality->value();
    return dialog.selectedFiles().constFirst();
}

} // namespace lumenbox
