#pragma once

#include <QString>

namespace lumenbox {

// The folder that holds data/, services.enc, lumenbox.ini and Temp/, ending with "/":
// $LUMENBOX_HOME when set; else the executable's folder when it holds data/;
// else the user's data folder, seeded on first use from the installed share folder.
QString ProgramFolder();
// The installed share folder (…/share/lumenbox/ with services.enc): beside the
// executable's bin folder, else the one compiled in; empty when neither exists.
QString InstalledShareFolder();

// The size of a file in bytes; -1 when there is no such file or folder.
qint64 FileSizeOf(const QString &path);

// The four-part version of the program (empty path) formatted with `format`, whose
// successive "%d" take major, minor, release and build. Other files carry no version
// resource here and give empty text.
QString FileVersionText(const QString &path, const QString &format);

// Every "\" becomes "/", then every "//" becomes "/" (one pass, left to right).
QString NormalizePath(const QString &path);
// The folder with one "/" at its end.
QString WithTrailingSlash(QString folder);

// 1-based position of the last occurrence of `part` in `text`; 0 when none.
int LastPos(const QString &part, const QString &text);

// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const QString &path);

// File attributes, with the values of the classic attribute mask.
enum FileAttribute : unsigned {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faDirectory = 0x10,
    faArchive = 0x20,
    faSymLink = 0x400,
};
// True when the path's attributes hold every bit of `mask`; false when unreadable.
bool HasAttributes(const QString &path, unsigned mask);

// Copies a file to a file or into an existing folder. Throws Error
// "Cannot open file %s" / "Cannot create file %s".
void CopyFileTo(const QString &source, const QString &destination);

void DeleteIfExists(const QString &path);

// A not yet existing "{GUID}.tmp" path in ProgramFolder() + "Temp/" (created when missing).
QString TempGuidFileName();

// A not yet existing path with `extension` in the system temporary folder. The
// empty "~XXXXXX" file that reserved the name is left in place.
QString TempFileWithExtension(const QString &extension);

} // namespace lumenbox
