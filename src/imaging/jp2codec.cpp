// JPEG 2000 through OpenJPEG, both the .jp2 file format and raw codestreams, read
// from and written to memory streams.
//
// Hostile files: the codestream's SIZ marker is read before OpenJPEG sees the file, so
// absurd component counts are refused before OpenJPEG allocates for them, and a file
// too small for the size it claims is refused before any pixel memory is taken. Only
// the components that make the picture (colours and alpha) are decoded.
//
// Each codec gets its own message handlers, so nothing is printed and nothing is
// shared between threads. OpenJPEG's lenient mode is kept: a codestream cut short
// decodes to what its data holds, the way libjpeg treats a truncated JPEG. Writing is
// lossless (reversible 5/3 wavelet), one quality layer. The orientation of a .jp2
// file's EXIF box is applied.

#include "codecs_p.h"
#include "error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openjpeg.h>
#include <tuple>
#include <utility>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

// More components than this are refused: a picture needs at most four colours (CMYK)
// and alpha; a few more spot or auxiliary channels are tolerated. OpenJPEG keeps
// per-tile state for every component and decodes each one at full size, so a few
// bytes declaring thousands of components cost gigabytes.
constexpr int kMaxComponents = 8;
// A codestream holds its picture in code-blocks whose packet headers cost at least a
// bit each; a flat picture can still be very small. No real file comes near one byte
// per 16384 pixels (a blank 35-megapixel page written losslessly takes several
// kilobytes), so a smaller file is damaged.
constexpr qint64 kMaxPixelsPerByte = 16384;

// What the SIZ marker segment at the start of a codestream declares.
struct SizInfo
{
    qint64 width = 0;
    qint64 height = 0;
    int components = 0;
    std::size_t codestreamBytes = 0;
};

