#include "cataloguecache.h"
#include "error.h"
#include "testenv.h"
#include "uploader.h"
#include "uploadtestsupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// A services document whose one service only reports `status`.
QByteArray services(const char *status)
{
    return QByteArray("<Lumenbox><Services><service URL=\"test\"><Uploader>"
                      "<SetStatus Status=\"") +
           status + "\"/></Uploader></service></Services></Lumenbox>";
}

class WorkerCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CatalogueCache::clear();
        m_path = m_home.path() + QStringLiteral("/services.xml");
        m_entry.Path = m_home.path() + QStringLiteral("/none.jpg");
        m_entry.ServiceUrl = QStringLiteral("test");
    }
    void TearDown() override { CatalogueCache::clear(); }

    // Runs a worker made earlier to its end; returns the statuses it reported.
    QStringList finish(TUploader *worker)
    {
        WorkerRecorder recorder(worker);
        worker->SetFileEntry(&m_entry);
        worker->start();
        EXPECT_TRUE(recorder.waitForEnd());
        recorder.expectOneEnding();
        EXPECT_TRUE(recorder.succeeded());
        return recorder.statuses();
    }

    TestHome m_home;
    QString m_path;
    TFileEntry m_entry;
};

TEST_F(WorkerCatalogueTest, WorkersOfOneRunShareOneCatalogue)
{
    writeFile(m_path, services("one"));
    auto *first = new TUploader(m_path, 0);
    auto *second = new TUploader(m_path, 0);
    // The cache, both workers and this reference: one parsed document for all.
    EXPECT_EQ(CatalogueCache::get(m_path).use_count(), 4);

    EXPECT_EQ(finish(first), QStringList{QStringLiteral("one")});
    EXPECT_EQ(finish(second), QStringList{QStringLiteral("one")});
    EXPECT_EQ(CatalogueCache::get(m_path).use_count(), 2); // the workers let go
}

TEST_F(WorkerCatalogueTest, WorkerAfterAChangeSeesTheNewFile)
{
    writeFile(m_path, services("one"));
    auto *before = new TUploader(m_path, 0);
    writeFile(m_path, services("two")); // same size, at once
    auto *after = new TUploader(m_path, 0);
    // The worker made first keeps the document it started with.
    EXPECT_EQ(finish(before), QStringList{QStringLiteral("one")});
    EXPECT_EQ(finish(after), QStringList{QStringLiteral("two")});
}

TEST_F(WorkerCatalogueTest, UnreadableFileStillFailsWorkerCreation)
{
    writeFile(m_path, services("one"));
    delete new TUploader(m_path, 0);
    ASSERT_TRUE(QFile::remove(m_path));
    try {
        TUploader worker(m_path, 0);
        FAIL() << "a worker was made without its services file";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Cannot open file %1: No such file or directory").arg(m_path));
    }
    writeFile(m_path, "<Lumenbox><Services>");
    EXPECT_THROW(TUploader(m_path, 0), Error);
}

} // namespace
