#pragma once

#include <QList>
#include <QPointer>

namespace lumenbox {

class TUploader;

// The upload workers that are running, in the order they were added. It does not
// own them: a worker deletes itself when its run has ended.
class TUploadingThreads
{
public:
    int Count() const { return int(m_workers.size()); }
    void Add(TUploader *worker);
    // Removes the worker when it is in the list; otherwise nothing happens.
    void Remove(TUploader *worker);
    // Removes the worker at that position and aborts it.
    void AbortAt(int position);
    // Aborts every worker, from the last to the first.
    void AbortAll();

    // How many uploads may run at once: "default_threads" as a whole number from 1
    // to 5; empty, not a number or below 1 gives 1, above 5 gives 5.
    static int ThreadLimit();

private:
    QList<QPointer<TUploader>> m_workers;
};

} // namespace lumenbox
