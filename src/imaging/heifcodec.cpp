// HEIC and AVIF through libheif: the primary picture of the file.
//
// libheif applies the file's own geometry (crop, rotation and mirroring boxes). A
// file that has rotation or mirroring boxes is shown as they say, and its EXIF
// orientation is only reported: phones write both, the EXIF value describing the
// same turn, and applying it again would turn the picture twice. A file without such
// boxes but with an EXIF orientation (heif-enc keeps the JPEG's EXIF and stores the
// pixels as the camera did) is turned as the EXIF says. Pictures of more than 8 bits
// per channel are reduced to 8 bits. The size is checked before anything is decoded,
// and libheif's own size limit is set to ours.

#include "codecs_p.h"
#include "error.h"

#include <QtEndian>

#include <climits>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

// EXIF payloads larger than this are not read for the orientation; real ones are a
// few kilobytes, with a thumbnail some tens.
constexpr std::size_t kMaxExifBytes = 4 * 1024 * 1024;

using Context = std::unique_ptr<heif_context, FnDeleter<heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, FnDeleter<heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, FnDeleter<heif_image_release>>;
using Options = std::unique_ptr<heif_decoding_options, FnDeleter<heif_decoding_options_free>>;

void initLibrary()
{
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    Q_UNUSED(done);
}

[[noreturn]] void throwHeif(const QString &name, ImageFileType type, const heif_error &error)
{
    const char *format = type == ftAVIF ? "AVIF" : "HEIC";
    if (error.code == heif_error_Unsupported_feature ||
        error.subcode == heif_suberror_Unsupported_codec)
        throw Error(QStringLiteral("%1: this %2 picture cannot be decoded (%3)")
                        .arg(name, QLatin1String(format),
                             QString::fromUtf8(error.message ? error.message : "")));
    if (error.code == heif_error_Memory_allocation_error)
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(name));
    throwDamaged(name, format, QString::fromUtf8(error.message ? error.message : ""));
}

// AVIF when the brands name AV1 pictures and no HEVC ones: the major brand of a
// HEIF file is often the generic "mif1".
ImageFileType brandType(const unsigned char *d, std::size_t n, ImageFileType sniffed)
{
    if (n < 16)
        return sniffed;
    const std::size_t boxSize = std::min<std::size_t>(qFromBigEndian<quint32>(d), n);
    bool avif = false;
    bool heic = false;
    for (std::size_t at = 8; at + 4 <= boxSize; at += 4) {
        if (at == 12)
            continue; // the minor version
        avif = avif || std::memcmp(d + at, "avif", 4) == 0 || std::memcmp(d + at, "avis", 4) == 0;
        heic = heic || std::memcmp(d + at, "heic", 4) == 0 || std::memcmp(d + at, "heix", 4) == 0;
    }
    if (avif && !heic)
        return ftAVIF;
    if (heic && !avif)
        return ftHEIC;
    return sniffed;
}

// Box walking, for the rotation and mirroring properties: "meta" (a full box, four
// bytes of version and flags first) holds "iprp", which holds "ipco", the properties.
struct Box
{
    const unsigned char *body = nullptr;
    std::size_t size = 0;
};

// The first child box of `parent` of type `type`, or an empty box.
Box findBox(Box parent, const char *type)
{
    std::size_t at = 0;
    while (parent.size - at >= 8) {
        const unsigned char *d = parent.body + at;
        std::size_t size = qFromBigEndian<quint32>(d);
        std::size_t header = 8;
        if (size == 1) {
            if (parent.size - at < 16)
                break;
            const quint64 large = qFromBigEndian<quint64>(d + 8);
            size = large > parent.size - at ? 0 : std::size_t(large);
            header = 16;
        } else if (size == 0) {
            size = parent.size - at; // to the end
        }
        if (size < header || size > parent.size - at)
            break;
        if (std::memcmp(d + 4, type, 4) == 0)
            return {d + header, size - header};
        at += size;
    }
    return {};
}

bool hasOwnGeometry(const unsigned char *data, std::size_t size)
{
    Box meta = findBox({data, size}, "meta");
    if (meta.size < 4)
        return false;
    meta = {meta.body + 4, meta.size - 4};
    const Box properties = findBox(findBox(meta, "iprp"), "ipco");
    return findBox(properties, "irot").body || findBox(properties, "imir").body;
}

// The orientation in the first EXIF block: the block starts with the offset of the
// TIFF structure after its own four bytes.
int heifExifOrientation(const heif_image_handle *handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1)
        return 1;
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > kMaxExifBytes)
        return 1;
    std::vector<unsigned char> exif(size);
    if (heif_image_handle_get_metadata(handle, id, exif.data()).code != heif_error_Ok)
        return 1;
    const quint32 offset = qFromBigEndian<quint32>(exif.data());
    if (offset > size - 4)
        return 1;
    const unsigned char *tiff = exif.data() + 4 + offset;
    const std::size_t tiffSize = size - 4 - offset;
    if (tiffSize >= 6 && std::memcmp(tiff, "Exif\0\0", 6) == 0)
        return exifOrientationFromApp1(tiff, tiffSize);
    return exifOrientationFromTiff(tiff, tiffSize);
}

} // namespace

DecodedImage decodeHeif(const Source &src, ImageFileType type)
{
    initLibrary();
    type = brandType(src.data, src.size, type);
    Context context(heif_context_alloc());
    if (!context)
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(src.name));
    // libheif's limit is on the pixel count; ours is applied below with the real sizes.
    heif_context_set_maximum_image_size_limit(context.get(), int(std::min<qint64>(
                                                                 src.maxPixels, INT_MAX)));
    heif_error error =
        heif_context_read_from_memory_without_copy(context.get(), src.data, src.size, nullptr);
    if (error.code != heif_error_Ok)
        throwHeif(src.name, type, error);
    heif_image_handle *rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    Handle handle(rawHandle);
    if (error.code != heif_error_Ok)
        throwHeif(src.name, type, error);

    checkPictureSize(src.name, heif_image_handle_get_ispe_width(handle.get()),
                     heif_image_handle_get_ispe_height(handle.get()), src.maxPixels);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int orientation = heifExifOrientation(handle.get());

    Options options(heif_decoding_options_alloc());
    if (!options)
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(src.name));
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image *rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    Image decoded(rawImage);
    if (error.code != heif_error_Ok)
        throwHeif(src.name, type, error);
    if (heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8)
        throwDamaged(src.name, type == ftAVIF ? "AVIF" : "HEIC",
                     QStringLiteral("unexpected sample depth"));

    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 || stride < width * (alpha ? 4 : 3))
        throwDamaged(src.name, type == ftAVIF ? "AVIF" : "HEIC",
                     QStringLiteral("no picture data"));
    QImage image = allocateImage(src.name, width, height,
                                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                 src.maxPixels);
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = plane + std::size_t(stride) * std::size_t(y);
        if (!alpha) {
            std::memcpy(image.scanLine(y), in, std::size_t(width) * 3);
            continue;
        }
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = qRgba(in[0], in[1], in[2], in[3]);
    }

    DecodedImage result;
    result.image = opaqueUnlessTransparent(std::move(image), src.name);
    if (!hasOwnGeometry(src.data, src.size))
        result.image = applyOrientation(result.image, orientation, src.name);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = type;
    result.description = describeFormat(type);
    result.orientation = orientation;
    return result;
}

} // namespace lumenbox::imaging::detail
