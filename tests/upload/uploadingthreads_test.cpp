/*
 * Tests the upload worker pool: the thread limit read from the "default_threads" option, and how
 * the pool removes and aborts workers. Each worker is added through a helper that wires its
 * OnError to remove it from the pool and record the order of endings. A WorkerRecorder per worker
 * collects its events, and the tests then check the pool count, the order of endings and the
 * single "Aborted by user." error each worker reports.
 */
#include "testenv.h"
#include "uploader.h"
#include "uploadingthreads.h"
#include "uploadtestsupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

const QString kAborted = QStringLiteral("Aborted by user.");

} // namespace

// One option value and the thread limit the pool is expected to derive from it.
struct LimitCase
{
    QString value;
    int limit;
    // Lets gtest name each parameter by its quoted option text.
    friend void PrintTo(const LimitCase &c, std::ostream *os)
    {
        *os << '"' << c.value.toStdString() << '"';
    }
};

class ThreadLimitTest : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(ThreadLimitTest, ReadsDefaultThreads)
{
    // The option holds the value only inside this test; OptionScope empties it again on
    // destruction.
    const OptionScope option(QStringLiteral("default_threads"), GetParam().value);
    EXPECT_EQ(TUploadingThreads::ThreadLimit(), GetParam().limit);
}

// Unset, non-numeric, fractional, zero and negative values are expected to give 1, and values
// above 5 to be held at 5, e.g. "9" gives 5.
INSTANTIATE_TEST_SUITE_P(
    Values, ThreadLimitTest,
    ::testing::Values(LimitCase{QString(), 1}, LimitCase{QStringLiteral("1"), 1},
                      LimitCase{QStringLiteral("3"), 3}, LimitCase{QStringLiteral("5"), 5},
                      LimitCase{QStringLiteral("9"), 5}, LimitCase{QStringLiteral("abc"), 1},
                      LimitCase{QStringLiteral("2.5"), 1}, LimitCase{QStringLiteral("0"), 1},
                      LimitCase{QStringLiteral("-2"), 1}));

class UploadingThreadsTest : public HostTest
{
protected:
    // A worker wired as the main window wires it: its ending removes it from the pool.
    TUploader *addWorker(const QString &services, TFileEntry *entry)
    {
        auto *worker = new TUploader(services, 0);
        auto recorder = std::make_unique<WorkerRecorder>(worker);
        // The recorder is the context object, so the connection lives as long as the recorder kept
        // in `recorders`, not just as long as this call.
        QObject::connect(worker, &TUploader::OnError, recorder.get(),
                         [this](TUploader *sender, const QString &) {
                             endedOrder.append(sender);
                             const int before = pool.Count();
                             // By the time OnError arrives the pool has already dropped the
                             // worker, so this Remove must leave the count unchanged, as the check
                             // below expects.
                             pool.Remove(sender);
                             // The counts seen here prove each worker left the pool before its
                             // ending was delivered.
                             countsAfterRemove.append(pool.Count());
                             EXPECT_EQ(pool.Count(), before);
                         });
        worker->SetFileEntry(entry);
        // Recorders are kept for the whole test so their spies and event lists outlive the workers
        // that delete themselves.
        recorders.push_back(std::move(recorder));
        pool.Add(worker);
        return worker;
    }

    TUploadingThreads pool;
    std::vector<std::unique_ptr<WorkerRecorder>> recorders;
    QList<TUploader *> endedOrder;
    QList<int> countsAfterRemove;
};

TEST_F(UploadingThreadsTest, AbortAllStopsEveryRunningWorkerFromTheLast)
{
    // The host answers this URL slowly over five seconds, so all three uploads are still running
    // when the abort comes.
    const QString services = writeServices(QStringLiteral(
        "<Post><URL>@HOST@/trickle?seconds=5</URL><Prop Name=\"a\">1</Prop></Post>"));
    TFileEntry entry;
    entry.Path = dir() + QStringLiteral("/none.jpg");
    entry.ServiceUrl = QStringLiteral("test");
    QList<TUploader *> workers;
    for (int i = 0; i < 3; ++i)
        workers.append(addWorker(services, &entry));
    for (TUploader *worker : workers)
        worker->start();
    ASSERT_EQ(pool.Count(), 3);
    // Wait until all three bodies are out and the answers trickle in.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            for (const auto &r : recorders) {
                if (r->progress().isEmpty())
                    return false;
            }
            return true;
        },
        10000));
    ASSERT_EQ(host().requests().size(), 3);

    QElapsedTimer clock;
    clock.start();
    pool.AbortAll();
    EXPECT_EQ(pool.Count(), 0);
    // AbortAll ends the workers from the last added to the first, and synchronously, before it
    // returns.
    EXPECT_EQ(endedOrder, QList<TUploader *>({workers[2], workers[1], workers[0]}));
    EXPECT_EQ(countsAfterRemove, QList<int>({2, 1, 0}));
    for (const auto &r : recorders) {
        ASSERT_TRUE(r->waitForEnd(1000));
        r->expectOneEnding();
        EXPECT_EQ(r->errors(), QStringList{kAborted});
    }
    // The abort must not wait for the slow answers.
    EXPECT_LT(clock.elapsed(), 1000);
    // No worker sends a further request after being aborted.
    EXPECT_EQ(host().requests().size(), 3);
}

TEST_F(UploadingThreadsTest, RemoveTakesOnlyWorkersInTheList)
{
    TFileEntry entry;
    const QString services = writeServices(QStringLiteral("<SetStatus Status=\"x\"/>"));
    TUploader *a = addWorker(services, &entry);
    TUploader *b = addWorker(services, &entry);
    TUploader *c = addWorker(services, &entry);
    // A worker that was never added, to show Remove ignores pointers not in the list.
    TUploader outside(services, 0);

    pool.Remove(b);
    EXPECT_EQ(pool.Count(), 2);
    pool.Remove(b);
    pool.Remove(&outside);
    pool.Remove(nullptr);
    EXPECT_EQ(pool.Count(), 2);

    // Indexes outside the list are ignored rather than failing.
    pool.AbortAt(5);
    pool.AbortAt(-1);
    EXPECT_EQ(pool.Count(), 2);
    // After b was removed the list is a, c, so index 0 ends a.
    pool.AbortAt(0);
    EXPECT_EQ(endedOrder, QList<TUploader *>{a});
    EXPECT_EQ(pool.Count(), 1);
    pool.AbortAll();
    EXPECT_EQ(endedOrder, QList<TUploader *>({a, c}));
    EXPECT_EQ(pool.Count(), 0);
    // b never ran and is not in the pool any more; it is ours to end.
    b->Abort();
    for (const auto &r : recorders) {
        ASSERT_TRUE(r->waitForEnd(1000));
        EXPECT_EQ(r->errors(), QStringList{kAborted});
    }
}
