// GIF through giflib: the first frame, and the encoder over the median-cut quantizer.
//
// The first frame is placed on a canvas of the logical screen size at its own position;
// the canvas is transparent where the frame does not cover it. A frame reaching past
// the screen (common in files from careless writers) grows the canvas to hold it, as
// web browsers do. The picture is Format_ARGB32 when the frame declares a transparent
// colour or leaves part of the canvas uncovered, Format_RGB888 otherwise. A file that
// ends inside the frame's data is reported as damaged, and so is one too small for the
// screen or frame size it claims (see kMaxLzwPixelsPerByte), before any pixel memory is
// taken.

#include "codecs_p.h"
#include "error.h"
#include "imageops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

// An LZW code of w bits stands for at most 2^w pixels (a dictionary string is never
// longer than the dictionary), so a bit of data holds at most 2^w / w pixels, most at
// the largest code size of 12 bits: 4096 × 8 / 12 pixels per byte. The first frame
// must be that much smaller than the data after its descriptor, and the logical screen
// than the whole file (a screen far larger than any picture the file could hold is
// no picture).
constexpr qint64 kMaxLzwPixelsPerByte = 4096 * 8 / 12 + 1;

struct GifInput
{
    const unsigned char *data;
    std::size_t size;
    std::size_t pos;
};

int gifRead(GifFileType *gif, GifByteType *out, int length)
{
    auto *in = static_cast<GifInput *>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t count = std::min(std::size_t(length), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, count);
    in->pos += count;
    return int(count);
}

void closeDecoder(GifFileType *gif)
{
    int error = 0;
    DGifCloseFile(gif, &error);
}
using GifDecoder = std::unique_ptr<GifFileType, FnDeleter<closeDecoder>>;

QString gifMessage(int error)
{
    const char *text = GifErrorString(error);
    return text ? QString::fromLatin1(text) : QStringLiteral("giflib error %1").arg(error);
}

// The row order of an interlaced frame: every 8th row from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    }
    return order;
}

// Skips to the first frame and returns its transparent colour index (-1 when none).
int seekFirstFrame(GifFileType *gif, const QString &name)
{
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            throwDamaged(name, "GIF", gifMessage(gif->Error));
        if (type == IMAGE_DESC_RECORD_TYPE)
            return transparent;
        if (type == TERMINATE_RECORD_TYPE)
            throwDamaged(name, "GIF", QStringLiteral("the file holds no picture"));
        if (type != EXTENSION_RECORD_TYPE)
            continue;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            throwDamaged(name, "GIF", gifMessage(gif->Error));
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock gcb{};
            if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor; // NO_TRANSPARENT_COLOR is -1
        }
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                throwDamaged(name, "GIF", gifMessage(gif->Error));
        }
    }
}

} // namespace

