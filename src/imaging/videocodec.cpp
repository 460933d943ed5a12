// The first frame of a video (AVI, MPEG, WMV, MP4, QuickTime, Matroska, WebM) through
// FFmpeg's libraries.
//
// The file is read where the demuxer asks, never whole. Only the containers named
// below are demuxed, and the demuxer may open no other file or address (a playlist
// or a reference inside a hostile file could otherwise make it read elsewhere). The
// frame size is checked against our limit before the decoder is opened and again on
// the frame; the number of packets read before a frame comes out is bounded. The
// rotation a phone records in the video track is applied.

#include "codecs_p.h"
#include "error.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace lumenbox::imaging::detail {

namespace {

// The demuxers allowed (FFmpeg's names; "mov" stands for MP4 and QuickTime, "matroska"
// for WebM too).
constexpr const char *kContainers = "avi,mpeg,mpegvideo,asf,mov,matroska";
// Bytes the demuxer may look at to find the streams, and packets read (of every
// stream) before the first frame must have come out.
constexpr int64_t kProbeBytes = 8 * 1024 * 1024;
constexpr int kMaxPackets = 4000;
// The read buffer handed to FFmpeg.
constexpr int kIoBufferBytes = 64 * 1024;
// Bytes swscale may write past the end of a converted row.
constexpr std::size_t kScaleSlack = 64;

struct Reader
{
    RandomAccess *file = nullptr;
    int64_t position = 0;
};

int readPacket(void *opaque, uint8_t *out, int size)
{
    auto *r = static_cast<Reader *>(opaque);
    const qint64 got = r->file->readAt(r->position, out, size);
    if (got < 0)
        return AVERROR(EIO);
    if (got == 0)
        return AVERROR_EOF;
    r->position += got;
    return int(got);
}

int64_t seekTo(void *opaque, int64_t offset, int whence)
{
    auto *r = static_cast<Reader *>(opaque);
    const int64_t size = r->file->size();
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += r->position;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    r->position = offset;
    return offset;
}

int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

void freeIo(AVIOContext *io)
{
    av_freep(&io->buffer);
    avio_context_free(&io);
}
void closeInput(AVFormatContext *format)
{
    avformat_close_input(&format);
}
void freeCodec(AVCodecContext *codec)
{
    avcodec_free_context(&codec);
}
void freePacket(AVPacket *packet)
{
    av_packet_free(&packet);
}
void freeFrame(AVFrame *frame)
{
    av_frame_free(&frame);
}

using IoContext = std::unique_ptr<AVIOContext, FnDeleter<freeIo>>;
using FormatContext = std::unique_ptr<AVFormatContext, FnDeleter<closeInput>>;
using CodecContext = std::unique_ptr<AVCodecContext, FnDeleter<freeCodec>>;
using Packet = std::unique_ptr<AVPacket, FnDeleter<freePacket>>;
using Frame = std::unique_ptr<AVFrame, FnDeleter<freeFrame>>;
using Scaler = std::unique_ptr<SwsContext, FnDeleter<sws_freeContext>>;

void quietLibraries()
{
    static const bool done = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(done);
}

[[noreturn]] void throwNoMemory(const QString &name)
{
    throw Error(QStringLiteral("%1: not enough memory for the picture").arg(name));
}

QString ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The EXIF orientation that turns the stored frame as the display matrix says.
int streamOrientation(const AVStream *stream)
{
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 1;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (std::isnan(counterClockwise))
        return 1;
    const int clockwise = ((int(std::lround(-counterClockwise / 90.0)) % 4) + 4) % 4;
    constexpr int kOrientationForTurns[] = {1, 6, 3, 8};
    return kOrientationForTurns[clockwise];
}

// Reads packets of the stream until the decoder hands out a frame.
Frame firstFrame(const QString &name, AVFormatContext *format, AVCodecContext *codec,
                 int streamIndex)
{
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame)
        throwNoMemory(name);
    bool flushed = false;
    for (int packets = 0; packets < kMaxPackets; ++packets) {
        const int got = avcodec_receive_frame(codec, frame.get());
        if (got == 0)
            return frame;
        if (got == AVERROR_EOF)
            break;
        if (got != AVERROR(EAGAIN))
            throwDamaged(name, "video", ffmpegText(got));
        if (flushed)
            break;
        const int read = av_read_frame(format, packet.get());
        if (read < 0) {
            avcodec_send_packet(codec, nullptr); // the end: drain the delayed frames
            flushed = true;
            continue;
        }
        if (packet->stream_index == streamIndex) {
            // A damaged packet is skipped: a later one may still give a frame.
            avcodec_send_packet(codec, packet.get());
        }
        av_packet_unref(packet.get());
    }
    throwDamaged(name, "video", QStringLiteral("no frame could be decoded"));
}

} // namespace

