// Windows Metafiles through libwmf, rasterised at their own size.
//
// The size is the one the file states (a placeable metafile's bounding box and
// units), at 96 dots per inch; it is checked against our limit before libwmf
// allocates its canvas. libwmf draws with its bundled GD into a true-colour canvas,
// whose pixels are copied out. libwmf is old C code that frees the canvas of its GD
// nowhere and keeps font state shared between instances: each metafile is drawn in a
// child process, which also keeps a crash on a hostile file out of the program.

#include "codecs_p.h"
#include "error.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cstring>
#include <memory>

namespace lumenbox::imaging::detail {

namespace {

// The resolution a metafile's inches are drawn at: the one Windows assumes.
constexpr double kDotsPerInch = 96.0;

void destroyApi(wmfAPI *api)
{
    wmf_api_destroy(api);
}
using Api = std::unique_ptr<wmfAPI, FnDeleter<destroyApi>>;

[[noreturn]] void throwWmf(const QString &name, wmf_error_t error)
{
    if (error == wmf_E_InsMem)
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(name));
    throwDamaged(name, "WMF",
                 error == wmf_E_EOF ? QStringLiteral("the file ends too soon")
                                    : QStringLiteral("bad metafile records"));
}

DecodedImage drawHere(const Source &src)
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    wmfAPI *rawApi = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR |
                                WMF_OPT_NO_DEBUG;
    wmf_error_t error = wmf_api_create(&rawApi, flags, &options);
    Api api(rawApi);
    if (error != wmf_E_None || !api)
        throw Error(QStringLiteral("%1: the metafile library cannot start").arg(src.name));

    // libwmf reads but does not write through this pointer.
    error = wmf_mem_open(api.get(), const_cast<unsigned char *>(src.data), long(src.size));
    if (error != wmf_E_None)
        throwWmf(src.name, error);
    wmfD_Rect bbox;
    error = wmf_scan(api.get(), 0, &bbox);
    if (error != wmf_E_None)
        throwWmf(src.name, error);
    unsigned int width = 0;
    unsigned int height = 0;
    error = wmf_display_size(api.get(), &width, &height, kDotsPerInch, kDotsPerInch);
    if (error != wmf_E_None)
        throwWmf(src.name, error);
    checkPictureSize(src.name, width, height, src.maxPixels);

    wmf_gd_t *device = WMF_GD_GetData(api.get());
    device->type = wmf_gd_image;
    device->width = width;
    device->height = height;
    device->bbox = bbox;
    error = wmf_play(api.get(), 0, &bbox);
    if (error != wmf_E_None)
        throwWmf(src.name, error);
    const int *pixels = device->gd_image ? wmf_gd_image_pixels(device->gd_image) : nullptr;
    if (!pixels)
        throwDamaged(src.name, "WMF", QStringLiteral("nothing was drawn"));

    QImage image = allocateImage(src.name, int(width), int(height), QImage::Format_RGB888,
                                 src.maxPixels);
    for (int y = 0; y < image.height(); ++y) {
        const int *in = pixels + std::size_t(y) * width;
        uchar *out = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, out += 3) {
            // GD's true colour: 7 bits of transparency (0 opaque, 127 clear), then RGB;
            // the clear parts show white.
            const unsigned p = unsigned(in[x]);
            const int clear = int((p >> 24) & 0x7F);
            const int rgb[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
            for (int k = 0; k < 3; ++k)
                out[k] = uchar((rgb[k] * (127 - clear) + 255 * clear + 63) / 127);
        }
    }

    DecodedImage result;
    result.image = std::move(image);
    result.fullWidth = int(width);
    result.fullHeight = int(height);
    return result;
}

} // namespace

DecodedImage decodeWmf(const Source &src)
{
    DecodedImage result = decodeIsolated(src, "WMF", [&src] { return drawHere(src); });
    result.fileType = ftWMF;
    result.description = describeFormat(ftWMF);
    return result;
}

} // namespace lumenbox::imaging::detail
