/*
 * Writes a ZIP archive for tests with libzip. Each entry is added in list order, as a directory
 * when its name ends in a slash and as a file otherwise, and gets Unix mode bits when mode is not
 * 0.
 */
#include "ziptestfile.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

namespace lumenbox::test {

void writeZip(const QString &path, const QList<ZipTestEntry> &entries)
{
    // ZIP_EXCL fails if the file exists, so any older archive is removed first.
    QFile::remove(path);
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    ASSERT_NE(zip, nullptr) << "zip_open " << code;
    for (const ZipTestEntry &entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(zip, entry.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // The archive copies the bytes when it is written; the list outlives that.
            zip_source_t *source =
                zip_source_buffer(zip, entry.content.constData(), entry.content.size(), 0);
            ASSERT_NE(source, nullptr);
            index = zip_file_add(zip, entry.name.constData(), source, ZIP_FL_ENC_RAW);
            // When zip_file_add fails, the archive does not take the source, so it is freed here.
            if (index < 0)
                zip_source_free(source);
        }
        ASSERT_GE(index, 0) << zip_strerror(zip);
        if (entry.mode != 0) {
            // Unix mode bits go in the upper 16 bits of the external attributes; 0100644 is
            // shifted left by 16.
            ASSERT_EQ(zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                       zip_uint32_t(entry.mode) << 16),
                      0);
        }
    }
    // The buffers are read and written out only here, when the archive is closed.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

} // namespace lumenbox::test
