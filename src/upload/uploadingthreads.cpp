/*
 * Tracks upload workers through guarded pointers, which turn null once a worker is deleted. It
 * removes and aborts workers by list position, and reads the allowed number of concurrent uploads
 * from the stored options.
 */
#include "uploadingthreads.h"

#include "settingsstore.h"
#include "uploader.h"

namespace lumenbox {

void TUploadingThreads::Add(TUploader *worker)
{
    m_workers.append(worker);
}

void TUploadingThreads::Remove(TUploader *worker)
{
    const qsizetype at = m_workers.indexOf(worker);
    if (at >= 0)
        m_workers.remove(at);
}

void TUploadingThreads::AbortAt(int position)
{
    if (position < 0 || position >= m_workers.size())
        return;
    const QPointer<TUploader> worker = m_workers.takeAt(position);
    try {
        // A null pointer means the worker has already deleted itself, so there is nothing left to
        // abort.
        if (worker)
            worker->Abort();
    } catch (...) {
        // An abort that fails leaves nothing to undo; the others still stop.
    }
}

void TUploadingThreads::AbortAll()
{
    // AbortAt takes each worker out of the list, so walking down from the end keeps every index
    // below it valid.
    for (int i = Count() - 1; i >= 0; --i)
        AbortAt(i);
}

int TUploadingThreads::ThreadLimit()
{
    bool ok = false;
    const int n = ReadOption(QStringLiteral("default_threads")).trimmed().toInt(&ok);
    if (!ok || n < 1)
        return 1;
    // For example, " 7 " trims and parses to 7 and is capped at 5.
    return std::min(n, 5);
}

} // namespace lumenbox
