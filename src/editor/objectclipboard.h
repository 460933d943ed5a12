#pragma once

#include "drawobject.h"

#include <QByteArray>

#include <optional>
#include <vector>

class QMimeData;

namespace lumenbox {

// Drawing objects on the clipboard: a JSON document of our own under
// kObjectsMimeType, and beside it a picture of the objects for other programs.
// What comes back from the clipboard may have been put there by anyone, so it is
// read within the bounds of objectclipboard.cpp and refused whole when anything in
// it is out of them.
inline constexpr char kObjectsMimeType[] = "application/x-lumenbox-objects";

QByteArray encodeObjects(const std::vector<DrawObject> &objects);
// The objects of `data`, or nothing when it is not a valid, bounded document.
std::optional<std::vector<DrawObject>> decodeObjects(const QByteArray &data);

// The objects painted on a transparent picture of their bounds. Blur and Pixelate
// objects are left out: away from the picture they hide nothing, and they must never
// carry the picture's pixels anywhere.
QImage pictureOfObjects(const std::vector<DrawObject> &objects);

// Both flavours, ready for the clipboard.
QMimeData *objectsMimeData(const std::vector<DrawObject> &objects);
// The objects on the clipboard, if it holds valid ones.
std::optional<std::vector<DrawObject>> objectsOnClipboard();

} // namespace lumenbox
