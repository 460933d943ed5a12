#pragma once

#include "fileentry.h"

#include <QList>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

namespace lumenbox {

// Decodes the list pictures of a run of files ahead of a loop that adds them one by
// one on the interface thread: both cores decode while the loop appends entries in
// order, and a loop that waits for a picture keeps the interface responsive.
class DecodeAhead : public QObject
{
    Q_OBJECT
public:
    struct Job
    {
        QString path;
        qint32 rotate = 0;
        bool flip = false;
        bool reverse = false;
        qreal ratio = 1; // the device pixel ratio the pictures are made for
    };

    explicit DecodeAhead(QList<Job> jobs, QObject *parent = nullptr);
    // Drops the work not yet started and waits for the decodes that are running.
    ~DecodeAhead() override;

    // Fills the pictures, size, dimensions and format of `entry` when it is one of the
    // next jobs (same path, transforms and ratio), waiting for the decode while events
    // are processed. False when the entry was not planned here; the caller loads it
    // itself. Throws lumenbox::Error when the file could not be decoded.
    bool takeInto(TFileEntry &entry, qreal ratio = 1);

    int threadCount() const { return m_pool.maxThreadCount(); }

Q_SIGNALS:
    void decoded(int job);

private:
    struct Result
    {
        TFileEntry entry;
        QString error;
        bool failed = false;
    };
    void submitUpTo(int job);
    void store(int job, std::shared_ptr<Result> result);

    QList<Job> m_jobs;
    std::vector<std::shared_ptr<Result>> m_results;
    int m_next = 0;      // first job not yet taken
    int m_submitted = 0; // jobs handed to the pool
    int m_lookAhead;
    QThreadPool m_pool;
};

} // namespace lumenbox
