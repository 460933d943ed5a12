#pragma once

#include <QString>

#include <functional>

namespace lumenbox {

// Registers album files and the image "Send to" entry for this user, at every start:
// under the user's data folder a MIME package for "*.lbp"
// (mime/packages/lumenbox-album.xml), the desktop entries applications/lumenbox.desktop
// and applications/lumenbox-sendto.desktop, and the program icon in the hicolor theme.
// Nothing is written when the MIME database already gives "*.lbp" a type of someone
// else, our package exists or an installed copy of the program brings its own desktop
// entry (kAppId); each other file is written only when absent. Every error
// is ignored: without rights the program simply runs without the association.
void WriteFileAssociation(const QString &programPath);

// One Exec argument quoted by the Desktop Entry rules: inside double quotes when it holds
// a reserved character (with '"', '`', '$' and '\' escaped by a backslash), and every
// '%' doubled so it is not taken for a field code. The result still needs
// desktopStringEscape() before it goes into the file.
QString desktopExecArgument(const QString &argument);

// Escapes a value for a desktop entry file: '\' becomes "\\", and newline, tab and
// carriage return their escape sequences.
QString desktopStringEscape(const QString &value);

namespace detail {

inline constexpr char kAlbumMimeType[] = "application/x-lumenbox-album";
// The name of the installed desktop entry, MIME package, icons and AppStream file.
inline constexpr char kAppId[] = "com.zentrel.Lumenbox";

// The installed desktop entry found in the data folders; empty when there is none.
QString installedDesktopEntry();

// The MIME type the database gives a file named "x.lbp" when it is a specific one that
// is not ours; empty otherwise.
QString foreignAlbumType();

// WriteFileAssociation with the MIME cache refresh given by the caller; `refresh` gets
// the mime folder and runs only after the package was written.
using MimeRefresh = std::function<void(const QString &mimeDir)>;
void writeFileAssociation(const QString &programPath, const MimeRefresh &refresh);
// Starts update-mime-database on the folder, detached, when the program exists.
void startMimeDatabaseUpdate(const QString &mimeDir);

QByteArray albumMimePackage();
QByteArray mainDesktopEntry(const QString &programPath);
QByteArray sendToDesktopEntry(const QString &programPath);

} // namespace detail

} // namespace lumenbox
