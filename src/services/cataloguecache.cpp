#include "cataloguecache.h"

#include "error.h"
#include "servicesfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace lumenbox {

namespace {

// A file whose change time lies less than this before the moment it was read may
// change again within the same timestamp tick (coarse kernel clocks, two-second
// file systems) without its identity showing it; such a file is compared by
// content before its cached catalogue is used again.
constexpr qint64 kRacyWindowNs = 2'000'000'000;

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileIdentity &) const = default;
};

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

FileIdentity identityOf(const QFile &file)
{
    struct stat st = {};
    if (fstat(file.handle(), &st) != 0)
        throw Error(QStringLiteral("Cannot read file %1: %2")
                        .arg(file.fileName(), QString::fromLocal8Bit(strerror(errno))));
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
}

QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

struct Slot
{
    QString path; // absolute
    FileIdentity identity;
    QByteArray digest;   // of the bytes the catalogue was made from
    qint64 readAtNs = 0; // when those bytes were last seen to be the file's
    std::shared_ptr<const TUploadServices> catalogue;

    bool racy() const { return identity.changedNs + kRacyWindowNs > readAtNs; }
};

// One slot: the program reads one services file.
thread_local Slot t_slot;

} // namespace

std::shared_ptr<const TUploadServices> CatalogueCache::get(const QString &path)
{
    QFile file(path);
    OpenServicesFile(file);
    const FileIdentity identity = identityOf(file);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const bool same = t_slot.catalogue && t_slot.path == absolute && t_slot.identity == identity;
    if (same && !t_slot.racy())
        return t_slot.catalogue;

    const qint64 readAt = nowNs();
    const QByteArray bytes = ReadServicesFileBytes(file);
    const QByteArray digest = digestOf(bytes);
    if (same && digest == t_slot.digest) {
        t_slot.readAtNs = readAt;
        return t_slot.catalogue;
    }
    auto catalogue = std::make_shared<const TUploadServices>(
        TUploadServices::fromFileOrDocumentBytes(bytes, path));
    t_slot = Slot{absolute, identity, digest, readAt, catalogue};
    return catalogue;
}

void CatalogueCache::clear()
{
    t_slot = Slot{};
}

} // namespace lumenbox
