#pragma once

#include "serviceslimits.h"

#include <QByteArray>
#include <QString>

namespace lumenbox {

// The first entry of a ZIP archive held in memory, in the archive's own order; its
// name is not checked. Throws Error naming `sourceName` when the archive cannot be
// read or holds no entries, and when the entry holds more than `maxSize` bytes
// (whatever size the archive declares for it).
QByteArray ReadFirstArchiveEntry(const QByteArray &archive, const QString &sourceName,
                                 qsizetype maxSize = kMaxServicesDocument);

// A ZIP archive with one deflated entry.
QByteArray MakeArchive(const QString &entryName, const QByteArray &content);

} // namespace lumenbox