DecodedImage decodeGif(const Source &src)
{
    GifInput input{src.data, src.size, 0};
    int error = 0;
    GifDecoder gif(DGifOpen(&input, gifRead, &error));
    if (!gif)
        throwDamaged(src.name, "GIF", gifMessage(error));
    checkPictureSize(src.name, std::max(gif->SWidth, 1), std::max(gif->SHeight, 1),
                     src.maxPixels);
    checkDataCanHold(src.name, "GIF", src.size, qint64(gif->SWidth) * gif->SHeight,
                     kMaxLzwPixelsPerByte);

    const int transparent = seekFirstFrame(gif.get(), src.name);
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        throwDamaged(src.name, "GIF", gifMessage(gif->Error));
    const GifImageDesc frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        throwDamaged(src.name, "GIF", QStringLiteral("the first frame has no pixels"));
    const qint64 canvasWidth = std::max<qint64>(gif->SWidth, qint64(frame.Left) + frame.Width);
    const qint64 canvasHeight = std::max<qint64>(gif->SHeight, qint64(frame.Top) + frame.Height);
    checkPictureSize(src.name, canvasWidth, canvasHeight, src.maxPixels);
    checkDataCanHold(src.name, "GIF", src.size - input.pos, qint64(frame.Width) * frame.Height,
                     kMaxLzwPixelsPerByte);
    checkDataCanHold(src.name, "GIF", src.size, canvasWidth * canvasHeight, kMaxLzwPixelsPerByte);

    const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width == canvasWidth &&
                        frame.Height == canvasHeight;
    const bool alpha = transparent >= 0 || !covers;
    QImage image = allocateImage(src.name, int(canvasWidth), int(canvasHeight),
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 src.maxPixels);
    if (alpha)
        image.fill(Qt::transparent);

    // Indices past the colour table come out black; without any table, grey levels.
    std::array<QRgb, 256> colours;
    const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    for (int i = 0; i < 256; ++i) {
        if (!map)
            colours[std::size_t(i)] = qRgb(i, i, i);
        else if (i < map->ColorCount)
            colours[std::size_t(i)] =
                qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        else
            colours[std::size_t(i)] = qRgb(0, 0, 0);
    }
    if (transparent >= 0 && transparent < 256)
        colours[std::size_t(transparent)] = qRgba(0, 0, 0, 0);

    std::vector<GifPixelType> line(std::size_t(frame.Width));
    for (int y : rowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
            throwDamaged(src.name, "GIF", gifMessage(gif->Error));
        uchar *row = image.scanLine(frame.Top + y);
        if (alpha) {
            auto *out = reinterpret_cast<QRgb *>(row) + frame.Left;
            for (int x = 0; x < frame.Width; ++x)
                out[x] = colours[line[std::size_t(x)]];
        } else {
            uchar *out = row + std::size_t(frame.Left) * 3;
            for (int x = 0; x < frame.Width; ++x, out += 3) {
                const QRgb c = colours[line[std::size_t(x)]];
                out[0] = uchar(qRed(c));
                out[1] = uchar(qGreen(c));
                out[2] = uchar(qBlue(c));
            }
        }
    }

    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = ftGIF;
    result.description = describeFormat(ftGIF);
    return result;
}

namespace {

int gifWrite(GifFileType *gif, const GifByteType *data, int length)
{
    auto *sink = static_cast<ByteSink *>(gif->UserData);
    return length > 0 && sink->write(data, std::size_t(length)) ? length : 0;
}

void closeEncoder(GifFileType *gif)
{
    int error = 0;
    EGifCloseFile(gif, &error);
}
using GifEncoder = std::unique_ptr<GifFileType, FnDeleter<closeEncoder>>;
using GifColourMap = std::unique_ptr<ColorMapObject, FnDeleter<GifFreeMapObject>>;

} // namespace

QByteArray encodeGifData(const QImage &image, const QString &name)
{
    if (image.isNull())
        throwCannotEncode(name, "GIF", QStringLiteral("the picture is empty"));
    if (image.width() > 65535 || image.height() > 65535)
        throwCannotEncode(name, "GIF", QStringLiteral("GIF holds at most 65535 pixels on a side"));
    const QImage indexed = quantize(image, 256);
    const QList<QRgb> table = indexed.colorTable();
    int transparent = NO_TRANSPARENT_COLOR;
    for (int i = 0; i < table.size(); ++i) {
        if (qAlpha(table[i]) == 0)
            transparent = i;
    }
    int bits = 1; // a GIF colour table has 2^bits entries, at least two
    while ((1 << bits) < table.size())
        ++bits;
    GifColourMap map(GifMakeMapObject(1 << bits, nullptr));
    if (!map)
        throwCannotEncode(name, "GIF", QStringLiteral("not enough memory"));
    for (int i = 0; i < map->ColorCount; ++i) {
        const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
        map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }

    ByteSink sink;
    int error = 0;
    GifEncoder gif(EGifOpen(&sink, gifWrite, &error));
    if (!gif)
        throwCannotEncode(name, "GIF", gifMessage(error));
    EGifSetGifVersion(gif.get(), true);
    bool ok = EGifPutScreenDesc(gif.get(), indexed.width(), indexed.height(), bits, 0, map.get()) ==
              GIF_OK;
    if (ok && transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transparent;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif.get(), 0, 0, indexed.width(), indexed.height(), false,
                                nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y) // giflib only reads the row
        ok = EGifPutLine(gif.get(), const_cast<GifPixelType *>(indexed.constScanLine(y)),
                         indexed.width()) == GIF_OK;
    if (!ok)
        throwCannotEncode(name, "GIF", gifMessage(gif->Error));
    if (EGifCloseFile(gif.release(), &error) == GIF_ERROR)
        throwCannotEncode(name, "GIF", gifMessage(error));
    return sink.take();
}

} // namespace lumenbox::imaging::detail