quint32 bigEndian32(const unsigned char *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// The EXIF orientation of a .jp2 file, from its EXIF box: a "uuid" box with the UUID
// "JpgTiffExif->JP2" (the common form) or an "Exif" box, holding the TIFF structure
// with or without the "Exif\0\0" of a JPEG segment before it. 1 when there is none.
int jp2ExifOrientation(const unsigned char *d, std::size_t n)
{
    static const char kExifUuid[] = "JpgTiffExif->JP2";
    std::size_t pos = 0;
    while (n - pos >= 8) {
        quint64 length = bigEndian32(d + pos);
        std::size_t header = 8;
        if (length == 1) {
            if (n - pos < 16)
                break;
            length = quint64(bigEndian32(d + pos + 8)) << 32 | bigEndian32(d + pos + 12);
            header = 16;
        } else if (length == 0) {
            length = n - pos;
        }
        if (length < header || length > n - pos)
            break;
        const unsigned char *body = d + pos + header;
        std::size_t size = std::size_t(length) - header;
        bool exif = std::memcmp(d + pos + 4, "Exif", 4) == 0;
        if (std::memcmp(d + pos + 4, "uuid", 4) == 0 && size >= 16 &&
            std::memcmp(body, kExifUuid, 16) == 0) {
            body += 16;
            size -= 16;
            exif = true;
        }
        if (exif)
            return size >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0
                       ? exifOrientationFromApp1(body, size)
                       : exifOrientationFromTiff(body, size);
        pos += std::size_t(length);
    }
    return 1;
}

// The codestream of a .jp2 file: the content of its "jp2c" box. Empty when missing.
std::pair<std::size_t, std::size_t> findCodestream(const unsigned char *d, std::size_t n)
{
    std::size_t pos = 0;
    while (n - pos >= 8) {
        quint64 length = bigEndian32(d + pos);
        std::size_t header = 8;
        if (length == 1) { // a 64-bit length follows the type
            if (n - pos < 16)
                break;
            length = quint64(bigEndian32(d + pos + 8)) << 32 | bigEndian32(d + pos + 12);
            header = 16;
        } else if (length == 0) { // the box runs to the end of the file
            length = n - pos;
        }
        if (length < header || length > n - pos) {
            // A cut file: its last box may still hold the start of the codestream.
            if (std::memcmp(d + pos + 4, "jp2c", 4) == 0)
                return {pos + header, n - pos - header};
            break;
        }
        if (std::memcmp(d + pos + 4, "jp2c", 4) == 0)
            return {pos + header, std::size_t(length) - header};
        pos += std::size_t(length);
    }
    return {0, 0};
}

// Reads SOC and SIZ; false when they are not there (OpenJPEG then names the damage).
bool readSiz(const unsigned char *d, std::size_t n, bool codestream, SizInfo *siz)
{
    std::size_t start = 0, length = n;
    if (!codestream)
        std::tie(start, length) = findCodestream(d, n);
    // SOC, SIZ, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz.
    if (length < 42)
        return false;
    const unsigned char *c = d + start;
    if (c[0] != 0xFF || c[1] != 0x4F || c[2] != 0xFF || c[3] != 0x51)
        return false;
    siz->width = qint64(bigEndian32(c + 8)) - bigEndian32(c + 16);
    siz->height = qint64(bigEndian32(c + 12)) - bigEndian32(c + 20);
    siz->components = c[40] << 8 | c[41];
    siz->codestreamBytes = length;
    return true;
}

struct Jp2Messages
{
    char error[256] = {};
};

void onError(const char *message, void *clientData)
{
    auto *messages = static_cast<Jp2Messages *>(clientData);
    if (messages && !messages->error[0]) {
        std::snprintf(messages->error, sizeof messages->error, "%s", message ? message : "");
        // OpenJPEG's messages end with a line break.
        const std::size_t length = std::strlen(messages->error);
        if (length && messages->error[length - 1] == '\n')
            messages->error[length - 1] = '\0';
    }
}

void onQuiet(const char *, void *) {}

using Codec = std::unique_ptr<opj_codec_t, FnDeleter<opj_destroy_codec>>;
using Stream = std::unique_ptr<opj_stream_t, FnDeleter<opj_stream_destroy>>;
using Image = std::unique_ptr<opj_image_t, FnDeleter<opj_image_destroy>>;

void setHandlers(opj_codec_t *codec, Jp2Messages *messages)
{
    opj_set_error_handler(codec, onError, messages);
    opj_set_warning_handler(codec, onQuiet, nullptr);
    opj_set_info_handler(codec, onQuiet, nullptr);
}

// --- reading -----------------------------------------------------------------------

struct Jp2Input
{
    const unsigned char *data;
    OPJ_UINT64 size;
    OPJ_UINT64 pos;
};

OPJ_SIZE_T inputRead(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *in = static_cast<Jp2Input *>(user);
    if (in->pos >= in->size)
        return OPJ_SIZE_T(-1);
    const OPJ_UINT64 n = std::min<OPJ_UINT64>(count, in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, std::size_t(n));
    in->pos += n;
    return OPJ_SIZE_T(n);
}

OPJ_OFF_T inputSkip(OPJ_OFF_T count, void *user)
{
    auto *in = static_cast<Jp2Input *>(user);
    if (count < 0) {
        const OPJ_UINT64 back = std::min<OPJ_UINT64>(OPJ_UINT64(-count), in->pos);
        in->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const OPJ_UINT64 n = std::min<OPJ_UINT64>(OPJ_UINT64(count), in->size - in->pos);
    in->pos += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL inputSeek(OPJ_OFF_T position, void *user)
{
    auto *in = static_cast<Jp2Input *>(user);
    if (position < 0 || OPJ_UINT64(position) > in->size)
        return OPJ_FALSE;
    in->pos = OPJ_UINT64(position);
    return OPJ_TRUE;
}

// One component's samples as 8-bit values, at the resolution of the first component.
class Plane
{
public:
    Plane(const opj_image_comp_t &c, const opj_image_comp_t &reference)
        : m_c(c)
        , m_stepX(std::max<OPJ_UINT32>(c.dx / std::max<OPJ_UINT32>(reference.dx, 1), 1))
        , m_stepY(std::max<OPJ_UINT32>(c.dy / std::max<OPJ_UINT32>(reference.dy, 1), 1))
        , m_offset(c.sgnd ? 1 << (c.prec - 1) : 0)
    {}

    int at(OPJ_UINT32 x, OPJ_UINT32 y) const
    {
        const OPJ_UINT32 cx = std::min(x / m_stepX, m_c.w - 1);
        const OPJ_UINT32 cy = std::min(y / m_stepY, m_c.h - 1);
        long long v = (long long)m_c.data[std::size_t(cy) * m_c.w + cx] + m_offset;
        if (m_c.prec > 8)
            v >>= (m_c.prec - 8);
        else if (m_c.prec < 8)
            v = v * 255 / ((1 << m_c.prec) - 1);
        return int(std::clamp<long long>(v, 0, 255));
    }

private:
    const opj_image_comp_t &m_c;
    OPJ_UINT32 m_stepX;
    OPJ_UINT32 m_stepY;
    long long m_offset;
};

enum class Model { Grey, Rgb, Ycc, Cmyk };

inline unsigned char clamp8(int v)
{
    return static_cast<unsigned char>(std::clamp(v, 0, 255));
}

// Writes pixel (x, y) from the planes; `out` is 3 bytes (RGB888) or a QRgb.
void convertImage(const opj_image_t &img, Model model, int alphaIndex, QImage &out)
{
    const opj_image_comp_t &ref = img.comps[0];
    const int colourCount = model == Model::Grey ? 1 : model == Model::Cmyk ? 4 : 3;
    std::vector<Plane> planes;
    for (int i = 0; i < colourCount; ++i)
        planes.emplace_back(img.comps[i], ref);
    std::unique_ptr<Plane> alpha;
    if (alphaIndex >= 0)
        alpha = std::make_unique<Plane>(img.comps[alphaIndex], ref);
    for (int y = 0; y < out.height(); ++y) {
        uchar *row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            int r, g, b;
            const OPJ_UINT32 px = OPJ_UINT32(x), py = OPJ_UINT32(y);
            switch (model) {
            case Model::Grey:
                r = g = b = planes[0].at(px, py);
                break;
            case Model::Rgb:
                r = planes[0].at(px, py);
                g = planes[1].at(px, py);
                b = planes[2].at(px, py);
                break;
            case Model::Ycc: {
                const int luma = planes[0].at(px, py);
                const int cb = planes[1].at(px, py) - 128;
                const int cr = planes[2].at(px, py) - 128;
                r = luma + ((91881 * cr + 32768) >> 16);
                g = luma - ((22554 * cb + 46802 * cr + 32768) >> 16);
                b = luma + ((116130 * cb + 32768) >> 16);
                break;
            }
            case Model::Cmyk: {
                const int k = 255 - planes[3].at(px, py);
                r = (255 - planes[0].at(px, py)) * k / 255;
                g = (255 - planes[1].at(px, py)) * k / 255;
                b = (255 - planes[2].at(px, py)) * k / 255;
                break;
            }
            }
            if (alpha) {
                reinterpret_cast<QRgb *>(row)[x] =
                    qRgba(clamp8(r), clamp8(g), clamp8(b), alpha->at(px, py));
            } else {
                row[3 * x] = clamp8(r);
                row[3 * x + 1] = clamp8(g);
                row[3 * x + 2] = clamp8(b);
            }
        }
    }
}

// Decodes only the colour components of a picture with more components than colours
// and alpha need, where OpenJPEG can: restricting the components turns off the
// multi-component transform and the JP2 channel definitions (which mark alpha), so
// pictures that use the transform are decoded whole (their component count is
// bounded by kMaxComponents), and the others come without alpha, as a picture whose
// alpha no channel definition names does.
void restrictComponents(opj_codec_t *codec, const opj_image_t &header)
{
    constexpr OPJ_UINT32 kKept = 5; // CMYK and alpha at most
    if (header.numcomps <= kKept)
        return;
    opj_codestream_info_v2_t *info = opj_get_cstr_info(codec);
    const bool transformed = !info || info->m_default_tile_info.mct != 0;
    opj_destroy_cstr_info(&info);
    if (transformed)
        return;
    const OPJ_UINT32 colours = header.color_space == OPJ_CLRSPC_CMYK ? 4
                               : header.color_space == OPJ_CLRSPC_GRAY ? 1
                                                                      : 3;
    const OPJ_UINT32 indices[] = {0, 1, 2, 3};
    opj_set_decoded_components(codec, colours, indices, OPJ_FALSE);
}

// Checks what the conversion relies on: the components it reads have data of their
// stated size and a precision it can scale.
bool usable(const opj_image_comp_t &c)
{
    return c.data && c.w > 0 && c.h > 0 && c.prec >= 1 && c.prec <= 31;
}

} // namespace

DecodedImage decodeJp2(const Source &src, bool codestream)
{
    const ImageFileType type = codestream ? ftJ2K : ftJP2;
    SizInfo siz;
    if (readSiz(src.data, src.size, codestream, &siz)) {
        if (siz.components > kMaxComponents)
            throw Error(QStringLiteral("%1: JPEG 2000 pictures of more than %2 components are "
                                       "not supported (%3 components)")
                            .arg(src.name)
                            .arg(kMaxComponents)
                            .arg(siz.components));
        if (siz.width > 0 && siz.height > 0) {
            checkPictureSize(src.name, siz.width, siz.height, src.maxPixels);
            checkDataCanHold(src.name, "JPEG 2000", siz.codestreamBytes, siz.width * siz.height,
                             kMaxPixelsPerByte);
        }
    }
    Jp2Messages messages;
    Codec codec(opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec)
        throw Error(QStringLiteral("%1: not enough memory to read JPEG 2000 data").arg(src.name));
    setHandlers(codec.get(), &messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        throwDamaged(src.name, "JPEG 2000", QString::fromLocal8Bit(messages.error));

    Jp2Input input{src.data, src.size, 0};
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        throw Error(QStringLiteral("%1: not enough memory to read JPEG 2000 data").arg(src.name));
    opj_stream_set_read_function(stream.get(), inputRead);
    opj_stream_set_skip_function(stream.get(), inputSkip);
    opj_stream_set_seek_function(stream.get(), inputSeek);
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), src.size);

    opj_image_t *header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    Image image(header);
    if (!headerRead || !image)
        throwDamaged(src.name, "JPEG 2000", QString::fromLocal8Bit(messages.error));
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0)
        throwDamaged(src.name, "JPEG 2000", QStringLiteral("the picture has no pixels"));
    checkPictureSize(src.name, qint64(image->x1) - image->x0, qint64(image->y1) - image->y0,
                     src.maxPixels);
    if (image->numcomps > OPJ_UINT32(kMaxComponents))
        throwDamaged(src.name, "JPEG 2000", QStringLiteral("%1 components").arg(image->numcomps));
    restrictComponents(codec.get(), *image);

    if (!opj_decode(codec.get(), stream.get(), image.get()))
        throwDamaged(src.name, "JPEG 2000", QString::fromLocal8Bit(messages.error));
    opj_end_decompress(codec.get(), stream.get()); // a missing end marker costs nothing

    const opj_image_t &img = *image;
    const OPJ_UINT32 count = img.numcomps;
    Model model;
    if (img.color_space == OPJ_CLRSPC_GRAY || count < 3)
        model = Model::Grey;
    else if (img.color_space == OPJ_CLRSPC_CMYK && count >= 4)
        model = Model::Cmyk;
    else if (img.color_space == OPJ_CLRSPC_SYCC || img.color_space == OPJ_CLRSPC_EYCC)
        model = Model::Ycc;
    else if (img.color_space != OPJ_CLRSPC_SRGB &&
             (img.comps[1].dx > img.comps[0].dx || img.comps[1].dy > img.comps[0].dy))
        model = Model::Ycc; // subsampled chroma without a stated colour space
    else
        model = Model::Rgb;
    const OPJ_UINT32 colourCount = model == Model::Grey ? 1 : model == Model::Cmyk ? 4 : 3;
    int alphaIndex = -1;
    for (OPJ_UINT32 i = 0; i < count; ++i) {
        if (img.comps[i].alpha && i >= colourCount) {
            alphaIndex = int(i);
            break;
        }
    }
    if (alphaIndex < 0 && count == colourCount + 1)
        alphaIndex = int(colourCount); // the component after the colours
    for (OPJ_UINT32 i = 0; i < count; ++i) {
        if ((i < colourCount || int(i) == alphaIndex) && !usable(img.comps[i]))
            throwDamaged(src.name, "JPEG 2000", QStringLiteral("a component has no data"));
    }

    const int width = int(img.comps[0].w);
    const int height = int(img.comps[0].h);
    QImage out = allocateImage(src.name, width, height,
                               alphaIndex >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                               src.maxPixels);
    convertImage(img, model, alphaIndex, out);

    DecodedImage result;
    result.orientation = codestream ? 1 : jp2ExifOrientation(src.data, src.size);
    result.image = applyOrientation(out, result.orientation, src.name);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = type;
    result.description = describeFormat(type);
    return result;
}

