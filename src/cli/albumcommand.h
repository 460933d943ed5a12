#pragma once

#include <QStringList>

namespace lumenbox::cli {

// "album ..." and "album --list-templates"; returns the exit code.
int runAlbumCommand(QStringList args);
extern const char kAlbumUsage[];

} // namespace lumenbox::cli
