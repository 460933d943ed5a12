#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumenbox::test {

// One entry of a ZIP archive made by a test. `mode` holds Unix mode bits (kind and
// permissions); 0 writes an entry without Unix attributes.
struct ZipTestEntry
{
    QByteArray name; // stored exactly as given, hostile names included
    QByteArray content;
    unsigned mode = 0100644;
};

// Writes a ZIP archive with the entries in order; fails the calling test on error.
void writeZip(const QString &path, const QList<ZipTestEntry> &entries);

} // namespace lumenbox::test
