// Runs one of the picture paths of the program over a list of files and prints the
// wall time, so whole-process comparisons with other tools measure the same work:
//   bench_paths preview [--threads N] FILES...  adding images (preview load + list pictures)
//   bench_paths full [--threads N] FILES...     the same list pictures from a full decode
//   bench_paths album [--threads N] FILES...    full decode, fit 1024x768, JPEG, 160-px thumb
//   bench_paths memory COUNT FILE               resident memory of COUNT loaded entries
#include "fileentry.h"
#include "imagecodecs.h"
#include "imageops.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace lumenbox;

namespace {

void previewPath(const QString &file)
{
    TFileEntry entry;
    entry.Path = file;
    entry.LoadPictures(true);
    if (entry.Thumbnail.isNull())
        std::fprintf(stderr, "no thumbnail: %s\n", qPrintable(file));
}

void fullPath(const QString &file)
{
    TFileEntry entry;
    entry.Path = file;
    entry.LoadPictures(false);
    if (entry.Thumbnail.isNull())
        std::fprintf(stderr, "no thumbnail: %s\n", qPrintable(file));
}

void albumPath(const QString &file)
{
    TFileEntry entry;
    entry.Path = file;
    QImage picture;
    entry.Load(picture, false, QStringLiteral("1024x768"));
    const QByteArray image = imaging::encodeJpeg(picture);
    const int w = picture.width(), h = picture.height();
    const QImage thumb = w > h ? imaging::resample(picture, 160, std::max(1, h * 160 / w),
                                                   imaging::ResampleFilter::Hermite)
                               : imaging::resample(picture, std::max(1, w * 160 / h), 160,
                                                   imaging::ResampleFilter::Hermite);
    const QByteArray small = imaging::encodeJpeg(thumb);
    if (image.isEmpty() || small.isEmpty())
        std::fprintf(stderr, "nothing encoded: %s\n", qPrintable(file));
}

double runOver(const QStringList &files, int threads, void (*path)(const QString &))
{
    std::atomic<int> next{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&next, &files, path] {
            for (int i; (i = next.fetch_add(1)) < files.size();) {
                try {
                    path(files[i]);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "%s\n", e.what());
                }
            }
        });
    }
    for (auto &t : pool)
        t.join();
    return timer.nsecsElapsed() / 1e9;
}

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

int memory(int count, const QString &file)
{
    // Decode once, then make every entry's pictures from a copy, as adding the same
    // kind of photo many times would.
    TFileEntry model;
    model.Path = file;
    QImage decoded;
    model.Load(decoded, true, QString());
    std::vector<std::unique_ptr<TFileEntry>> entries;
    entries.reserve(size_t(count));
    const long before = residentKiB();
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<TFileEntry>();
        entry->Path = file;
        entry->Title = QStringLiteral("photo %1").arg(i);
        entry->Width = model.Width;
        entry->Height = model.Height;
        QImage picture = decoded.copy();
        entry->MakePictures(picture);
        entries.push_back(std::move(entry));
    }
    const long after = residentKiB();
    std::printf("entries %d preview %dx%d thumbnail %dx%d resident growth %ld KiB = %.1f KiB per "
                "entry\n",
                count, entries[0]->Preview.width(), entries[0]->Preview.height(),
                entries[0]->Thumbnail.width(), entries[0]->Thumbnail.height(), after - before,
                double(after - before) / count);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() >= 3 && args[0] == QLatin1String("memory"))
        return memory(args[1].toInt(), args[2]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_paths preview|full|album [--threads N] FILES...\n"
                             "       bench_paths memory COUNT FILE\n");
        return 2;
    }
    const QString mode = args.takeFirst();
    int threads = 1;
    if (args.size() >= 2 && args[0] == QLatin1String("--threads")) {
        threads = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    auto *path = mode == QLatin1String("album")  ? &albumPath
                 : mode == QLatin1String("full") ? &fullPath
                                                 : &previewPath;
    const double seconds = runOver(args, threads, path);
    std::printf("%s threads %d files %lld seconds %.3f\n", qPrintable(mode), threads,
                qlonglong(args.size()), seconds);
    return 0;
}
