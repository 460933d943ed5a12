#pragma once

#include <QImage>

class QClipboard;

namespace lumenbox {

// Pictures on the desktop's clipboard.
namespace ClipboardPicture {

// The clipboard's picture; null when it holds none (text, files, nothing).
QImage read(const QClipboard *clipboard);
// Puts the picture on the clipboard in place of what it held.
void write(QClipboard *clipboard, const QImage &picture);

} // namespace ClipboardPicture

} // namespace lumenbox
