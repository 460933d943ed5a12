// JPEG through libjpeg-turbo.
//
// Decoding writes libjpeg's RGB output straight into the scanlines of a Format_RGB888
// picture; CMYK and YCCK files go through one CMYK row buffer. Preview mode decodes at
// the smallest DCT scale that keeps the preview target on both sides.
//
// Damaged data: libjpeg's errors fail the decode. Its warnings (corrupt entropy data,
// a file that ends early) do not, and the picture comes as libjpeg makes it, the
// missing part grey, as other viewers show such files, with one exception: a file
// that ends before its first scan has covered half of the picture's rows is damaged,
// since most of what it would show is made up. (The first scan of a progressive file
// is the coarse one that covers the whole picture; once it is complete, a later end
// only costs detail.)
//
// Hostile files: a header claiming a size that the file cannot hold is refused before
// any pixel memory is taken (see kMinBitsPerBlock), and so is a progressive file with
// more scans than kMaxScans.
//
// Every libjpeg call that can raise an error runs inside one of the small functions
// below that call setjmp: they hold no object with a destructor, and the codec struct
// lives in a holder whose destructor destroys it on every path.

#include "codecs_p.h"
#include "error.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

// A progressive file with more scans than this is hostile: each scan is a pass over
// the whole coefficient buffer, so a few bytes per scan cost the time of decoding the
// picture again. Encoders write about 10 scans (libjpeg's default script) and rarely
// more than 20.
constexpr int kMaxScans = 100;
// Every 8 × 8 block of the largest component costs at least one bit of Huffman-coded
// data (a DC difference code, and in sequential files an end-of-block code too), so a
// file smaller than a bit per block cannot hold the picture it claims. Arithmetic
// coding can go far below a bit per block for a flat picture; there a byte per 64
// blocks (4096 pixels) is taken as the least any real file holds.
constexpr qint64 kHuffmanBlocksPerByte = 8;
constexpr qint64 kArithmeticBlocksPerByte = 64;
// Rows asked of libjpeg per call.
constexpr int kRowBatch = 16;

struct JpegErrorManager
{
    jpeg_error_mgr pub; // first: libjpeg's pointer to it is cast back to this struct
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char firstWarning[JMSG_LENGTH_MAX];
    // Where the data ended early: the scan (0: it did not) and the complete rows of
    // iMCUs read in it by then.
    int endScan;
    unsigned endRows;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    if (err->pub.num_warnings++ == 0)
        (*cinfo->err->format_message)(cinfo, err->firstWarning);
    if (err->pub.msg_code == JWRN_JPEG_EOF && err->endScan == 0 && cinfo->is_decompressor) {
        const auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
        err->endScan = std::max(1, dinfo->input_scan_number);
        err->endRows = dinfo->input_iMCU_row;
    }
}

void jpegOutputMessage(j_common_ptr) {}

void jpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    const auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

void initErrorManager(JpegErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    err.pub.output_message = jpegOutputMessage;
    err.message[0] = '\0';
    err.firstWarning[0] = '\0';
    err.endScan = 0;
    err.endRows = 0;
}

// Holds a decompressor from creation to destruction; not copyable or movable, as
// libjpeg keeps pointers into it.
struct JpegDecoder
{
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    jpeg_progress_mgr progress{};

    JpegDecoder()
    {
        initErrorManager(err);
        cinfo.err = &err.pub;
        progress.progress_monitor = jpegProgress;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;
};

bool jpegReadHeader(JpegDecoder &d, const unsigned char *data, std::size_t size)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

bool jpegStart(JpegDecoder &d)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// ink × ink / 255, rounded.
inline unsigned char mul255(unsigned a, unsigned b)
{
    const unsigned v = a * b + 128;
    return static_cast<unsigned char>((v + (v >> 8)) >> 8);
}

// CMYK as libjpeg delivers it to RGB. Adobe's files (those with the APP14 marker)
// store the inks inverted: 255 is no ink.
void cmykToRgb(const unsigned char *in, unsigned char *out, unsigned width, bool inverted)
{
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = mul255(c, k);
        out[1] = mul255(m, k);
        out[2] = mul255(y, k);
    }
}

