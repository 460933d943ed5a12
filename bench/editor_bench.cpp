// The editor's picture operations on a 12-megapixel photo (compared with vips by
// editor_compare.sh) and the live previews of the colour and effects dialogs on a
// 1600x1200 view.
#include "adjustpages.h"
#include "filters.h"

#include "benchphoto.h"

#include <QImage>

#include <benchmark/benchmark.h>

using namespace lumenbox;
using namespace lumenbox::imaging;

namespace {

using bench::largePhoto;
using bench::photo;

const QImage &previewPhoto()
{
    static const QImage image = photo(1600, 1200);
    return image;
}

template <class Op>
void runFull(benchmark::State &state, Op op)
{
    const QImage &src = largePhoto();
    for (auto _ : state) {
        QImage out = op(src);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_Full_Grey(benchmark::State &s)
{
    runFull(s, convertToGray);
}
void BM_Full_Sepia(benchmark::State &s)
{
    runFull(s, [](const QImage &i) { return colorize(i, 27, 21, 1.0); });
}
void BM_Full_Gamma(benchmark::State &s)
{
    runFull(s, [](const QImage &i) { return gammaCorrect(i, 2.4); });
}
void BM_Full_Sharpen(benchmark::State &s)
{
    runFull(s, [](const QImage &i) { return sharpen(i, 100); });
}
BENCHMARK(BM_Full_Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Sepia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Gamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Sharpen)->Unit(benchmark::kMillisecond);

// One preview update: the page's operation on the reduced picture the dialog shows,
// with settings away from their start values.
void BM_Preview(benchmark::State &state, const AdjustPage *page)
{
    std::vector<int> values = page->initialValues();
    for (size_t i = 0; i < values.size(); ++i)
        if (page->params[i].choices.isEmpty())
            values[i] =
                std::min(page->params[i].maximum,
                         values[i] + (page->params[i].maximum - page->params[i].minimum) / 7);
    const QImage &src = previewPhoto();
    for (auto _ : state) {
        QImage out = page->apply(src, values, 0.4);
        benchmark::DoNotOptimize(out.constBits());
    }
}

const bool kRegistered = [] {
    for (const auto *pages : {&colorPages(), &effectPages()})
        for (const AdjustPage &page : *pages)
            benchmark::RegisterBenchmark(("BM_Preview1600x1200/" + page.name.toStdString()).c_str(),
                                         BM_Preview, &page)
                ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
