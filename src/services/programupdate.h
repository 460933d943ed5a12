#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace lumenbox {

// The program's own update: the information file on the update server, the version
// comparison, and installing a downloaded archive over the program folder. The
// format of the information file is described in docs/update-server.md.

// Bounds on what the update server sends. The information file is a few lines; the
// archive bound holds for the download and for everything unpacked from it together,
// so a small archive cannot unpack into a full disk.
inline constexpr qint64 kMaxUpdateInfo = 64 << 10;
inline constexpr qint64 kMaxUpdateArchive = 1ll << 30;
inline constexpr int kMaxUpdateEntries = 20000;

// The name of the downloaded archive in the program folder, until it is installed.
inline constexpr char kUpdateArchiveName[] = "lumenbox.zip.uTMP";

struct ProgramUpdateInfo
{
    QString version;   // "1.2.3.4": one to four numbers
    QUrl archive;      // http or https
    QByteArray sha256; // 64 lower-case hex digits
    qint64 size = -1;  // the archive's size when the file gives it
    QUrl page;         // where people get the new version by hand; may be empty
};

// The address of the information file on `server` ("https://host[/path]"):
// server + "/files/upd/lumenbox.inf". Empty when `server` is empty (updates are off)
// or not an http or https address.
QUrl ProgramUpdateInfoUrl(const QString &server);

// Reads an information file fetched from `infoUrl` (relative addresses in it are
// resolved against that). Throws Error saying what is wrong.
ProgramUpdateInfo ParseProgramUpdateInfo(const QByteArray &text, const QUrl &infoUrl);

// Compares two versions number by number ("1.10" is newer than "1.9"); missing
// numbers count as 0. Negative, 0 or positive as `a` is older, the same or newer.
// Throws Error when either is not a version.
int CompareVersions(const QString &a, const QString &b);

// Whether the downloaded file holds exactly the bytes named by `sha256` (hex).
bool FileHasSha256(const QString &path, const QByteArray &sha256);

// Unpacks the ZIP archive at `archivePath` into a new folder inside `programFolder`,
// then moves every file over the program folder, replacing what is there. Nothing is
// moved unless the whole archive unpacked: an entry with ".." or an absolute name, a
// link, more than kMaxUpdateEntries entries or more than `maxUnpacked` bytes unpacked
// refuse the archive. Throws Error; the staging folder is removed
// in every case.
void InstallUpdateArchive(const QString &archivePath, const QString &programFolder,
                          qint64 maxUnpacked = kMaxUpdateArchive);

// The end of an upgrade: when `programFolder` holds kUpdateArchiveName, installs it
// and deletes it whether or not that worked. Returns the error that stopped the
// installation, empty when there was none (or no archive).
QString FinishUpgrade(const QString &programFolder);

// Whether the program can replace its own files: its executable lies in the program
// folder and that folder is writable. An installed package keeps the program in a
// system folder, and then updates come from the package manager.
bool CanReplaceProgramFiles(const QString &programFolder, const QString &executableFolder);

} // namespace lumenbox
