#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace lumenbox {

// The path of the services file the program reads: ProgramFolder() + "services.enc".
QString ServicesFilePath();

// Opens `file` (named by its fileName()) for reading; throws Error with the
// file-open message when it cannot.
void OpenServicesFile(QFile &file);
// The rest of an open services file; throws Error naming the file when it holds
// more than a services file may (kMaxServicesFile) or cannot be read. Never
// reads more than one byte past that bound.
QByteArray ReadServicesFileBytes(QFile &file);

// Reads a services file and returns the services document: the container decoded,
// then the first entry of its archive. Throws Error naming the file.
QByteArray ReadServicesDocument(const QString &path);
// The same for the bytes of a services file already read; `path` names it in messages.
QByteArray DecodeServicesDocument(const QByteArray &container, const QString &path);

// Writes `document` as a services file (one archive entry "services.xml") with the
// given cipher method (0: not encrypted), replacing `path` atomically.
void WriteServicesDocument(const QString &path, const QByteArray &document, int method,
                           bool compress);

} // namespace lumenbox
