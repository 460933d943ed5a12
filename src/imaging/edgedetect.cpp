// Shen–Castan edge detection: the infinite symmetric exponential filter (ISEF)
// smooths the luminance with two recursive passes per direction; the band-limited
// Laplacian (smoothed minus original) marks candidate edges at its zero crossings;
// each candidate gets the adaptive gradient of its window; gradients above a high
// threshold start edges, which hysteresis extends through pixels above the low one.
#include "filters.h"
#include "pixelloop_p.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumenbox::imaging {

using namespace detail;

namespace {

// Window sizes of the adaptive gradient (odd).
constexpr int kMinWindow = 3;
constexpr int kMaxWindow = 31;

class Plane
{
public:
    Plane(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_values(size_t(width) * size_t(height))
    {}
    int width() const { return m_width; }
    int height() const { return m_height; }
    float &at(int x, int y) { return m_values[size_t(y) * size_t(m_width) + size_t(x)]; }
    float at(int x, int y) const { return m_values[size_t(y) * size_t(m_width) + size_t(x)]; }

private:
    int m_width, m_height;
    std::vector<float> m_values;
};

Plane lumaPlane(const QImage &image)
{
    const QImage source = editingCopy(image);
    const Channels c = channelsOf(source);
    Plane plane(source.width(), source.height());
    for (int y = 0; y < source.height(); ++y) {
        const uchar *p = source.constScanLine(y);
        for (int x = 0; x < source.width(); ++x, p += c.step)
            plane.at(x, y) = float(luma(p[c.r], p[c.g], p[c.b]));
    }
    return plane;
}

// One ISEF pass along a line of `count` values `stride` apart: a causal and an
// anti-causal recursive filter, added.
void isefLine(float *line, int count, int stride, double b, std::vector<double> &causal,
              std::vector<double> &anti)
{
    const double b1 = (1 - b) / (1 + b), b2 = b * b1;
    causal.resize(size_t(count));
    anti.resize(size_t(count));
    causal[0] = b1 * line[0];
    for (int i = 1; i < count; ++i)
        causal[size_t(i)] = b1 * line[i * stride] + b * causal[size_t(i - 1)];
    anti[size_t(count - 1)] = b2 * line[(count - 1) * stride];
    for (int i = count - 2; i >= 0; --i)
        anti[size_t(i)] = b2 * line[i * stride] + b * anti[size_t(i + 1)];
    for (int i = 0; i < count - 1; ++i)
        line[i * stride] = float(causal[size_t(i)] + anti[size_t(i + 1)]);
    line[(count - 1) * stride] = float(causal[size_t(count - 1)]);
}

Plane isef(const Plane &input, double b)
{
    Plane out = input;
    std::vector<double> causal, anti;
    for (int x = 0; x < out.width(); ++x)
        isefLine(&out.at(x, 0), out.height(), out.width(), b, causal, anti);
    for (int y = 0; y < out.height(); ++y)
        isefLine(&out.at(0, y), out.width(), 1, b, causal, anti);
    return out;
}

// A zero crossing of the band-limited Laplacian whose slope in the smoothed picture
// agrees with its direction.
bool isCandidate(const std::vector<uchar> &bli, const Plane &smooth, int x, int y)
{
    const int w = smooth.width();
    auto on = [&](int px, int py) { return bli[size_t(py) * size_t(w) + size_t(px)] != 0; };
    if (!on(x, y))
        return false;
    if (!on(x, y + 1))
        return smooth.at(x, y + 1) - smooth.at(x, y - 1) > 0;
    if (!on(x + 1, y))
        return smooth.at(x + 1, y) - smooth.at(x - 1, y) > 0;
    if (!on(x, y - 1))
        return smooth.at(x, y + 1) - smooth.at(x, y - 1) < 0;
    if (!on(x - 1, y))
        return smooth.at(x + 1, y) - smooth.at(x - 1, y) < 0;
    return false;
}

// The mean of the smoothed picture where the Laplacian is negative minus its mean
// where it is positive, over the window.
float adaptiveGradient(const std::vector<uchar> &bli, const Plane &smooth, int x, int y, int half)
{
    double sumOn = 0, sumOff = 0;
    int numOn = 0, numOff = 0;
    for (int j = y - half; j <= y + half; ++j) {
        for (int i = x - half; i <= x + half; ++i) {
            if (bli[size_t(j) * size_t(smooth.width()) + size_t(i)]) {
                sumOn += smooth.at(i, j);
                ++numOn;
            } else {
                sumOff += smooth.at(i, j);
                ++numOff;
            }
        }
    }
    const double avgOn = numOn ? sumOn / numOn : 0, avgOff = numOff ? sumOff / numOff : 0;
    return float(std::fabs(avgOff - avgOn));
}

// The gradient level below which `ratio` of the pixels lie, from a 256-bucket
// histogram between the smallest and the largest gradient.
float highThreshold(const Plane &gradient, double ratio)
{
    float lo = gradient.at(0, 0), hi = lo;
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            lo = std::min(lo, gradient.at(x, y)), hi = std::max(hi, gradient.at(x, y));
    if (hi <= lo)
        return hi;
    std::vector<qint64> hist(256);
    const double scale = 255.0 / (hi - lo);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            ++hist[size_t((gradient.at(x, y) - lo) * scale)];
    const double wanted = ratio * double(gradient.width()) * double(gradient.height());
    qint64 count = 0;
    for (int k = 0; k < 256; ++k) {
        count += hist[size_t(k)];
        if (double(count) >= wanted)
            return float(lo + k / scale);
    }
    return hi;
}

} // namespace

QImage edgeDetectShenCastan(const QImage &image, double ratio, double smoothing, int windowSize,
                            bool hysteresis)
{
    if (image.isNull())
        return {};
    const int w = image.width(), h = image.height();
    const int half = std::clamp(windowSize | 1, kMinWindow, kMaxWindow) / 2;
    const double b = std::clamp(smoothing, 0.01, 0.99);
    const Plane original = lumaPlane(image);
    const Plane smooth = isef(original, b);

    std::vector<uchar> bli(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bli[size_t(y) * size_t(w) + size_t(x)] = smooth.at(x, y) - original.at(x, y) > 0;

    // Candidates away from the border, where the whole window lies in the picture.
    Plane gradient(w, h);
    for (int y = half; y < h - half; ++y)
        for (int x = half; x < w - half; ++x)
            if (isCandidate(bli, smooth, x, y))
                gradient.at(x, y) = adaptiveGradient(bli, smooth, x, y, half);

    // Without hysteresis every candidate with a gradient is an edge.
    const float high = hysteresis ? highThreshold(gradient, std::clamp(ratio, 0.0, 1.0)) : 0.0f;
    const float low = high / 2;
    QImage result(w, h, QImage::Format_RGB888);
    if (result.isNull())
        throwOutOfMemory(w, h);
    result.fill(Qt::white);
    std::vector<uchar> marked(size_t(w) * size_t(h));
    std::vector<QPoint> stack;
    auto mark = [&](int x, int y) {
        marked[size_t(y) * size_t(w) + size_t(x)] = 1;
        uchar *p = result.scanLine(y) + x * 3;
        p[0] = p[1] = p[2] = 0;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float g = gradient.at(x, y);
            if (g <= 0 || g <= high || marked[size_t(y) * size_t(w) + size_t(x)])
                continue;
            mark(x, y);
            stack.push_back({x, y});
            // Follow the edge through its eight neighbours above the low threshold.
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                for (int j = std::max(0, p.y() - 1); j <= std::min(h - 1, p.y() + 1); ++j)
                    for (int i = std::max(0, p.x() - 1); i <= std::min(w - 1, p.x() + 1); ++i)
                        if (!marked[size_t(j) * size_t(w) + size_t(i)] && gradient.at(i, j) > low &&
                            gradient.at(i, j) > 0) {
                            mark(i, j);
                            stack.push_back({i, j});
                        }
            }
        }
    }
    return result;
}

} // namespace lumenbox::imaging
