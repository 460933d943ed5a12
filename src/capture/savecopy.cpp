#include "savecopy.h"

#include "error.h"
#include "fileentry.h"

#include <QFileInfo>

namespace lumenbox {

using namespace imaging;

namespace {

// The extension of the type a picture was loaded from, where it can be written.
QString loadedExtension(const TFileEntry &entry)
{
    switch (entry.FileType) {
    case ftJPEG:
        return QStringLiteral("jpg");
    case ftPNG:
        return QStringLiteral("png");
    case ftGIF:
        return QStringLiteral("gif");
    case ftTIFF:
        return QStringLiteral("tif");
    case ftJP2:
        return QStringLiteral("jp2");
    case ftJ2K:
        return QStringLiteral("j2k");
    default:
        break;
    }
    const QString suffix = QFileInfo(entry.Path).suffix().toLower();
    return writableExtensions().contains(suffix) ? suffix : QString();
}

} // namespace

ImageSaveRequest SaveCopyRequest(const TFileEntry &entry)
{
    return {entry.SaveCopyFolder(), entry.SaveCopyFileName(), loadedExtension(entry)};
}

bool SaveCopyAs(TFileEntry &entry, QWidget *parent, const SaveCopyAsker &ask)
{
    if (entry.Uploading)
        return false;
    QImage picture;
    entry.Load(picture, false, QString());
    if (picture.isNull())
        throw Error(QStringLiteral("Cannot open file %1").arg(entry.Path));
    SaveOptions options;
    const ImageSaveRequest request = SaveCopyRequest(entry);
    const QString target =
        ask ? ask(request, options) : AskImageSavePath(parent, request, &options);
    if (target.isEmpty())
        return false;
    // The entry's own file chosen (after the overwrite question): it now holds the
    // turned picture, so the entry's transforms go, or every later load would turn
    // it once more.
    const QString own = entry.isInMemory() ? QString() : QFileInfo(entry.Path).canonicalFilePath();
    saveImageFile(picture, target, options);
    if (!own.isEmpty() && QFileInfo(target).canonicalFilePath() == own) {
        entry.Rotate = 0;
        entry.Flip = false;
        entry.Reverse = false;
    }
    return true;
}

} // namespace lumenbox
