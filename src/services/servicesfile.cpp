/*
 * Reads and writes the services file. Reading takes the file in one bounded pass, decodes it with
 * TEncryption into an archive and returns that archive's first entry as the services document.
 * Writing goes the other way: the document becomes the archive entry "services.xml", is encoded
 * and is committed through QSaveFile. ReadServicesDocument calls OpenServicesFile,
 * ReadServicesFileBytes and DecodeServicesDocument in that order, and the decode step also works
 * on bytes read elsewhere.
 */
#include "servicesfile.h"

#include "archive.h"
#include "encryption.h"
#include "error.h"
#include "fileutils.h"
#include "serviceslimits.h"

#include <QFile>
#include <QSaveFile>

namespace lumenbox {

QString ServicesFilePath()
{
    return ProgramFolder() + QStringLiteral("services.enc");
}

void OpenServicesFile(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1: %2")
                        .arg(file.fileName(), file.errorString()));
}

QByteArray ReadServicesFileBytes(QFile &file)
{
    const QString path = file.fileName();
    // The message is built once, so the early size check and the check inside the loop report the
    // same text.
    const QString tooLarge =
        QStringLiteral("%1: the file is larger than the %2 bytes a services file may hold")
            .arg(path)
            .arg(kMaxServicesFile);
    // size() is what a regular file holds; a pipe or device reports 0 and is
    // stopped by the bounded read below.
    if (file.size() > kMaxServicesFile)
        throw Error(tooLarge);
    QByteArray bytes;
    char chunk[64 << 10];
    // read() returns 0 at the end and a negative count on error; checking the collected size after
    // each chunk stops the read as soon as it passes the bound, whatever size() reported.
    for (qint64 n; (n = file.read(chunk, sizeof chunk)) != 0;) {
        if (n < 0)
            throw Error(QStringLiteral("Cannot read file %1: %2").arg(path, file.errorString()));
        bytes.append(chunk, qsizetype(n));
        if (bytes.size() > kMaxServicesFile)
            throw Error(tooLarge);
    }
    return bytes;
}

QByteArray ReadServicesDocument(const QString &path)
{
    QFile file(path);
    OpenServicesFile(file);
    return DecodeServicesDocument(ReadServicesFileBytes(file), path);
}

QByteArray DecodeServicesDocument(const QByteArray &container, const QString &path)
{
    return ReadFirstArchiveEntry(TEncryption().Decode(container, path), path);
}

void WriteServicesDocument(const QString &path, const QByteArray &document, int method,
                           bool compress)
{
    TEncryption encryption;
    encryption.CipherMethod = method;
    const QByteArray bytes =
        encryption.Encode(MakeArchive(QStringLiteral("services.xml"), document), compress);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed or
    // short write leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

} // namespace lumenbox
