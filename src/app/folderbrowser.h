#pragma once

#include <QString>

class QWidget;

namespace lumenbox {

// Asks for a folder in an application-modal chooser centred on the screen, titled
// `title`, opened at `initialFolder` (a trailing "/" or "\" is ignored). With
// `statusLine` set, a line under the chooser (a QLabel named "statusLine") shows the
// path of the folder selected at each moment. True with `folder` set to the chosen
// folder, without a trailing "/", when one was chosen; false (and `folder` untouched)
// otherwise.
bool BrowseForFolder(const QString &title, const QString &initialFolder, bool statusLine,
                     QString &folder, QWidget *parent = nullptr);

} // namespace lumenbox
