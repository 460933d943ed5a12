// Colour reduction by median cut (Heckbert), for the GIF encoder.
//
// A picture that already has few enough colours keeps them exactly. Otherwise the
// colours are counted in a 32 × 32 × 32 histogram; the box of the colour cube with the
// largest population × longest side is cut at the median of its longest side until
// the palette is full; each entry is the mean of the pixels in its box, and every
// pixel takes the nearest entry. Pixels with alpha below 128 share one transparent
// entry, the last of the palette.

#include "imageops.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace lumenbox::imaging {

namespace {

constexpr int kAlphaThreshold = 128;

bool isTransparent(QRgb p)
{
    return qAlpha(p) < kAlphaThreshold;
}

// A set of at most `limit` opaque colours, found with open addressing.
class SmallColourSet
{
public:
    explicit SmallColourSet(int limit)
        : m_limit(limit)
    {
        m_slots.fill(0);
    }

    // Adds the colour; false when the set would grow past its limit.
    bool insert(QRgb colour)
    {
        std::size_t slot = hash(colour);
        while (m_slots[slot] != 0) {
            if (m_slots[slot] == colour)
                return true;
            slot = (slot + 1) % kSlots;
        }
        if (int(m_colours.size()) >= m_limit)
            return false;
        m_slots[slot] = colour;
        m_index[slot] = std::uint8_t(m_colours.size());
        m_colours.push_back(colour);
        return true;
    }
    int indexOf(QRgb colour) const
    {
        std::size_t slot = hash(colour);
        while (m_slots[slot] != colour)
            slot = (slot + 1) % kSlots;
        return m_index[slot];
    }
    const std::vector<QRgb> &colours() const { return m_colours; }

private:
    static constexpr std::size_t kSlots = 1024; // four times the largest palette
    static std::size_t hash(QRgb c) { return (c * 2654435761u >> 8) % kSlots; }

    int m_limit;
    std::array<QRgb, kSlots> m_slots; // opaque colours never equal the empty mark 0
    std::array<std::uint8_t, kSlots> m_index{};
    std::vector<QRgb> m_colours;
};

struct Cell
{
    std::uint64_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};
};

constexpr int kSide = 32; // histogram cells per channel

int cellIndex(int r, int g, int b)
{
    return (r * kSide + g) * kSide + b;
}

struct Box
{
    int lo[3];
    int hi[3];
    std::uint64_t count = 0;
};

class MedianCut
{
public:
    explicit MedianCut(const QImage &argb)
        : m_cells(kSide * kSide * kSide)
    {
        for (int y = 0; y < argb.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb p = row[x];
                if (isTransparent(p))
                    continue;
                Cell &cell =
                    m_cells[std::size_t(cellIndex(qRed(p) >> 3, qGreen(p) >> 3, qBlue(p) >> 3))];
                ++cell.count;
                cell.sum[0] += unsigned(qRed(p));
                cell.sum[1] += unsigned(qGreen(p));
                cell.sum[2] += unsigned(qBlue(p));
            }
        }
    }

    std::vector<QRgb> palette(int colours)
    {
        std::vector<Box> boxes;
        Box all{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}};
        if (!shrink(all))
            return {};
        boxes.push_back(all);
        while (int(boxes.size()) < colours) {
            int best = -1;
            std::uint64_t bestScore = 0;
            for (int i = 0; i < int(boxes.size()); ++i) {
                const Box &b = boxes[std::size_t(i)];
                const int side = longestAxisLength(b);
                const std::uint64_t score = b.count * std::uint64_t(side);
                if (side > 1 && score > bestScore) {
                    best = i;
                    bestScore = score;
                }
            }
            if (best < 0)
                break; // every box is a single cell
            Box other;
            split(boxes[std::size_t(best)], other);
            boxes.push_back(other);
        }
        std::vector<QRgb> result;
        result.reserve(boxes.size());
        for (const Box &b : boxes)
            result.push_back(mean(b));
        refine(result);
        return result;
    }

