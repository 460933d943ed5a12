/*
 * Both operations copy the picture into the editing layout via prepare, which also clips the area,
 * and then average every square of the area with blockMeans, reading 3 or 4 bytes per pixel.
 * pixelate writes each square's mean back over its pixels. obscureBlur builds a float plane by
 * interpolating between the square centres, box-blurs it along rows and then columns, and rounds
 * it back into the result. Every write loop stays inside the clipped rectangle, so pixels outside
 * it are never touched.
 */
#include "obscure.h"

#include "filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumenbox::imaging {

namespace {

// The means of the squares of one area: `columns` × `rows` squares of `channels`
// values each.
struct BlockMeans
{
    int columns = 0;
    int rows = 0;
    int channels = 0;
    // Row-major by square: square (column, row) starts at (row × columns + column) × channels, the
    // same layout blockMeans writes and at reads.
    std::vector<int> values;

    const int *at(int column, int row) const
    {
        return values.data() + (size_t(row) * size_t(columns) + size_t(column)) * size_t(channels);
    }
};

BlockMeans blockMeans(const QImage &image, const QRect &area, int block, int channels)
{
    BlockMeans means;
    // Ceiling division: an area 20 wide with block 8 gives 3 columns, the last one only 4 pixels
    // wide.
    means.columns = (area.width() + block - 1) / block;
    means.rows = (area.height() + block - 1) / block;
    means.channels = channels;
    means.values.assign(size_t(means.columns) * size_t(means.rows) * size_t(channels), 0);
    std::vector<qint64> sums(static_cast<size_t>(channels));
    for (int by = 0; by < means.rows; ++by) {
        for (int bx = 0; bx < means.columns; ++bx) {
            // Intersecting with the area trims the last row and column of squares, so n below
            // counts only pixels that exist.
            const QRect square =
                QRect(area.x() + bx * block, area.y() + by * block, block, block) & area;
            std::fill(sums.begin(), sums.end(), 0);
            for (int y = square.top(); y <= square.bottom(); ++y) {
                // Assumes each pixel is exactly `channels` bytes, matching the format prepare
                // picked.
                const uchar *p = image.constScanLine(y) + square.left() * channels;
                for (int x = 0; x < square.width(); ++x)
                    for (int c = 0; c < channels; ++c)
                        sums[size_t(c)] += *p++;
            }
            const qint64 n = qint64(square.width()) * square.height();
            int *out = means.values.data() +
                       (size_t(by) * size_t(means.columns) + size_t(bx)) * size_t(channels);
            for (int c = 0; c < channels; ++c)
                out[c] = int((sums[size_t(c)] + n / 2) / n);
        }
    }
    return means;
}

// The picture in the editing layout, the area clipped to it and the square side made
// sensible; false when there is nothing to do.
bool prepare(const QImage &image, QRect &area, int &block, QImage &result, int &channels)
{
    result = editingCopy(image);
    area &= result.rect();
    if (area.isEmpty())
        return false;
    // A smaller side is raised to the minimum: a block of 3 becomes 8.
    block = std::max(block, kMinObscureBlock);
    // Any format other than Format_RGB888 is read as 4 bytes per pixel.
    channels = result.format() == QImage::Format_RGB888 ? 3 : 4;
    return true;
}

// A box blur of radius `radius` along one line of `count` values `stride` apart;
// the ends repeat their last value.
void boxLine(float *line, int count, int stride, int channels, int radius, std::vector<float> &tmp)
{
    tmp.resize(size_t(count) * size_t(channels));
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            tmp[size_t(i * channels + c)] = line[size_t(i) * size_t(stride) + size_t(c)];
    const float scale = 1.0f / float(2 * radius + 1);
    for (int c = 0; c < channels; ++c) {
        // Indices past either end are clamped, so the end values repeat.
        auto value = [&](int i) { return tmp[size_t(std::clamp(i, 0, count - 1) * channels + c)]; };
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += value(i);
        // A sliding window: each step adds the value entering on the right and drops the one
        // leaving on the left, so the cost does not depend on the radius.
        for (int i = 0; i < count; ++i) {
            line[size_t(i) * size_t(stride) + size_t(c)] = sum * scale;
            sum += value(i + radius + 1) - value(i - radius);
        }
    }
}

} // namespace

