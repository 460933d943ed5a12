/*
 * Checks that CatalogueCache::get hands out one shared TUploadServices per path. The same object
 * must come back while the file is unchanged, and a new one after any change: a same-size rewrite
 * in place, a timestamp moved backwards, a size change or a replacement by rename. A missing file
 * must fail with the same message as a fresh read, and a broken file must fail on every call until
 * it is mended. The cache is shared state, so the fixture clears it before and after each test.
 */
#include "cataloguecache.h"
#include "error.h"
#include "testenv.h"
#include "uploadservices.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenbox;

namespace {

// A services document (given in place of a services file) whose one service is
// named `name`; documents of names of one length have one size.
QByteArray document(const char *name)
{
    // "first" and "other" both have five letters, so their documents are the same size and only
    // the content tells them apart.
    return QByteArray("<Lumenbox><Services><service DisplayName=\"") + name +
           "\" URL=\"host\"/></Services></Lumenbox>";
}

QString firstName(const TUploadServices &services)
{
    // value(0) gives a default entry for an empty list, so an empty catalogue yields an empty name
    // rather than a crash.
    return services.ServicesList().value(0).DisplayName;
}

void rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The ASSERT macros return only from this helper on failure; the calling test still records
    // the failure.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // no truncation: same inode
    ASSERT_TRUE(file.resize(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class CatalogueCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing first keeps catalogues cached by an earlier test from being returned here.
        CatalogueCache::clear();
        m_path = m_home.path() + QStringLiteral("/services.xml");
        test::writeFile(m_path, document("first"));
    }
    void TearDown() override { CatalogueCache::clear(); }

    test::TestHome m_home;
    QString m_path;
};

TEST_F(CatalogueCacheTest, UnchangedFileGivesTheSameCatalogue)
{
    const auto first = CatalogueCache::get(m_path);
    const auto second = CatalogueCache::get(m_path);
    // Equal pointers prove the second call reused the cached object rather than reading the file
    // again.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(firstName(*second), QStringLiteral("first"));
}

struct ChangeCase
{
    const char *name;
    std::function<void(const QString &path)> change;
};

// gtest cannot print a std::function, so a parameter is shown by its name.
void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class CatalogueCacheChange : public CatalogueCacheTest,
                             public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(CatalogueCacheChange, NextCallSeesTheNewDocument)
{
    const auto before = CatalogueCache::get(m_path);
    GetParam().change(m_path);
    const auto after = CatalogueCache::get(m_path);
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(firstName(*after), QStringLiteral("other"));
    // Holding a catalogue keeps it alive and unchanged after the cache moves on to a newer one.
    EXPECT_EQ(firstName(*before), QStringLiteral("first")); // its owner keeps it
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CatalogueCacheChange,
    ::testing::Values(
        // Same inode and size within the same timestamp tick: only the content tells.
        ChangeCase{"InPlaceSameSizeAtOnce",
                   [](const QString &p) { rewriteInPlace(p, document("other")); }},
        ChangeCase{"InPlaceSameSizeOldTimestamp",
                   [](const QString &p) {
                       // The file is opened only after the rewrite, to set the modification time
                       // 30 days into the past, so the timestamp moves backwards.
                       QFile file(p);
                       const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
                       rewriteInPlace(p, document("other"));
                       ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                       ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
                   }},
        ChangeCase{"OtherSize",
                   [](const QString &p) { test::writeFile(p, document("other") + "\n\n"); }},
        ChangeCase{"ReplacedByRename",
                   [](const QString &p) {
                       // Writing a new file and renaming it over the old gives the path a
                       // different file, not just new content.
                       test::writeFile(p + QStringLiteral(".new"), document("other"));
                       ASSERT_TRUE(QFile::remove(p));
                       ASSERT_TRUE(QFile::rename(p + QStringLiteral(".new"), p));
                   }}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return info.param.name; });

TEST_F(CatalogueCacheTest, UnreadableFileFailsAsReadingItAfreshWould)
{
    // Caching the catalogue first makes the later failure come from a cached path, not a new one.
    CatalogueCache::get(m_path);
    ASSERT_TRUE(QFile::remove(m_path));
    QString fresh;
    try {
        // The message from reading the removed file directly is the reference the cached call must
        // match.
        TUploadServices::fromFileOrDocument(m_path);
    } catch (const Error &e) {
        fresh = e.message();
    }
    ASSERT_TRUE(fresh.startsWith(QStringLiteral("Cannot open file ") + m_path))
        << fresh.toStdString();
    try {
        CatalogueCache::get(m_path);
        FAIL() << "a removed file still gave its catalogue";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), fresh);
    }
}

TEST_F(CatalogueCacheTest, BrokenRewriteFailsEveryTimeUntilMended)
{
    CatalogueCache::get(m_path);
    // The truncated document is not well-formed XML, so loading it fails.
    test::writeFile(m_path, "<Lumenbox><Services>");
    EXPECT_THROW(CatalogueCache::get(m_path), Error);
    // A second call must fail again rather than return the catalogue cached before the bad
    // rewrite.
    EXPECT_THROW(CatalogueCache::get(m_path), Error);
    test::writeFile(m_path, document("other"));
    EXPECT_EQ(firstName(*CatalogueCache::get(m_path)), QStringLiteral("other"));
}

TEST_F(CatalogueCacheTest, AnotherPathIsAnotherCatalogue)
{
    const QString other = m_home.path() + QStringLiteral("/other.xml");
    test::writeFile(other, document("other"));
    EXPECT_EQ(firstName(*CatalogueCache::get(m_path)), QStringLiteral("first"));
    EXPECT_EQ(firstName(*CatalogueCache::get(other)), QStringLiteral("other"));
    // Reading the other path in between must not replace the first path's catalogue.
    EXPECT_EQ(firstName(*CatalogueCache::get(m_path)), QStringLiteral("first"));
}

} // namespace
