#pragma once

#include "uploadservices.h"

#include <QString>

#include <memory>

namespace lumenbox {

// The catalogue of a services file, read and parsed once and shared by every
// upload worker of a run instead of once per upload. A worker keeps the
// catalogue it got alive for its whole run, since its script's nodes point into
// the catalogue's document.
//
// Threads: each thread has its own cache. The program creates every worker on the
// main thread (the window's upload run and `lumenbox-cli upload`), so they all
// share one catalogue there; a catalogue is never handed to another thread.
class CatalogueCache
{
public:
    // The catalogue of `path`, a services file or a plain services document. The
    // file is opened on every call, so one that cannot be read fails with the same
    // error as reading it afresh would; it is read and parsed again only when it
    // changed since the cached catalogue was read (another file, size,
    // modification or change time), or when that cannot be told from those alone
    // because the file changed moments before it was read. Throws Error.
    static std::shared_ptr<const TUploadServices> get(const QString &path);

    // Forgets the cached catalogue; owners keep theirs.
    static void clear();
};

} // namespace lumenbox