DecodedImage decodeVideo(const Source &src, RandomAccess &file)
{
    quietLibraries();
    Reader reader{&file, 0};
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    if (!buffer)
        throwNoMemory(src.name);
    IoContext io(avio_alloc_context(buffer, kIoBufferBytes, 0, &reader, readPacket, nullptr, seekTo));
    if (!io) {
        av_free(buffer);
        throwNoMemory(src.name);
    }
    AVFormatContext *rawFormat = avformat_alloc_context();
    if (!rawFormat)
        throwNoMemory(src.name);
    rawFormat->pb = io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    rawFormat->probesize = kProbeBytes;
    rawFormat->io_open = refuseOpen;
    rawFormat->format_whitelist = av_strdup(kContainers);
    rawFormat->protocol_whitelist = av_strdup("none");
    if (!rawFormat->format_whitelist || !rawFormat->protocol_whitelist) {
        avformat_free_context(rawFormat);
        throwNoMemory(src.name);
    }
    // On failure avformat_open_input frees the context itself.
    if (const int opened = avformat_open_input(&rawFormat, nullptr, nullptr, nullptr); opened < 0)
        throwDamaged(src.name, "video", ffmpegText(opened));
    FormatContext format(rawFormat);
    if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0)
        throwDamaged(src.name, "video", ffmpegText(found));

    const AVCodec *decoder = nullptr;
    const int streamIndex =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder)
        throw Error(streamIndex == AVERROR_DECODER_NOT_FOUND
                        ? QStringLiteral("%1: the video is in a format that cannot be decoded")
                              .arg(src.name)
                        : QStringLiteral("%1: the file holds no video picture").arg(src.name));
    const AVStream *stream = format->streams[streamIndex];
    checkPictureSize(src.name, stream->codecpar->width, stream->codecpar->height, src.maxPixels);

    CodecContext codec(avcodec_alloc_context3(decoder));
    if (!codec)
        throwNoMemory(src.name);
    if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        throwDamaged(src.name, "video", QStringLiteral("bad stream parameters"));
    codec->thread_count = 1;
    if (const int opened = avcodec_open2(codec.get(), decoder, nullptr); opened < 0)
        throwDamaged(src.name, "video", ffmpegText(opened));

    const Frame frame = firstFrame(src.name, format.get(), codec.get(), streamIndex);
    const int width = frame->width;
    const int height = frame->height;
    checkPictureSize(src.name, width, height, src.maxPixels);
    QImage image = allocateImage(src.name, width, height, QImage::Format_RGB888, src.maxPixels);
    Scaler scaler(sws_getContext(width, height, AVPixelFormat(frame->format), width, height,
                                 AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        throwDamaged(src.name, "video", QStringLiteral("unsupported pixel format"));
    // swscale's vector code writes whole blocks, past the end of a row and of the last
    // one: it converts into rows with room to spare, which are then copied.
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t stride = (rowBytes + kScaleSlack + 63) / 64 * 64;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(stride * (std::size_t(height) + 1));
    } catch (const std::bad_alloc &) {
        throwNoMemory(src.name);
    }
    uint8_t *planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(stride), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides) != height)
        throwDamaged(src.name, "video", QStringLiteral("the frame cannot be converted"));
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rgb.data() + stride * std::size_t(y), rowBytes);

    DecodedImage result;
    result.image = applyOrientation(image, streamOrientation(stream), src.name);
    result.fullWidth = result.image.width();
    result.fullHeight = result.image.height();
    result.fileType = ftVideo;
    QString codecName = QString::fromLatin1(decoder->name).toUpper();
    result.description = describeFormat(ftVideo, codecName);
    return result;
}

} // namespace lumenbox::imaging::detail
