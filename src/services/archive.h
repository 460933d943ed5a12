#pragma once

#include <QByteArray>
#include <QString>

namespace lumenbox {

// The first entry of a ZIP archive held in memory, in the archive's own order; its
// name is not checked. Throws Error naming `sourceName` when the archive cannot be
// read or holds no entries.
QByteArray ReadFirstArchiveEntry(const QByteArray &archive, const QString &sourceName);

// A ZIP archive with one deflated entry.
QByteArray MakeArchive(const QString &entryName, const QByteArray &content);

} // namespace lumenbox
