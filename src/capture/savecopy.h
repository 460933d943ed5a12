#pragma once

#include "imagecodecs.h"
#include "imagesavedialog.h"

#include <functional>

class QWidget;

namespace lumenbox {

class TFileEntry;

// Asks where a copy goes: the proposal in, the chosen path out (empty: cancelled),
// with the format options filled in. The image save dialog by default.
using SaveCopyAsker =
    std::function<QString(const ImageSaveRequest &request, imaging::SaveOptions &options)>;

// What the save dialog proposes for an entry: its file's folder and name (for an
// in-memory picture the text after the colon), and the type of the loaded picture.
ImageSaveRequest SaveCopyRequest(const TFileEntry &entry);

// "Save copy as..": loads the entry's picture with its rotation and mirroring, asks
// where to put it, and writes it there in the format of the chosen extension. The
// entry keeps its path, transforms and pictures, except when the copy replaced the
// entry's own file: its transforms are then in the file and the entry's become
// neutral (its pictures are the caller's to remake). Nothing happens for an entry
// being uploaded. True when a copy was written; a picture that cannot be read or
// written throws lumenbox::Error.
bool SaveCopyAs(TFileEntry &entry, QWidget *parent, const SaveCopyAsker &ask = {});

} // namespace lumenbox
