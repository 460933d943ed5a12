// WebP through libwebp.
//
// A still picture is decoded straight into the picture's rows; an animation gives its
// first frame composed onto the canvas by libwebp's animation decoder. The EXIF
// chunk's orientation is applied, whether its payload starts with the TIFF structure
// (as the format asks) or with the "Exif\0\0" of a JPEG segment (as some writers put
// it). The canvas size the header claims is checked before any pixel is allocated.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <cstring>
#include <memory>
#include <webp/decode.h>
#include <webp/demux.h>

namespace lumenbox::imaging::detail {

namespace {

// libwebp's byte order for Format_ARGB32, whose pixels are 32-bit words 0xAARRGGBB.
constexpr WEBP_CSP_MODE kArgbMode = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;

using Demuxer = std::unique_ptr<WebPDemuxer, FnDeleter<WebPDemuxDelete>>;
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, FnDeleter<WebPAnimDecoderDelete>>;

const char *statusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bad bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file ends too soon";
    default:
        return "decoding failed";
    }
}

int webpOrientation(const WebPDemuxer *demux)
{
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, "EXIF", 1, &chunk))
        return 1;
    const unsigned char *bytes = chunk.chunk.bytes;
    const std::size_t size = chunk.chunk.size;
    const int orientation = size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0
                                ? exifOrientationFromApp1(bytes, size)
                                : exifOrientationFromTiff(bytes, size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

QImage decodeStill(const Source &src, const WebPBitstreamFeatures &features)
{
    checkPictureSize(src.name, features.width, features.height, src.maxPixels);
    const bool alpha = features.has_alpha != 0;
    QImage image = allocateImage(src.name, features.width, features.height,
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 src.maxPixels);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throwDamaged(src.name, "WebP", QStringLiteral("library version mismatch"));
    config.options.use_threads = 0;
    config.output.colorspace = alpha ? kArgbMode : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = std::size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(src.data, src.size, &config);
    WebPFreeDecBuffer(&config.output); // external memory: frees nothing of ours
    if (status != VP8_STATUS_OK)
        throwDamaged(src.name, "WebP", QString::fromLatin1(statusText(status)));
    return image;
}

QImage decodeFirstFrame(const Source &src)
{
    const WebPData data{src.data, src.size};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throwDamaged(src.name, "WebP", QStringLiteral("library version mismatch"));
    options.color_mode = kArgbMode;
    options.use_threads = 0;
    // The canvas is checked before the decoder allocates it.
    Demuxer demux(WebPDemux(&data));
    if (!demux)
        throwDamaged(src.name, "WebP", QStringLiteral("bad animation structure"));
    checkPictureSize(src.name, WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                     WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT), src.maxPixels);
    AnimDecoder decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        throwDamaged(src.name, "WebP", QStringLiteral("bad animation structure"));
    uint8_t *canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        throwDamaged(src.name, "WebP", QStringLiteral("the first frame cannot be decoded"));
    QImage image = allocateImage(src.name, int(info.canvas_width), int(info.canvas_height),
                                 QImage::Format_ARGB32, src.maxPixels);
    const std::size_t rowBytes = std::size_t(info.canvas_width) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), canvas + rowBytes * std::size_t(y), rowBytes);
    return image;
}

} // namespace

DecodedImage decodeWebp(const Source &src)
{
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(src.data, src.size, &features);
    if (status != VP8_STATUS_OK)
        throwDamaged(src.name, "WebP", QString::fromLatin1(statusText(status)));
    // The canvas of an extended file, or the picture's size.
    checkPictureSize(src.name, features.width, features.height, src.maxPixels);

    int orientation = 1;
    {
        const WebPData data{src.data, src.size};
        // A file cut short still demuxes partially; its EXIF, if any, is then lost.
        if (Demuxer demux{WebPDemux(&data)})
            orientation = webpOrientation(demux.get());
    }
    QImage image = features.has_animation ? decodeFirstFrame(src) : decodeStill(src, features);
    image = opaqueUnlessTransparent(std::move(image), src.name);

    DecodedImage result;
    result.image = applyOrientation(image, orientation, src.name);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = ftWebP;
    result.description = describeFormat(ftWebP);
    result.orientation = orientation;
    return result;
}

} // namespace lumenbox::imaging::detail
