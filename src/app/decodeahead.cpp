#include "decodeahead.h"

#include "error.h"

#include <QEventLoop>
#include <QThread>

namespace lumenbox {

DecodeAhead::DecodeAhead(QList<Job> jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(std::move(jobs))
    , m_results(m_jobs.size())
{
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    m_pool.setThreadPriority(QThread::LowPriority);
    // Enough queued work to keep every thread busy while the loop appends; little
    // enough that cancelling wastes no time and decoded pictures do not pile up.
    m_lookAhead = m_pool.maxThreadCount() * 3;
    submitUpTo(m_lookAhead);
}

DecodeAhead::~DecodeAhead()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void DecodeAhead::submitUpTo(int job)
{
    const int last = std::min<int>(job, int(m_jobs.size()));
    for (; m_submitted < last; ++m_submitted) {
        const Job work = m_jobs.at(m_submitted);
        const int index = m_submitted;
        m_pool.start([work, index, receiver = this] {
            auto result = std::make_shared<Result>();
            result->entry.Path = work.path;
            result->entry.Rotate = work.rotate;
            result->entry.Flip = work.flip;
            result->entry.Reverse = work.reverse;
            try {
                result->entry.LoadPictures(true, work.ratio);
            } catch (const std::exception &e) {
                result->failed = true;
                result->error = QString::fromUtf8(e.what());
            }
            // The pool is waited for before the receiver goes away, so it outlives
            // this call; the result itself is handed over on the receiver's thread.
            QMetaObject::invokeMethod(
                receiver, [receiver, index, result] { receiver->store(index, result); },
                Qt::QueuedConnection);
        });
    }
}

void DecodeAhead::store(int job, std::shared_ptr<Result> result)
{
    m_results[size_t(job)] = std::move(result);
    Q_EMIT decoded(job);
}

bool DecodeAhead::takeInto(TFileEntry &entry, qreal ratio)
{
    int job = -1;
    for (int i = m_next; i < m_submitted; ++i) {
        const Job &j = m_jobs.at(i);
        if (j.path == entry.Path && j.rotate == entry.Rotate && j.flip == entry.Flip
            && j.reverse == entry.Reverse && j.ratio == ratio) {
            job = i;
            break;
        }
    }
    if (job < 0)
        return false;
    // Jobs passed over are not wanted any more.
    for (int i = m_next; i < job; ++i)
        m_results[size_t(i)].reset();
    m_next = job + 1;
    submitUpTo(m_next + m_lookAhead);

    if (!m_results[size_t(job)]) {
        QEventLoop loop;
        const auto connection = connect(this, &DecodeAhead::decoded, &loop, [&loop, job](int done) {
            if (done == job)
                loop.quit();
        });
        loop.exec();
        disconnect(connection);
    }
    const std::shared_ptr<Result> result = std::move(m_results[size_t(job)]);
    if (result->failed)
        throw Error(result->error);
    const TFileEntry &d = result->entry;
    entry.FileType = d.FileType;
    entry.FileSize = d.FileSize;
    entry.FormatDescription = d.FormatDescription;
    entry.Width = d.Width;
    entry.Height = d.Height;
    entry.Thumbnail = d.Thumbnail;
    entry.Preview = d.Preview;
    return true;
}

} // namespace lumenbox
