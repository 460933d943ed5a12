/*
 * Keeps bounded undo and redo stacks of picture edits as deques of steps. push() compares the
 * picture before and after an edit. When size and layout match, it stores only the changed
 * rectangle's byte differences, zstd-compressed; otherwise it stores the whole earlier picture.
 * pushInvertible() stores a pair of functions instead of pixels. undo() and redo() rebuild the
 * picture from the newest step and the caller's current picture, then record the opposite step on
 * the other stack. Each stack drops its oldest step when it reaches the limit.
 */
#include "picturehistory.h"

#include "error.h"
#include "fndeleter.h"
#include "pixels_p.h"

#include <zstd.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace lumenbox::imaging {

namespace {

// Compression level 1 keeps a 12-megapixel step near 100 ms; higher levels buy
// little on photographs.
constexpr int kZstdLevel = 1;

using ZstdCCtx = std::unique_ptr<ZSTD_CCtx, FnDeleter<ZSTD_freeCCtx>>;

int bytesPerPixel(const QImage &image)
{
    // Only whole-byte depths reach this: pushTo checks depth % 8 before using it, and whole steps
    // are stored in such a format.
    return image.depth() / 8;
}

// The smallest rectangle (in pixels) where the two equally laid out pictures differ.
QRect changedRect(const QImage &a, const QImage &b)
{
    const int bpp = bytesPerPixel(a);
    const qsizetype rowBytes = qsizetype(a.width()) * bpp;
    int top = -1, bottom = -1;
    // left starts past the last byte and right before the first, so the first differing row sets
    // both through min and max.
    qsizetype left = rowBytes, right = -1;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
        if (std::memcmp(pa, pb, size_t(rowBytes)) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        qsizetype first = 0;
        // Both scans stop inside the row because memcmp has just found a differing byte there.
        while (pa[first] == pb[first])
            ++first;
        qsizetype last = rowBytes - 1;
        while (pa[last] == pb[last])
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return {};
    // Byte columns become pixel columns by dividing by bpp. For example, with bpp 4, bytes 5..13
    // give pixels 1..3. The QPoint corners are inclusive.
    return QRect(QPoint(int(left / bpp), top), QPoint(int(right / bpp), bottom));
}

} // namespace

namespace {

// Rows of `rect` (in pixels) as byte differences to their left neighbour pixel's
// byte; with `base`, of the differences between the picture and `base` first.
QByteArray encodeRows(const QImage &image, const QImage *base, const QRect &rect)
{
    const int bpp = bytesPerPixel(image);
    const qsizetype rowBytes = qsizetype(rect.width()) * bpp;
    QByteArray raw(rowBytes * rect.height(), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(raw.data());
    std::vector<uchar> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < rect.height(); ++y, out += rowBytes) {
        const uchar *p = image.constScanLine(rect.top() + y) + qsizetype(rect.left()) * bpp;
        const uchar *q =
            base ? base->constScanLine(rect.top() + y) + qsizetype(rect.left()) * bpp : nullptr;
        // Byte subtraction wraps modulo 256, so every difference fits a byte and adding it back
        // restores the value exactly.
        for (qsizetype i = 0; i < rowBytes; ++i)
            row[size_t(i)] = q ? uchar(p[i] - q[i]) : p[i];
        // The first pixel's bytes are kept as they are; each later byte becomes its difference to
        // the same channel of the previous pixel. With bpp 2, bytes 10,20,12,22 become 10,20,2,2.
        for (qsizetype i = 0; i < rowBytes; ++i)
            out[i] = i < bpp ? row[size_t(i)] : uchar(row[size_t(i)] - row[size_t(i - bpp)]);
    }
    QByteArray packed(qsizetype(ZSTD_compressBound(size_t(raw.size()))), Qt::Uninitialized);
    // One context per thread is reused across calls and freed when the thread ends.
    static thread_local ZstdCCtx context(ZSTD_createCCtx());
    const size_t n = ZSTD_compressCCtx(context.get(), packed.data(), size_t(packed.size()),
                                       raw.constData(), size_t(raw.size()), kZstdLevel);
    if (ZSTD_isError(n))
        throw Error(QStringLiteral("Cannot keep the undo step: %1").arg(ZSTD_getErrorName(n)));
    // The buffer was sized for the worst case; truncate and squeeze keep only the compressed bytes
    // in memory.
    packed.truncate(qsizetype(n));
    packed.squeeze();
    return packed;
}

// Undoes encodeRows into `image` (which holds `base` where given).
void decodeRows(const QByteArray &packed, QImage &image, bool addToImage, const QRect &rect)
{
    const int bpp = bytesPerPixel(image);
    const qsizetype rowBytes = qsizetype(rect.width()) * bpp;
    QByteArray raw(rowBytes * rect.height(), Qt::Uninitialized);
    const size_t n =
        ZSTD_decompress(raw.data(), size_t(raw.size()), packed.constData(), size_t(packed.size()));
    // The output must fill the rectangle exactly. A short result means the data does not match
    // this step.
    if (ZSTD_isError(n) || qsizetype(n) != raw.size())
        throw Error(QStringLiteral("The undo step is damaged"));
    const auto *in = reinterpret_cast<const uchar *>(raw.constData());
    std::vector<uchar> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < rect.height(); ++y, in += rowBytes) {
        for (qsizetype i = 0; i < rowBytes; ++i)
            row[size_t(i)] = i < bpp ? in[i] : uchar(in[i] + row[size_t(i - bpp)]);
        uchar *p = image.scanLine(rect.top() + y) + qsizetype(rect.left()) * bpp;
        for (qsizetype i = 0; i < rowBytes; ++i)
            p[i] = addToImage ? uchar(p[i] + row[size_t(i)]) : row[size_t(i)];
    }
}

QImage restore(const PictureHistory::Step &step, const QImage &current)
{
    // An invertible step holds no pixels; its function maps the current picture back.
    if (step.inverse)
        return step.inverse(current);
    if (step.whole) {
        QImage image =
            detail::allocate(step.size.width(), step.size.height(), step.format, current);
        image.setColorSpace(step.colorSpace);
        if (!step.size.isEmpty())
            decodeRows(step.data, image, false, QRect(QPoint(), step.size));
        return image;
    }
    // A failed copy of a non-null picture can only mean lack of memory.
    QImage image = current.copy();
    if (image.isNull() && !current.isNull())
        detail::throwOutOfMemory(current.width(), current.height());
    // An empty rect means the edit changed no pixels, so the copy is already the earlier picture.
    if (!step.rect.isEmpty())
        decodeRows(step.data, image, true, step.rect);
    return image;
}

} // namespace