// --- writing -----------------------------------------------------------------------

namespace {

OPJ_SIZE_T sinkWrite(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *sink = static_cast<ByteSink *>(user);
    return sink->write(buffer, count) ? count : OPJ_SIZE_T(-1);
}

OPJ_OFF_T sinkSkip(OPJ_OFF_T count, void *user)
{
    auto *sink = static_cast<ByteSink *>(user);
    if (count < 0 && OPJ_UINT64(-count) > sink->position())
        return -1;
    sink->seek(std::size_t(OPJ_OFF_T(sink->position()) + count));
    return count;
}

OPJ_BOOL sinkSeek(OPJ_OFF_T position, void *user)
{
    if (position < 0)
        return OPJ_FALSE;
    static_cast<ByteSink *>(user)->seek(std::size_t(position));
    return OPJ_TRUE;
}

} // namespace

QByteArray encodeJp2(const QImage &image, bool codestream, const QString &name)
{
    if (image.isNull())
        throwCannotEncode(name, "JPEG 2000", QStringLiteral("the picture is empty"));
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const bool alpha = !grey && image.hasAlphaChannel();
    const QImage pixels = grey    ? image
                          : alpha ? image.convertToFormat(QImage::Format_ARGB32)
                                  : image.convertToFormat(QImage::Format_RGB888);
    const OPJ_UINT32 count = grey ? 1 : alpha ? 4 : 3;
    const OPJ_UINT32 width = OPJ_UINT32(pixels.width());
    const OPJ_UINT32 height = OPJ_UINT32(pixels.height());

    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (OPJ_UINT32 i = 0; i < count; ++i) {
        parameters[i].dx = parameters[i].dy = 1;
        parameters[i].w = width;
        parameters[i].h = height;
        parameters[i].prec = 8;
    }
    Image img(opj_image_create(count, parameters, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!img)
        throwCannotEncode(name, "JPEG 2000", QStringLiteral("not enough memory"));
    img->x1 = width;
    img->y1 = height;
    if (alpha)
        img->comps[3].alpha = 1;
    for (OPJ_UINT32 y = 0; y < height; ++y) {
        const uchar *row = pixels.constScanLine(int(y));
        const std::size_t base = std::size_t(y) * width;
        for (OPJ_UINT32 x = 0; x < width; ++x) {
            if (grey) {
                img->comps[0].data[base + x] = row[x];
            } else if (alpha) {
                const QRgb p = reinterpret_cast<const QRgb *>(row)[x];
                img->comps[0].data[base + x] = qRed(p);
                img->comps[1].data[base + x] = qGreen(p);
                img->comps[2].data[base + x] = qBlue(p);
                img->comps[3].data[base + x] = qAlpha(p);
            } else {
                for (int c = 0; c < 3; ++c)
                    img->comps[c].data[base + x] = row[3 * x + c];
            }
        }
    }

    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 0; // lossless
    cp.cp_disto_alloc = 1;
    cp.tcp_mct = count >= 3 ? 1 : 0;
    // Each further resolution halves the picture; the smallest side must allow them.
    int resolutions = 1;
    while (resolutions < 6 && (std::min(width, height) >> resolutions) >= 1)
        ++resolutions;
    cp.numresolution = resolutions;

    Jp2Messages messages;
    Codec codec(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec)
        throwCannotEncode(name, "JPEG 2000", QStringLiteral("not enough memory"));
    setHandlers(codec.get(), &messages);
    ByteSink sink;
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        throwCannotEncode(name, "JPEG 2000", QStringLiteral("not enough memory"));
    opj_stream_set_write_function(stream.get(), sinkWrite);
    opj_stream_set_skip_function(stream.get(), sinkSkip);
    opj_stream_set_seek_function(stream.get(), sinkSeek);
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    if (!opj_setup_encoder(codec.get(), &cp, img.get()) ||
        !opj_start_compress(codec.get(), img.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        throwCannotEncode(name, "JPEG 2000", QString::fromLocal8Bit(messages.error));
    return sink.take();
}

} // namespace lumenbox::imaging::detail
