#pragma once

#include "imagecodecs.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace lumenbox {

// The save dialog for pictures: one file type a writable format, the type of the
// picture's own file preselected, overwrite confirmation on.
struct ImageSaveRequest
{
    QString folder;    // where the dialog starts
    QString fileName;  // the name it proposes
    QString extension; // lower case, no dot: the type to preselect; empty for none
};

// The dialog's file types ("JPEG Bitmap (*.jpg)" ...) and the one for an extension.
QStringList ImageSaveFilters();
QString ImageSaveFilterFor(const QString &extension);

// Shows the dialog modally; the chosen path, empty when cancelled. With `options` the
// dialog also offers the format options of the chosen type (a JPEG's quality) and
// fills them in.
QString AskImageSavePath(QWidget *parent, const ImageSaveRequest &request,
                         imaging::SaveOptions *options = nullptr);

} // namespace lumenbox
