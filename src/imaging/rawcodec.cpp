// Camera raw files (.crw, .cr2, .cr3, .nef, .arw, .dng, .orf, .rw2, .raf and every
// other raw LibRaw reads).
//
// For the list's pictures (preview mode) the preview the camera embedded is used when
// it is at least kPreviewTarget pixels on both sides, like the reduced JPEG decode; a
// raw without one that large is developed at half size. Otherwise (uploads, albums,
// saving) the sensor data is fully developed with the camera's white balance, at 8
// bits. Either way the camera's rotation is applied. The sensor size is checked
// against our limit before the sensor data is unpacked.

#include "codecs_p.h"
#include "error.h"

#include <libraw/libraw.h>

#include <cstring>
#include <memory>

namespace lumenbox::imaging::detail {

namespace {

// Embedded previews larger than this (in bytes) are not read: the largest cameras'
// full-size previews are some megabytes.
constexpr unsigned kMaxPreviewBytes = 64 * 1024 * 1024;

struct ProcessedDeleter
{
    void operator()(libraw_processed_image_t *image) const { LibRaw::dcraw_clear_mem(image); }
};
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedDeleter>;

[[noreturn]] void throwRaw(const QString &name, int code)
{
    if (code == LIBRAW_FILE_UNSUPPORTED)
        throw Error(QStringLiteral("%1: this camera raw file is not supported").arg(name));
    if (code == LIBRAW_UNSUFFICIENT_MEMORY)
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(name));
    throwDamaged(name, "camera raw", QString::fromLatin1(libraw_strerror(code)));
}

// The EXIF orientation of LibRaw's flip value (0: none, 3: half turn, 5: a quarter
// turn counter-clockwise, 6: clockwise).
int orientationOfFlip(int flip)
{
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

// A processed bitmap (8-bit RGB or grey) as an RGB picture.
QImage fromBitmap(const QString &name, const libraw_processed_image_t &bitmap, qint64 maxPixels)
{
    const int channels = bitmap.colors;
    if (bitmap.type != LIBRAW_IMAGE_BITMAP || bitmap.bits != 8 || (channels != 1 && channels != 3))
        throwDamaged(name, "camera raw", QStringLiteral("unexpected picture layout"));
    const std::size_t rowBytes = std::size_t(bitmap.width) * std::size_t(channels);
    if (std::size_t(bitmap.data_size) < rowBytes * bitmap.height)
        throwDamaged(name, "camera raw", QStringLiteral("the picture data is short"));
    QImage image =
        allocateImage(name, bitmap.width, bitmap.height, QImage::Format_RGB888, maxPixels);
    for (int y = 0; y < image.height(); ++y) {
        const unsigned char *in = bitmap.data + rowBytes * std::size_t(y);
        uchar *out = image.scanLine(y);
        if (channels == 3) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        for (int x = 0; x < image.width(); ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
    }
    return image;
}

// The embedded preview, upright, or a null picture when there is none usable.
QImage embeddedPreview(const Source &src, LibRaw &raw)
{
    const libraw_thumbnail_t &thumb = raw.imgdata.thumbnail;
    if (thumb.twidth < kPreviewTarget || thumb.theight < kPreviewTarget ||
        thumb.tlength > kMaxPreviewBytes)
        return {};
    if (raw.unpack_thumb() != LIBRAW_SUCCESS)
        return {};
    int code = 0;
    const Processed processed(raw.dcraw_make_mem_thumb(&code));
    if (!processed)
        return {};
    QImage image;
    int embeddedOrientation = 1;
    try {
        if (processed->type == LIBRAW_IMAGE_JPEG) {
            Source jpeg = src;
            jpeg.data = processed->data;
            jpeg.size = processed->data_size;
            jpeg.keepAtLeast = nullptr;
            jpeg.headerOnly = false;
            const DecodedImage decoded = decodeJpeg(jpeg);
            image = decoded.image;
            embeddedOrientation = decoded.orientation;
        } else {
            image = fromBitmap(src.name, *processed, src.maxPixels);
        }
    } catch (const Error &) {
        return {}; // a damaged preview: the sensor data may still be good
    }
    if (image.width() < kPreviewTarget || image.height() < kPreviewTarget)
        return {};
    // A preview carrying its own orientation was turned by the JPEG decoder already.
    if (embeddedOrientation == 1)
        image = applyOrientation(image, orientationOfFlip(raw.imgdata.sizes.flip), src.name);
    return image;
}

QImage develop(const Source &src, LibRaw &raw, bool halfSize)
{
    const libraw_image_sizes_t &sizes = raw.imgdata.sizes;
    checkPictureSize(src.name, sizes.raw_width, sizes.raw_height, src.maxPixels);
    libraw_output_params_t &params = raw.imgdata.params;
    params.output_bps = 8;
    params.use_camera_wb = 1;
    params.half_size = halfSize ? 1 : 0;
    params.user_flip = -1; // the camera's rotation
    if (const int code = raw.unpack(); code != LIBRAW_SUCCESS)
        throwRaw(src.name, code);
    if (const int code = raw.dcraw_process(); code != LIBRAW_SUCCESS)
        throwRaw(src.name, code);
    int code = 0;
    const Processed processed(raw.dcraw_make_mem_image(&code));
    if (!processed)
        throwRaw(src.name, code);
    return fromBitmap(src.name, *processed, src.maxPixels);
}

} // namespace

DecodedImage decodeRaw(const Source &src)
{
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK |
                                        LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    if (const int code = raw->open_buffer(const_cast<unsigned char *>(src.data), src.size);
        code != LIBRAW_SUCCESS)
        throwRaw(src.name, code);
    // The sizes before development, which a half-size development halves.
    const libraw_image_sizes_t sizes = raw->imgdata.sizes;
    checkPictureSize(src.name, sizes.width, sizes.height, src.maxPixels);

    QImage image;
    if (src.preview)
        image = embeddedPreview(src, *raw);
    if (image.isNull()) {
        // The preview was unpacked into the same object: start again for the sensor data.
        if (src.preview && raw->imgdata.thumbnail.thumb) {
            raw->recycle();
            if (const int code = raw->open_buffer(const_cast<unsigned char *>(src.data), src.size);
                code != LIBRAW_SUCCESS)
                throwRaw(src.name, code);
        }
        image = develop(src, *raw, src.preview);
    }

    // The full size of the developed picture, upright, also when the preview was used.
    const bool swap = orientationSwapsSides(orientationOfFlip(sizes.flip));
    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = swap ? sizes.height : sizes.width;
    result.fullHeight = swap ? sizes.width : sizes.height;
    if (!src.preview) {
        result.fullWidth = result.image.width();
        result.fullHeight = result.image.height();
    }
    result.fileType = ftRaw;
    const QString camera = QStringLiteral("%1 %2")
                               .arg(QString::fromLatin1(raw->imgdata.idata.make).trimmed(),
                                    QString::fromLatin1(raw->imgdata.idata.model).trimmed())
                               .trimmed();
    result.description = describeFormat(ftRaw, camera);
    return result;
}

} // namespace lumenbox::imaging::detail
