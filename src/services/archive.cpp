/*
 * Moves one document into and out of in-memory ZIP archives with libzip. ReadFirstArchiveEntry
 * opens the given bytes as a read-only archive, checks the first entry's declared size against a
 * bound and reads it in steps. It refuses entries that hold fewer or more bytes than declared.
 * MakeArchive builds a one-entry archive in a buffer source and reads the result back. Failures
 * become Error exceptions carrying libzip's message.
 */
#include "archive.h"

#include "error.h"
#include "fndeleter.h"
#include "serviceslimits.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace lumenbox {

namespace {

using ZipArchive = std::unique_ptr<zip_t, FnDeleter<zip_discard>>;
using ZipSource = std::unique_ptr<zip_source_t, FnDeleter<zip_source_free>>;
using ZipFile = std::unique_ptr<zip_file_t, FnDeleter<zip_fclose>>;

// The entry is read this much at a time into a buffer that grows with what libzip
// actually delivers; the size the archive declares is checked, never allocated.
constexpr qsizetype kReadStep = 64 << 10;

// Owns a zip_error_t for the calls that report through one; text() gives libzip's message for the
// recorded error.
class ZipErrorText
{
public:
    ZipErrorText() { zip_error_init(&m_error); }
    ~ZipErrorText() { zip_error_fini(&m_error); }
    zip_error_t *get() { return &m_error; }
    QString text() { return QString::fromLocal8Bit(zip_error_strerror(&m_error)); }

private:
    zip_error_t m_error;
};

} // namespace

QByteArray ReadFirstArchiveEntry(const QByteArray &archive, const QString &sourceName,
                                 qsizetype maxSize)
{
    ZipErrorText error;
    // With freep 0, libzip does not free the bytes, so `archive` must outlive the archive object,
    // which it does within this call.
    ZipSource source(zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()),
                                              0, error.get()));
    if (!source)
        throw Error(QStringLiteral("%1: cannot read the archive (%2)").arg(sourceName, error.text()));
    ZipArchive zip(zip_open_from_source(source.get(), ZIP_RDONLY, error.get()));
    if (!zip)
        throw Error(QStringLiteral("%1: not a readable ZIP archive (%2)")
                        .arg(sourceName, error.text()));
    // Released only after opening succeeds. On failure the source still belongs to the caller, and
    // its unique_ptr frees it.
    source.release(); // the archive owns its source from here on

    if (zip_get_num_entries(zip.get(), 0) <= 0)
        throw Error(QStringLiteral("%1: the archive has no entries").arg(sourceName));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Error(QStringLiteral("%1: cannot read the first archive entry (%2)")
                        .arg(sourceName, QString::fromLocal8Bit(zip_strerror(zip.get()))));
    const QString tooLarge = QStringLiteral("%1: the services document is larger than %2 bytes")
                                 .arg(sourceName)
                                 .arg(maxSize);
    // The declared size is only a first check; the read loop below holds the real data to it.
    if (st.size > zip_uint64_t(maxSize))
        throw Error(tooLarge);

    ZipFile file(zip_fopen_index(zip.get(), 0, 0));
    if (!file)
        throw Error(QStringLiteral("%1: cannot read the first archive entry (%2)")
                        .arg(sourceName, QString::fromLocal8Bit(zip_strerror(zip.get()))));
    // Reading stops one byte past the declared size (already within the bound), which
    // tells an entry that holds what it declares from one that holds more.
    const qsizetype limit = qsizetype(st.size) + 1;
    QByteArray out;
    for (;;) {
        const qsizetype done = out.size();
        if (done == limit)
            break;
        // For a declared size of 100, limit is 101. The first pass sizes the buffer to 101, reads
        // 100 and shrinks to 100; the next pass reads 0 and stops, so the entry is accepted. An
        // entry that yields 101 bytes reaches the limit and is refused below.
        out.resize(done + std::min(kReadStep, limit - done));
        const zip_int64_t n =
            zip_fread(file.get(), out.data() + done, zip_uint64_t(out.size() - done));
        // Errors libzip detects while reading or decompressing the entry end the read here.
        if (n < 0)
            throw Error(QStringLiteral("%1: the first archive entry is damaged (%2)")
                            .arg(sourceName,
                                 QString::fromLocal8Bit(zip_file_strerror(file.get()))));
        out.resize(done + qsizetype(n));
        if (n == 0)
            break;
    }
    if (zip_uint64_t(out.size()) < st.size)
        throw Error(QStringLiteral("%1: the first archive entry is truncated").arg(sourceName));
    if (zip_uint64_t(out.size()) > st.size)
        throw Error(QStringLiteral("%1: the first archive entry holds more than the %2 bytes it "
                                   "declares")
                        .arg(sourceName)
                        .arg(st.size));
    return out;
}

QByteArray MakeArchive(const QString &entryName, const QByteArray &content)
{
    ZipErrorText error;
    ZipSource target(zip_source_buffer_create(nullptr, 0, 0, error.get()));
    if (!target)
        throw Error(QStringLiteral("Cannot create an archive (%1)").arg(error.text()));
    // The extra reference keeps the buffer source alive when closing frees the archive that owns
    // it, so the written bytes can be read back.
    zip_source_keep(target.get());
    {
        ZipArchive zip(zip_open_from_source(target.get(), ZIP_TRUNCATE, error.get()));
        if (!zip)
            throw Error(QStringLiteral("Cannot create an archive (%1)").arg(error.text()));
        // libzip reads the entry's bytes when the archive is closed.
        ZipSource entry(zip_source_buffer_create(content.constData(),
                                                 zip_uint64_t(content.size()), 0, error.get()));
        const QByteArray name = entryName.toUtf8();
        // On failure zip_file_add does not take the entry, so its unique_ptr frees it. On success
        // the archive owns it, hence the release.
        if (!entry || zip_file_add(zip.get(), name.constData(), entry.get(), ZIP_FL_ENC_UTF_8) < 0)
            throw Error(QStringLiteral("Cannot add %1 to the archive").arg(entryName));
        entry.release();
        // On success zip_close writes the archive into target and frees it. On failure the archive
        // stays open and is cleaned up by its unique_ptr.
        if (zip_close(zip.get()) != 0)
            throw Error(QStringLiteral("Cannot write the archive (%1)")
                            .arg(QString::fromLocal8Bit(zip_strerror(zip.get()))));
        zip.release(); // closed and freed
    }
    if (zip_source_open(target.get()) != 0)
        throw Error(QStringLiteral("Cannot read back the archive"));
    QByteArray out;
    char buffer[8192];
    // Reads 8192 bytes at a time until libzip returns zero or less.
    for (zip_int64_t n; (n = zip_source_read(target.get(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, qsizetype(n));
    zip_source_close(target.get());
    return out;
}

} // namespace lumenbox
