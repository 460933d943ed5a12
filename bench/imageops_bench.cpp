// The picture processing of imageops.h on the sizes the program meets: a 12-megapixel
// photo fitted into 1024x768 for an album (Hermite), a preview-sized picture made a
// thumbnail (triangle), and the turns of the rotate actions and of the editor.
#include "imageops.h"

#include "benchphoto.h"

#include <QImage>

#include <benchmark/benchmark.h>

using namespace lumenbox;
using namespace lumenbox::imaging;

namespace {

using bench::largePhoto;
using bench::photo;

void BM_ResampleHermite4000x3000To1024x768(benchmark::State &state)
{
    const QImage &src = largePhoto();
    for (auto _ : state) {
        QImage out = resample(src, 1024, 768, ResampleFilter::Hermite);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * src.width() * src.height());
}
BENCHMARK(BM_ResampleHermite4000x3000To1024x768)->Unit(benchmark::kMillisecond);

void BM_ResampleTriangle500x375To200x150(benchmark::State &state)
{
    const QImage src = photo(500, 375);
    for (auto _ : state) {
        QImage out = resample(src, 200, 150, ResampleFilter::Triangle);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * src.width() * src.height());
}
BENCHMARK(BM_ResampleTriangle500x375To200x150)->Unit(benchmark::kMicrosecond);

void BM_RotateImage(benchmark::State &state)
{
    const QImage &src = largePhoto();
    const double degrees = double(state.range(0));
    for (auto _ : state) {
        QImage out = rotateImage(src, degrees);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * src.width() * src.height());
}
BENCHMARK(BM_RotateImage)->Arg(0)->Arg(90)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
