// The picture paths of adding images and of making an album, on one 4000x3000
// noisy JPEG made at start (or $LUMENBOX_BENCH_JPEG when set).
#include "fileentry.h"
#include "imagecodecs.h"
#include "imageops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace lumenbox;

namespace {

QString benchJpeg()
{
    // The static lambda runs once per process, so every benchmark shares one file and the picture
    // is built and encoded only once. When LUMENBOX_BENCH_JPEG is non-empty, that path is returned
    // as given and nothing is written.
    static const QString path = [] {
        const QString given = qEnvironmentVariable("LUMENBOX_BENCH_JPEG");
        if (!given.isEmpty())
            return given;
        QImage image(4000, 3000, QImage::Format_RGB888);
        QRandomGenerator rng(7);
        for (int y = 0; y < image.height(); ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < image.width() * 3; ++x)
                row[x] = uchar((x / 3 + y) / 30 + rng.bounded(64));
        }
        const QString file = QDir::tempPath() + QStringLiteral("/lumenbox-bench.jpg");
        QFile out(file);
        // When the file can't be opened, nothing is written and the same path is still returned.
        if (out.open(QIODevice::WriteOnly))
            out.write(imaging::encodeJpeg(image));
        return file;
    }();
    return path;
}

void BM_AddImagePreview(benchmark::State &state)
{
    const QString file = benchJpeg();
    // A fresh entry each iteration means no picture loaded in an earlier round is reused.
    for (auto _ : state) {
        TFileEntry entry;
        entry.Path = file;
        entry.LoadPictures(true);
        // Touching the thumbnail's bits keeps the compiler from discarding the load.
        benchmark::DoNotOptimize(entry.Thumbnail.constBits());
    }
}
BENCHMARK(BM_AddImagePreview)->Unit(benchmark::kMillisecond);

void BM_AlbumPath(benchmark::State &state)
{
    const QString file = benchJpeg();
    // Mirrors the album path: load fitted to "1024x768", encode that as JPEG, then make a 160x120
    // Hermite thumbnail and encode it too. The two sizes are summed so neither encode is dropped.
    for (auto _ : state) {
        TFileEntry entry;
        entry.Path = file;
        QImage picture;
        entry.Load(picture, false, QStringLiteral("1024x768"));
        const QByteArray image = imaging::encodeJpeg(picture);
        const QImage thumb = imaging::resample(picture, 160, 120, imaging::ResampleFilter::Hermite);
        const QByteArray small = imaging::encodeJpeg(thumb);
        benchmark::DoNotOptimize(image.size() + small.size());
    }
}
BENCHMARK(BM_AlbumPath)->Unit(benchmark::kMillisecond);

// Decodes the whole file with no entry around it, as a baseline for the two paths above.
void BM_FullDecode(benchmark::State &state)
{
    const QString file = benchJpeg();
    for (auto _ : state) {
        const imaging::DecodedImage decoded = imaging::decodeImageFile(file);
        benchmark::DoNotOptimize(decoded.image.constBits());
    }
}
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The Qt application object is created before any benchmark runs and lives for the whole run.
    QCoreApplication app(argc, argv);
    // Initialize takes the benchmark library's own flags out of argc/argv before the runs.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