private:
    static int longestAxis(const Box &b)
    {
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (b.hi[a] - b.lo[a] > b.hi[axis] - b.lo[axis])
                axis = a;
        }
        return axis;
    }
    static int longestAxisLength(const Box &b)
    {
        const int axis = longestAxis(b);
        return b.hi[axis] - b.lo[axis] + 1;
    }

    template <class Fn>
    void forEachCell(const Box &b, Fn fn) const
    {
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl)
                    fn(r, g, bl, m_cells[std::size_t(cellIndex(r, g, bl))]);
    }

    // Tightens the box around its populated cells; false when it holds none.
    bool shrink(Box &b) const
    {
        int lo[3] = {kSide, kSide, kSide};
        int hi[3] = {-1, -1, -1};
        std::uint64_t count = 0;
        forEachCell(b, [&](int r, int g, int bl, const Cell &cell) {
            if (!cell.count)
                return;
            const int at[3] = {r, g, bl};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], at[a]);
                hi[a] = std::max(hi[a], at[a]);
            }
            count += cell.count;
        });
        if (!count)
            return false;
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = lo[a];
            b.hi[a] = hi[a];
        }
        b.count = count;
        return true;
    }

    // Cuts `b` across its longest side where half of its pixels lie on each side.
    void split(Box &b, Box &upper) const
    {
        const int axis = longestAxis(b);
        std::vector<std::uint64_t> slices(std::size_t(kSide), 0);
        forEachCell(b, [&](int r, int g, int bl, const Cell &cell) {
            const int at[3] = {r, g, bl};
            slices[std::size_t(at[axis])] += cell.count;
        });
        std::uint64_t below = 0;
        int cut = b.lo[axis];
        for (; cut < b.hi[axis] - 1; ++cut) {
            below += slices[std::size_t(cut)];
            if (below * 2 >= b.count)
                break;
        }
        upper = b;
        b.hi[axis] = cut;
        upper.lo[axis] = cut + 1;
        shrink(b);
        shrink(upper);
    }

    QRgb mean(const Box &b) const
    {
        std::uint64_t sum[3] = {0, 0, 0};
        forEachCell(b, [&](int, int, int, const Cell &cell) {
            for (int a = 0; a < 3; ++a)
                sum[a] += cell.sum[a];
        });
        const std::uint64_t n = std::max<std::uint64_t>(b.count, 1);
        return qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n),
                    int((sum[2] + n / 2) / n));
    }

    // A few rounds of Lloyd's algorithm over the populated cells: each cell joins its
    // nearest entry, each entry moves to the mean of its cells. Median cut places the
    // boxes; this moves the colours to where the pixels are.
    void refine(std::vector<QRgb> &palette) const;

    std::vector<Cell> m_cells;
};

int nearest(const std::vector<QRgb> &palette, int r, int g, int b)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < int(palette.size()); ++i) {
        const QRgb c = palette[std::size_t(i)];
        const int dr = qRed(c) - r, dg = qGreen(c) - g, db = qBlue(c) - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void MedianCut::refine(std::vector<QRgb> &palette) const
{
    constexpr int kRounds = 3;
    struct Populated
    {
        const Cell *cell;
        int r, g, b; // mean colour
    };
    std::vector<Populated> cells;
    for (const Cell &cell : m_cells) {
        if (!cell.count)
            continue;
        const std::uint64_t n = cell.count;
        cells.push_back({&cell, int((cell.sum[0] + n / 2) / n), int((cell.sum[1] + n / 2) / n),
                         int((cell.sum[2] + n / 2) / n)});
    }
    std::vector<Cell> moved(palette.size());
    for (int round = 0; round < kRounds; ++round) {
        std::fill(moved.begin(), moved.end(), Cell{});
        for (const Populated &p : cells) {
            Cell &to = moved[std::size_t(nearest(palette, p.r, p.g, p.b))];
            to.count += p.cell->count;
            for (int a = 0; a < 3; ++a)
                to.sum[a] += p.cell->sum[a];
        }
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::uint64_t n = moved[i].count;
            if (n)
                palette[i] =
                    qRgb(int((moved[i].sum[0] + n / 2) / n), int((moved[i].sum[1] + n / 2) / n),
                         int((moved[i].sum[2] + n / 2) / n));
        }
    }
}

QList<QRgb> colourTable(const std::vector<QRgb> &opaque, bool transparent)
{
    QList<QRgb> table(opaque.begin(), opaque.end());
    if (transparent)
        table.append(qRgba(0, 0, 0, 0));
    return table;
}

} // namespace

QImage quantize(const QImage &image, int maxColors)
{
    if (image.isNull())
        return {};
    maxColors = std::clamp(maxColors, 2, 256);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.width(), argb.height(), QImage::Format_Indexed8);
    if (argb.isNull() || out.isNull())
        return {};

    // Transparent pixels and the opaque colours, as long as they fit into a palette.
    bool transparent = false;
    SmallColourSet few(maxColors);
    bool fits = true;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (isTransparent(row[x]))
                transparent = true;
            else if (fits)
                fits = few.insert(row[x] | 0xFF000000u);
        }
    }
    const int opaqueColours = maxColors - (transparent ? 1 : 0);

    if (fits && int(few.colours().size()) <= opaqueColours) {
        out.setColorTable(colourTable(few.colours(), transparent));
        const int tIndex = int(few.colours().size());
        for (int y = 0; y < argb.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            uchar *o = out.scanLine(y);
            for (int x = 0; x < argb.width(); ++x)
                o[x] = uchar(isTransparent(row[x]) ? tIndex : few.indexOf(row[x] | 0xFF000000u));
        }
        return out;
    }

    const std::vector<QRgb> palette = MedianCut(argb).palette(opaqueColours);
    out.setColorTable(colourTable(palette, transparent));
    const int tIndex = int(palette.size());
    // Nearest entry per 6-bit cell of the colour cube, found on first use.
    std::vector<std::int16_t> cache(std::size_t(1) << 18, -1);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *o = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = row[x];
            if (isTransparent(p)) {
                o[x] = uchar(tIndex);
                continue;
            }
            const int r = qRed(p) >> 2, g = qGreen(p) >> 2, b = qBlue(p) >> 2;
            std::int16_t &entry = cache[std::size_t((r << 12) | (g << 6) | b)];
            if (entry < 0)
                entry = std::int16_t(nearest(palette, r * 4 + 2, g * 4 + 2, b * 4 + 2));
            o[x] = uchar(entry);
        }
    }
    return out;
}

} // namespace lumenbox::imaging