// Reads every output row into `bits`. `cmykRows`, when not null, holds kRowBatch rows
// of 4 bytes per pixel for the CMYK output that is converted into the picture.
bool jpegReadRows(JpegDecoder &d, unsigned char *bits, qsizetype stride, unsigned char *cmykRows)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_decompress_struct &cinfo = d.cinfo;
    const unsigned width = cinfo.output_width;
    JSAMPROW rows[kRowBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        const unsigned first = cinfo.output_scanline;
        const unsigned count = std::min<unsigned>(kRowBatch, cinfo.output_height - first);
        for (unsigned i = 0; i < count; ++i) {
            rows[i] = cmykRows ? cmykRows + std::size_t(i) * width * 4
                               : bits + qsizetype(first + i) * stride;
        }
        const unsigned got = jpeg_read_scanlines(&cinfo, rows, count);
        if (cmykRows) {
            for (unsigned i = 0; i < got; ++i)
                cmykToRgb(rows[i], bits + qsizetype(first + i) * stride, width,
                          cinfo.saw_Adobe_marker);
        }
    }
    return true;
}

// The DCT scale denominator of preview mode: the smallest picture that keeps
// `target` pixels on both sides.
unsigned previewDenominator(unsigned width, unsigned height, int target)
{
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((width + denom - 1) / denom >= unsigned(target) &&
            (height + denom - 1) / denom >= unsigned(target))
            return denom;
    }
    return 1;
}

int exifOrientation(const jpeg_decompress_struct &cinfo);

// The DCT scale denominator outside preview mode: the smallest picture that keeps
// what the caller needs, which is asked in upright terms.
unsigned reducedDenominator(const jpeg_decompress_struct &cinfo, const Source &src)
{
    if (!src.keepAtLeast)
        return 1;
    const bool swap = orientationSwapsSides(exifOrientation(cinfo));
    const QSize full(int(swap ? cinfo.image_height : cinfo.image_width),
                     int(swap ? cinfo.image_width : cinfo.image_height));
    QSize need = src.keepAtLeast(full);
    if (swap)
        need.transpose();
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((cinfo.image_width + denom - 1) / denom >= unsigned(std::max(1, need.width())) &&
            (cinfo.image_height + denom - 1) / denom >= unsigned(std::max(1, need.height())))
            return denom;
    }
    return 1;
}

int exifOrientation(const jpeg_decompress_struct &cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exifOrientationFromApp1(m->data, m->data_length);
    }
    return 1;
}

[[noreturn]] void throwJpegError(const QString &name, const JpegDecoder &d)
{
    // libjpeg's own limit on the sides (65500) comes through as the usual "too large".
    if (d.err.pub.msg_code == JERR_IMAGE_TOO_BIG)
        throwTooLarge(name, d.cinfo.image_width, d.cinfo.image_height);
    throwDamaged(name, "JPEG", QString::fromLocal8Bit(d.err.message));
}

// Refuses a file too small for the size its header claims (see kHuffmanBlocksPerByte).
void checkFileCanHold(const Source &src, const jpeg_decompress_struct &cinfo)
{
    const qint64 blocks =
        ((qint64(cinfo.image_width) + 7) / 8) * ((qint64(cinfo.image_height) + 7) / 8);
    const qint64 perByte = cinfo.arith_code ? kArithmeticBlocksPerByte : kHuffmanBlocksPerByte;
    checkDataCanHold(src.name, "JPEG", src.size, blocks * 64, perByte * 64);
}

// Refuses a picture whose data ended before its first scan covered half of its rows.
void checkEnoughData(const Source &src, const JpegDecoder &d)
{
    const unsigned total = d.cinfo.total_iMCU_rows;
    if (d.err.endScan == 1 && qint64(d.err.endRows) * 2 < qint64(total))
        throwDamaged(src.name, "JPEG",
                     QStringLiteral("the file ends after %1 of %2 rows")
                         .arg(qint64(d.err.endRows) * d.cinfo.max_v_samp_factor * DCTSIZE)
                         .arg(d.cinfo.image_height));
}

} // namespace