// A limit below 1 is raised to 1, so a step can always be stored.
PictureHistory::PictureHistory(int limit)
    : m_limit(std::max(1, limit))
{}

PictureHistory::~PictureHistory() = default;

void PictureHistory::pushTo(std::deque<Step> &stack, const QImage &before, const QImage &after,
                            const QString &caption)
{
    Step step;
    step.caption = caption;
    step.size = before.size();
    step.format = before.format();
    step.colorSpace = before.colorSpace();
    // Differences are only meaningful when both pictures share size, format and whole-byte pixels
    // without a colour table.
    const bool sameLayout = !before.isNull() && before.size() == after.size() &&
                            before.format() == after.format() && before.depth() % 8 == 0 &&
                            before.colorTable().isEmpty();
    if (sameLayout) {
        step.rect = changedRect(before, after);
        if (!step.rect.isEmpty())
            step.data = encodeRows(before, &after, step.rect);
    } else {
        step.whole = true;
        // Palette and sub-byte layouts are kept as 32-bit pixels.
        const QImage plain = before.depth() % 8 == 0 && before.colorTable().isEmpty()
                                 ? before
                                 : before.convertToFormat(QImage::Format_ARGB32);
        step.format = plain.format();
        if (!plain.isNull())
            step.data = encodeRows(plain, nullptr, QRect(QPoint(), plain.size()));
    }
    // This drops the oldest step before pushing, so the stack never holds more than m_limit steps.
    if (int(stack.size()) >= m_limit)
        stack.pop_front();
    stack.push_back(std::move(step));
}

void PictureHistory::push(const QImage &before, const QImage &after, const QString &caption)
{
    pushTo(m_undo, before, after, caption);
    // Redo steps are relative to a picture that is no longer current.
    m_redo.clear();
}

void PictureHistory::pushInvertible(const QString &caption, Operation operation, Operation inverse)
{
    Step step;
    step.caption = caption;
    step.operation = std::move(operation);
    step.inverse = std::move(inverse);
    if (int(m_undo.size()) >= m_limit)
        m_undo.pop_front();
    m_undo.push_back(std::move(step));
    m_redo.clear();
}

// Moves the newest step of `from` onto `to`, giving the picture it leads to from
// `current`. An invertible step moves as the opposite operation.
QImage PictureHistory::move(std::deque<Step> &from, std::deque<Step> &to, const QImage &current)
{
    Step &step = from.back();
    QImage result = restore(step, current);
    if (step.inverse) {
        // After the swap, the step maps the other way, so the same step serves as the redo or undo
        // entry.
        std::swap(step.inverse, step.operation);
        if (int(to.size()) >= m_limit)
            to.pop_front();
        to.push_back(std::move(step));
    } else {
        // current becomes the step's earlier picture and result the following one, so the new step
        // leads back to current.
        pushTo(to, current, result, step.caption);
    }
    // Popping comes last because step refers into `from` until it has been used.
    from.pop_back();
    return result;
}

QImage PictureHistory::undo(const QImage &current)
{
    // Returns a null picture when the stack is empty.
    return m_undo.empty() ? QImage() : move(m_undo, m_redo, current);
}

QImage PictureHistory::redo(const QImage &current)
{
    return m_redo.empty() ? QImage() : move(m_redo, m_undo, current);
}

void PictureHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
}

void PictureHistory::clearRedo()
{
    m_redo.clear();
}

QString PictureHistory::undoCaption() const
{
    return m_undo.empty() ? QString() : m_undo.back().caption;
}

QString PictureHistory::redoCaption() const
{
    return m_redo.empty() ? QString() : m_redo.back().caption;
}

qint64 PictureHistory::storedBytes() const
{
    qint64 total = 0;
    // Only compressed pixel data is counted; invertible steps add nothing.
    for (const auto *stack : {&m_undo, &m_redo})
        for (const Step &s : *stack)
            total += s.data.size();
    return total;
}

} // namespace lumenbox::imaging
