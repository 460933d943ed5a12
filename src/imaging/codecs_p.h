#pragma once

// Internal declarations shared by the codec sources of the imaging library. No C
// header of a codec library appears here; each codec keeps its own to its .cpp.

#include "imagecodecs.h"
#include "fndeleter.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <functional>
#include <utility>

namespace lumenbox::imaging::detail {

using lumenbox::FnDeleter;

// The encoded bytes handed to a decoder, and what it needs for its messages.
struct Source
{
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    QString name; // the file named in error messages
    bool preview = false;
    std::function<QSize(QSize)> keepAtLeast;
    bool headerOnly = false;
    qint64 maxPixels = kMaxPixels; // at most kMaxPixels
    int previewTarget = kPreviewTarget;
};

// Format detected from the first bytes of a file (and, for the formats without a
// signature, from the extension).
struct SniffResult
{
    ImageFileType type = ftUnknown;
    const char *qtFormat = nullptr; // set for the formats read through Qt's plugins
};
SniffResult sniffFormat(const unsigned char *data, std::size_t size, const QString &name);
// The name of a format the open dialog lists but no library here reads (EMF, the
// editor component's own IEV/LYR/ALL), by content or extension; null for others.
const char *refusedFormat(const unsigned char *data, std::size_t size, const QString &name);

DecodedImage decodeJpeg(const Source &src);
DecodedImage decodePng(const Source &src);
DecodedImage decodeGif(const Source &src);
DecodedImage decodeTiff(const Source &src);
DecodedImage decodeJp2(const Source &src, bool codestream);
DecodedImage decodeTga(const Source &src);
DecodedImage decodePcx(const Source &src);
DecodedImage decodeDcx(const Source &src);
DecodedImage decodePsd(const Source &src);
DecodedImage decodeWebp(const Source &src);
// `type` is ftHEIC or ftAVIF as the file's brand says; the decoder corrects it.
DecodedImage decodeHeif(const Source &src, ImageFileType type);
DecodedImage decodeRaw(const Source &src);
DecodedImage decodeDicom(const Source &src);
DecodedImage decodeWmf(const Source &src);

// Random access to the bytes of a file that is not read whole (a video may be
// gigabytes): the file itself, or a file already in memory.
class RandomAccess
{
public:
    virtual ~RandomAccess() = default;
    virtual qint64 size() const = 0;
    // Copies up to `count` bytes from `position`; the number copied, 0 at the end, -1 on
    // a read error.
    virtual qint64 readAt(qint64 position, void *out, qint64 count) = 0;
};
// Runs `decode` in a child process, for libraries that abort on bad files instead of
// reporting them; gives the picture and full size the child decoded (the caller sets
// the rest) or raises the child's error. A child that dies or hangs raises the
// damaged-file error for `format`.
DecodedImage decodeIsolated(const Source &src, const char *format,
                            const std::function<DecodedImage()> &decode);

// The first frame of a video; `src` holds the name and options (its bytes are unused).
DecodedImage decodeVideo(const Source &src, RandomAccess &file);

DecodedImage decodeWithQt(const Source &src, ImageFileType type, const char *qtFormat);

// Header checks of the formats without a strong signature, used by sniffFormat.
bool isPlausibleTga(const unsigned char *data, std::size_t size);
bool hasTgaFooter(const unsigned char *data, std::size_t size);
bool isPlausiblePcx(const unsigned char *data, std::size_t size);

// The encoders. `name` is the file named in error messages; empty for the public
// encodeJpeg/encodePng/encodeGif, which have no file.
QByteArray encodeJpegData(const QImage &image, int quality, const QString &name);
QByteArray encodePngData(const QImage &image, const QString &name);
QByteArray encodeGifData(const QImage &image, const QString &name);
QByteArray encodeTiff(const QImage &image, const QString &name);
QByteArray encodeJp2(const QImage &image, bool codestream, const QString &name);
QByteArray encodeWithQt(const QImage &image, const char *qtFormat, const QString &name);

// "<name> (<EXT>)" plus the detail after a space when it is not empty.
QString describeFormat(ImageFileType type, const QString &detail = {});

// Throws "the picture is too large" when width × height exceeds `maxPixels` (at most
// kMaxPixels) or a side is absurd; called with the sizes a header claims, before any
// pixel is allocated.
void checkPictureSize(const QString &name, qint64 width, qint64 height,
                      qint64 maxPixels = kMaxPixels);
[[noreturn]] void throwTooLarge(const QString &name, qint64 width, qint64 height,
                                qint64 maxPixels = kMaxPixels);
// "<name>: the <format> data is damaged (<detail>)".
[[noreturn]] void throwDamaged(const QString &name, const char *format, const QString &detail);
// "<name>: cannot encode the picture as <format> (<detail>)", without the name when empty.
[[noreturn]] void throwCannotEncode(const QString &name, const char *format, const QString &detail);
// An ARGB32 picture in which no pixel is transparent as Format_RGB888, as every codec
// hands out opaque pictures; others as they are. Throws "not enough memory" naming
// `name`.
QImage opaqueUnlessTransparent(QImage image, const QString &name);
// A picture of the given size and format, or "not enough memory" when it cannot be had.
QImage allocateImage(const QString &name, int width, int height, QImage::Format format,
                     qint64 maxPixels = kMaxPixels);
// Throws "the <format> data is damaged" when `available` bytes cannot hold a picture
// of `pixels` pixels even at the format's best possible compression: `maxPixelsPerByte`
// is that ratio, an upper bound derived from the coding (see each codec).
void checkDataCanHold(const QString &name, const char *format, std::size_t available,
                      qint64 pixels, qint64 maxPixelsPerByte);

// The EXIF orientation (1..8) held in a TIFF structure (byte order mark first) or in
// an APP1 payload starting with "Exif\0\0"; 1 when absent or invalid.
int exifOrientationFromTiff(const unsigned char *data, std::size_t size);
int exifOrientationFromApp1(const unsigned char *data, std::size_t size);
// Turns a picture stored with EXIF orientation `orientation` upright, keeping its
// format (24- or 32-bit). Throws "not enough memory" naming `name`.
QImage applyOrientation(const QImage &image, int orientation, const QString &name);
inline bool orientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The picture composed onto white, as Format_RGB888 (opaque pictures just converted).
QImage flattenOntoWhite(const QImage &image);

// Growing output buffer for the encoders' C callbacks: never throws, reports failure.
class ByteSink
{
public:
    bool write(const void *bytes, std::size_t count) noexcept;
    // Moves the write position (the TIFF and JPEG 2000 writers go back to patch headers).
    bool seek(std::size_t position) noexcept;
    std::size_t position() const { return m_pos; }
    std::size_t size() const { return static_cast<std::size_t>(m_data.size()); }
    const QByteArray &bytes() const { return m_data; }
    QByteArray take() { return std::move(m_data); }

private:
    QByteArray m_data;
    std::size_t m_pos = 0;
};

} // namespace lumenbox::imaging::detail