DecodedImage decodeJpeg(const Source &src)
{
    JpegDecoder d;
    if (!jpegReadHeader(d, src.data, src.size))
        throwJpegError(src.name, d);
    jpeg_decompress_struct &cinfo = d.cinfo;
    checkPictureSize(src.name, cinfo.image_width, cinfo.image_height);

    const char *model = nullptr;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        model = "Greyscale";
        break;
    case JCS_YCbCr:
        model = "YCbCr";
        break;
    case JCS_RGB:
        model = "RGB";
        break;
    case JCS_CMYK:
        model = "CMYK";
        cmyk = true;
        break;
    case JCS_YCCK:
        model = "YCCK";
        cmyk = true;
        break;
    default:
        throw Error(QStringLiteral("%1: the JPEG colour model (%2 components) is not supported")
                        .arg(src.name)
                        .arg(cinfo.num_components));
    }
    if (!src.headerOnly)
        checkFileCanHold(src, cinfo);
    if (src.headerOnly) {
        DecodedImage result;
        result.orientation = exifOrientation(cinfo);
        const bool swap = orientationSwapsSides(result.orientation);
        result.fullWidth = int(swap ? cinfo.image_height : cinfo.image_width);
        result.fullHeight = int(swap ? cinfo.image_width : cinfo.image_height);
        result.fileType = ftJPEG;
        result.description = describeFormat(ftJPEG, QLatin1String(model));
        return result;
    }
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom =
        src.preview ? previewDenominator(cinfo.image_width, cinfo.image_height, src.previewTarget)
                    : reducedDenominator(cinfo, src);
    if (!jpegStart(d))
        throwJpegError(src.name, d);
    checkEnoughData(src, d); // a progressive file has been read whole by now

    QImage image = allocateImage(src.name, int(cinfo.output_width), int(cinfo.output_height),
                                 QImage::Format_RGB888, src.maxPixels);
    std::vector<unsigned char> cmykRows;
    if (cmyk)
        cmykRows.resize(std::size_t(kRowBatch) * cinfo.output_width * 4);
    if (!jpegReadRows(d, image.bits(), image.bytesPerLine(), cmyk ? cmykRows.data() : nullptr))
        throwJpegError(src.name, d);
    checkEnoughData(src, d);

    const int orientation = exifOrientation(cinfo);
    DecodedImage result;
    result.image = applyOrientation(image, orientation, src.name);
    const bool swap = orientationSwapsSides(orientation);
    result.fullWidth = int(swap ? cinfo.image_height : cinfo.image_width);
    result.fullHeight = int(swap ? cinfo.image_width : cinfo.image_height);
    result.fileType = ftJPEG;
    result.description = describeFormat(ftJPEG, QLatin1String(model));
    return result;
}

namespace {

constexpr std::size_t kOutputChunk = 64 * 1024;

struct JpegDestination
{
    jpeg_destination_mgr pub; // first: cinfo->dest is cast back to this struct
    ByteSink *sink;
    JOCTET buffer[kOutputChunk];
};

void destinationInit(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<JpegDestination *>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputChunk;
}

boolean destinationEmpty(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<JpegDestination *>(cinfo->dest);
    if (!dest->sink->write(dest->buffer, kOutputChunk))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputChunk;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<JpegDestination *>(cinfo->dest);
    if (!dest->sink->write(dest->buffer, kOutputChunk - dest->pub.free_in_buffer))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

struct JpegEncoder
{
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    JpegDestination dest{};

    explicit JpegEncoder(ByteSink *sink)
    {
        initErrorManager(err);
        cinfo.err = &err.pub;
        dest.pub.init_destination = destinationInit;
        dest.pub.empty_output_buffer = destinationEmpty;
        dest.pub.term_destination = destinationTerm;
        dest.sink = sink;
    }
    ~JpegEncoder() { jpeg_destroy_compress(&cinfo); }
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;
};

bool jpegCompress(JpegEncoder &e, const QImage &image, bool grey, int quality)
{
    if (setjmp(e.err.jump))
        return false;
    jpeg_compress_struct &cinfo = e.cinfo;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &e.dest.pub;
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const uchar *bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    JSAMPROW rows[kRowBatch];
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned first = cinfo.next_scanline;
        const unsigned count = std::min<unsigned>(kRowBatch, cinfo.image_height - first);
        for (unsigned i = 0; i < count; ++i) // libjpeg only reads the rows
            rows[i] = const_cast<JSAMPROW>(bits + qsizetype(first + i) * stride);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

QByteArray encodeJpegData(const QImage &image, int quality, const QString &name)
{
    if (image.isNull())
        throwCannotEncode(name, "JPEG", QStringLiteral("the picture is empty"));
    if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
        throwCannotEncode(
            name, "JPEG",
            QStringLiteral("JPEG holds at most %1 pixels on a side").arg(JPEG_MAX_DIMENSION));
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage pixels = grey ? image : flattenOntoWhite(image);
    ByteSink sink;
    JpegEncoder e(&sink);
    if (!jpegCompress(e, pixels, grey, std::clamp(quality, 1, 100)))
        throwCannotEncode(name, "JPEG", QString::fromLocal8Bit(e.err.message));
    return sink.take();
}

} // namespace lumenbox::imaging::detail
