#include "servicesfile.h"

#include "archive.h"
#include "encryption.h"
#include "error.h"
#include "fileutils.h"

#include <QFile>
#include <QSaveFile>

namespace lumenbox {

QString ServicesFilePath()
{
    return ProgramFolder() + QStringLiteral("services.enc");
}

QByteArray ReadServicesDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    const QByteArray container = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read file %1: %2").arg(path, file.errorString()));
    return DecodeServicesDocument(container, path);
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
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

} // namespace lumenbox
