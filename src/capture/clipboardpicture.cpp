/*
 * Reads and writes pictures on the clipboard in its Clipboard mode rather than the selection. A
 * null clipboard, content that is not an image, or a null picture is treated as nothing to do.
 */
#include "clipboardpicture.h"

#include <QClipboard>
#include <QMimeData>

namespace lumenbox::ClipboardPicture {

QImage read(const QClipboard *clipboard)
{
    if (!clipboard)
        return QImage();
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasImage())
        return QImage();
    return qvariant_cast<QImage>(data->imageData());
}

void write(QClipboard *clipboard, const QImage &picture)
{
    if (clipboard && !picture.isNull())
        clipboard->setImage(picture, QClipboard::Clipboard);
}

} // namespace lumenbox::ClipboardPicture