QImage pixelate(const QImage &image, const QRect &area, int block)
{
    QImage result;
    QRect r = area;
    int channels = 0;
    if (!prepare(image, r, block, result, channels))
        return result;
    const BlockMeans means = blockMeans(result, r, block, channels);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar *p = result.scanLine(y) + r.left() * channels;
        // The square row is computed once per pixel row; x / block picks the square column.
        const int by = (y - r.top()) / block;
        for (int x = 0; x < r.width(); ++x) {
            const int *mean = means.at(x / block, by);
            for (int c = 0; c < channels; ++c)
                *p++ = uchar(mean[c]);
        }
    }
    return result;
}

QImage obscureBlur(const QImage &image, const QRect &area, int block)
{
    QImage result;
    QRect r = area;
    int channels = 0;
    if (!prepare(image, r, block, result, channels))
        return result;
    const BlockMeans means = blockMeans(result, r, block, channels);
    const int w = r.width();
    const int h = r.height();
    // Interpolated between the squares' centres: made of the means and nothing else.
    std::vector<float> plane(size_t(w) * size_t(h) * size_t(channels));
    auto between = [block](int i, int count, int &i0, int &i1, float &t) {
        // f is the pixel centre measured in square centres: with block 8, pixel 12 gives 12.5 / 8
        // − 0.5 = 1.0625, so i0 = 1, i1 = 2, t = 0.0625. Pixel 0 gives −0.4375, so i0 is clamped
        // to 0 and t to 0, and edge pixels take the edge square's mean.
        const float f = (float(i) + 0.5f) / float(block) - 0.5f;
        i0 = std::clamp(int(std::floor(f)), 0, count - 1);
        i1 = std::min(i0 + 1, count - 1);
        t = std::clamp(f - float(i0), 0.0f, 1.0f);
    };
    for (int y = 0; y < h; ++y) {
        int y0, y1;
        float ty;
        between(y, means.rows, y0, y1, ty);
        for (int x = 0; x < w; ++x) {
            int x0, x1;
            float tx;
            between(x, means.columns, x0, x1, tx);
            float *out = plane.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(channels);
            for (int c = 0; c < channels; ++c) {
                const float top = means.at(x0, y0)[c] * (1 - tx) + means.at(x1, y0)[c] * tx;
                const float bottom = means.at(x0, y1)[c] * (1 - tx) + means.at(x1, y1)[c] * tx;
                out[c] = top * (1 - ty) + bottom * ty;
            }
        }
    }
    // Softened within the area only, so the corners of the grid do not show.
    const int radius = block / 2;
    std::vector<float> tmp;
    // Rows first, whose values sit `channels` apart; then each column, whose values sit a whole
    // row, w × channels, apart. tmp is reused by both passes.
    for (int y = 0; y < h; ++y)
        boxLine(plane.data() + size_t(y) * size_t(w) * size_t(channels), w, channels, channels,
                radius, tmp);
    for (int x = 0; x < w; ++x)
        boxLine(plane.data() + size_t(x) * size_t(channels), h, w * channels, channels, radius,
                tmp);
    for (int y = 0; y < h; ++y) {
        uchar *p = result.scanLine(y + r.top()) + r.left() * channels;
        const float *in = plane.data() + size_t(y) * size_t(w) * size_t(channels);
        for (int i = 0; i < w * channels; ++i)
            p[i] = uchar(std::clamp(std::lround(in[i]), 0L, 255L));
    }
    return result;
}

} // namespace lumenbox::imaging
