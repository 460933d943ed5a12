#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumenbox::imaging {

// Format codes reported with every decode (FileType of an entry).
enum ImageFileType : int {
    ftUnknown = 0,
    ftBMP = 1,
    ftJPEG = 2,
    ftPNG = 3,
    ftGIF = 4,
    ftTIFF = 5,
    ftJP2 = 6, // JPEG 2000 file format (.jp2)
    ftJ2K = 7, // JPEG 2000 codestream (.j2k, .jpc, .j2c)
    ftICO = 8,
    ftCUR = 9,
    ftPNM = 10,
    ftTGA = 11,
    ftWBMP = 12,
    ftXPM = 13,
    ftWebP = 14,
    ftPCX = 15,
    ftDCX = 16, // multipage PCX: the first page
    ftPSD = 17, // Photoshop document: the merged picture
    ftHEIC = 18, // HEIF with HEVC pictures (phones): the primary picture
    ftAVIF = 19, // HEIF with AV1 pictures
    ftRaw = 20,  // camera raw (.crw, .cr2, .cr3, .nef, .arw, .dng ...)
    ftDICOM = 21, // medical pictures: the first frame
    ftWMF = 22,   // Windows Metafile, rasterised
    ftVideo = 23, // a video file: its first frame
};

// Pictures larger than this are refused before any pixel memory is taken.
constexpr qint64 kMaxPixels = 200'000'000;
// The limit where a picture is decoded only to be shrunk to the list's 200-pixel
// pictures (thumbnails, previews of the window list, the open dialog). Such decodes
// run several at a time in the background for every file of a folder; 100 megapixels
// still takes every camera's picture (the largest sensors give 100 to 150 megapixels,
// and JPEGs are decoded reduced, see DecodeOptions::maxPixels) but keeps one decode
// near 400 MB instead of 800 MB.
constexpr qint64 kMaxListPixels = 100'000'000;
// The reduced JPEG decode of preview mode keeps at least this size on both sides.
constexpr int kPreviewTarget = 148;
constexpr int kDefaultJpegQuality = 90;

struct DecodeOptions
{
    // Fast reduced decode: JPEG at the smallest DCT scale (1/8, 1/4, 1/2) whose
    // result is still at least previewTarget on both sides; other formats full size.
    bool preview = false;
    // The least size of both sides of a preview decode: kPreviewTarget for the list's
    // pictures on an ordinary screen, more for denser screens.
    int previewTarget = kPreviewTarget;
    // Outside preview mode: given the full upright size, the smallest size the
    // caller needs. A JPEG may then be decoded at 1/2, 1/4 or 1/8 scale as long as
    // the result stays at least that large on both sides (fullWidth and fullHeight
    // still report the full size).
    std::function<QSize(QSize fullUpright)> keepAtLeast;
    // Only check the file: a JPEG's header is read and checked, no pixels are
    // decoded and the image stays null; other formats are decoded as usual.
    bool headerOnly = false;
    // Pictures whose decoded size (after a reduced JPEG decode) has more pixels than
    // this are refused as too large; values above kMaxPixels count as kMaxPixels.
    qint64 maxPixels = kMaxPixels;
};

struct DecodedImage
{
    // Upright (EXIF orientation applied). Opaque pictures come as Format_RGB888;
    // pictures with transparency as Format_ARGB32 (not premultiplied).
    QImage image;
    // The full-size dimensions of the upright picture, also after a reduced decode.
    int fullWidth = 0;
    int fullHeight = 0;
    int fileType = ftUnknown;
    // One line: name, upper-case extension in brackets, colour model or compression,
    // e.g. "JPEG Bitmap (JPG) YCbCr".
    QString description;
    // The EXIF orientation the file declares (1: upright), for the formats that carry
    // EXIF (JPEG, PNG, TIFF, WebP, HEIC/AVIF, JPEG 2000).
    int orientation = 1;
};

// Decodes the first picture of a file. The format is found from the content, the
// extension only breaking ties. Throws lumenbox::Error with a message naming the
// file on unreadable, damaged, unsupported or oversized pictures; never crashes,
// hangs or reads out of bounds on hostile input. Only regular files are read: a
// folder, FIFO, socket or device is refused before anything is read from it.
DecodedImage decodeImageFile(const QString &path, const DecodeOptions &options = {});
DecodedImage decodeImageData(const QByteArray &data, const QString &nameForMessages,
                             const DecodeOptions &options = {});

// Extensions (lower case, no dot) of the formats that can be added to a collection.
const QStringList &readableExtensions();
// True when the file name's extension (any case) is one of readableExtensions().
bool isReadableImageFile(const QString &path);

// Encoded pictures. JPEG at `quality`; PNG lossless (alpha kept); GIF with at
// most 256 colours from a median-cut quantizer, fully transparent pixels mapped
// to one transparent palette entry. Throws lumenbox::Error on failure.
QByteArray encodeJpeg(const QImage &image, int quality = kDefaultJpegQuality);
QByteArray encodePng(const QImage &image);
QByteArray encodeGif(const QImage &image);

// Extensions (lower case, no dot) a picture can be saved under.
const QStringList &writableExtensions();
// The choices of the save dialog's format options.
struct SaveOptions
{
    int jpegQuality = kDefaultJpegQuality; // 1 to 100
};
// Saves a picture in the format its extension names (any writable one); replaces
// the file atomically. Throws lumenbox::Error naming the file.
void saveImageFile(const QImage &image, const QString &path, const SaveOptions &options = {});

} // namespace lumenbox::imaging
