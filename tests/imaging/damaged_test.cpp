// Damaged and hostile files: every decode either gives a picture or raises
// lumenbox::Error naming the file; none crashes, hangs, leaks or reads out of bounds
// (this suite also runs under AddressSanitizer and UndefinedBehaviorSanitizer).

#include "error.h"
#include "imagecodecs.h"
#include "imagefixtures.h"
#include "modernfixtures.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>

#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <random>
#include <unistd.h>

using namespace lumenbox;
using namespace lumenbox::imaging;
using namespace lumenbox::test;

namespace {

// Decodes and checks that the outcome is one of the two allowed ones.
void expectCleanOutcome(const QByteArray &bytes, const QString &name, bool preview,
                        const char *what)
{
    // The options are built fresh for each call, so the preview flag is the only setting that
    // differs from the defaults.
    DecodeOptions options;
    options.preview = preview;
    // Only lumenbox::Error is caught. Any other exception escapes and fails the test, and so does
    // a crash, which the sanitizers catch. Either a usable picture or a named error counts as a
    // clean outcome.
    try {
        const DecodedImage d = decodeImageData(bytes, name, options);
        // ASSERT in a void helper returns only from this helper, not from the calling test. The
        // calling loop therefore goes on with its next variant after a null picture is reported.
        ASSERT_FALSE(d.image.isNull()) << what;
        // Every decoder has to hand back one of these two pixel layouts, whatever the source
        // format.
        EXPECT_TRUE(d.image.format() == QImage::Format_RGB888 ||
                    d.image.format() == QImage::Format_ARGB32)
            << what;
        // The product is widened to qint64 first. With int operands, a header claiming 65535 ×
        // 65535 would overflow before the comparison against kMaxPixels.
        EXPECT_LE(qint64(d.fullWidth) * d.fullHeight, kMaxPixels) << what;
        // A successful decode must also have recognised the format, so the file type has to lie
        // past ftUnknown.
        EXPECT_GT(d.fileType, ftUnknown) << what;
    } catch (const Error &e) {
        // The message must begin with "<name>: " so a user can tell which file failed. The error
        // text is printed when the check fails.
        EXPECT_TRUE(e.message().startsWith(name + QStringLiteral(": ")))
            << e.message().toStdString();
    }
}

// Returns the message of the Error that the decode throws with default options. The "(no error)"
// sentinel lets tests compare outcomes with EXPECT_EQ, and a success then shows up as a readable
// mismatch.
QString errorOf(const QByteArray &bytes, const QString &name)
{
    try {
        decodeImageData(bytes, name);
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Builds the exact text the decoder is expected to give for a refused size, with the
// multiplication sign between the sides. The HugeHeaderTest cases compare against it character for
// character.
QString tooLarge(const QString &name, qint64 width, qint64 height)
{
    return QStringLiteral("%1: the picture is too large (%2 \u00D7 %3 pixels, at most 200 "
                          "megapixels)")
        .arg(name)
        .arg(width)
        .arg(height);
}

// ---------------------------------------------------------------------------------
// The corpus: a valid file of every format, then truncations, bit flips and
// overwritten bytes.

struct CorpusCase
{
    // Used as the gtest parameter name and as the seed for the random damage, so each format gets
    // its own sequence of positions.
    const char *label;
    // The name handed to the decoder, which must then appear at the start of every error message.
    const char *fileName;
    // A factory, not stored bytes. Some makers call external tools, which only run when the test
    // runs.
    std::function<QByteArray()> make;
};

// Lets gtest print a failing parameter by its label instead of dumping the struct's raw bytes.
void PrintTo(const CorpusCase &c, std::ostream *os)
{
    *os << c.label;
}

// Starts from the four-colour quadrant picture and overwrites the left third with colours whose
// alpha varies. For example, (x + y) * 25 % 256 gives 0 at (0,0), 250 at (4,6) and 19 at (5,6), so
// encoders cannot drop the alpha channel as constant.
QImage withAlpha(int width, int height)
{
    QImage image = quadrants(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 3; ++x)
            image.setPixel(x, y, qRgba(x * 20, y * 10, 90, (x + y) * 25 % 256));
    return image;
}

// Writes through the program's own saveImageFile and reads the result back, so the corpus also
// covers files this program produced.
QByteArray savedAs(const QImage &image, const char *extension)
{
    // The extension is part of the template, so the temporary file's name ends in the wanted
    // suffix.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/corpusXXXXXX.") + extension);
    // On failure this returns an empty array, which valid() then reports through its isEmpty
    // check.
    if (!file.open())
        return {};
    // The path is taken before close(). The QTemporaryFile object still owns the file and deletes
    // it when this function returns, after readFile has copied the bytes.
    const QString path = file.fileName();
    file.close();
    saveImageFile(image, path);
    return readFile(path);
}

// Each test asks for the case's bytes through valid(), so every damage pattern starts from a file
// that is known to decode.
class DamagedCorpusTest : public ::testing::TestWithParam<CorpusCase>
{
protected:
    QString name() const { return QString::fromLatin1(GetParam().fileName); }
    QByteArray valid() const
    {
        // The factory runs again on every call. Each test calls valid() once and keeps the
        // returned copy.
        const QByteArray bytes = GetParam().make();
        EXPECT_FALSE(bytes.isEmpty());
        // The untouched file decodes: damage, not the fixture, makes the variants fail.
        EXPECT_NO_THROW(decodeImageData(bytes, name()));
        return bytes;
    }
    // A fresh generator seeded from the label's hash. The two random tests therefore draw the same
    // positions for one format, but different formats get different ones.
    std::mt19937 random() const
    {
        return std::mt19937(unsigned(qHash(QByteArray(GetParam().label))));
    }
};

TEST_P(DamagedCorpusTest, TruncatedAtEveryLength)
{
    const QByteArray bytes = valid();
    // Lengths run from 0 up to size - 1. The full file is already covered by valid().
    const qsizetype size = bytes.size();
    // Every length near both ends, a spread in between.
    const qsizetype step = std::max<qsizetype>(1, size / 150);
    for (qsizetype length = 0; length < size;
         length += (length < 64 || size - length < 64) ? 1 : step) {
        const QByteArray cut = bytes.left(length);
        expectCleanOutcome(cut, name(), false, "truncated");
        // Only every third length is also tried as a preview, which keeps the run time down while
        // still reaching the preview paths.
        if (length % 3 == 0)
            expectCleanOutcome(cut, name(), true, "truncated, preview");
    }
}

TEST_P(DamagedCorpusTest, SingleBitFlips)
{
    const QByteArray bytes = valid();
    std::mt19937 rng = random();
    // Any byte of the file may be hit, the format signature included.
    std::uniform_int_distribution<qsizetype> at(0, bytes.size() - 1);
    for (int i = 0; i < 250; ++i) {
        QByteArray damaged = bytes;
        // The bit cycles through 0 to 7 with the iteration count, so every bit position is flipped
        // about 31 times in the 250 rounds. Every fourth flip is decoded as a preview.
        damaged[at(rng)] ^= char(1 << (i % 8));
        expectCleanOutcome(damaged, name(), i % 4 == 0, "bit flip");
    }
}

TEST_P(DamagedCorpusTest, OverwrittenBytes)
{
    const QByteArray bytes = valid();
    std::mt19937 rng = random();
    std::uniform_int_distribution<qsizetype> at(0, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    // Boundary values that tend to reach sign, length and marker edge cases. The 0xFF byte, for
    // instance, starts a JPEG marker.
    const char extremes[] = {'\0', '\xFF', '\x7F', '\x80'};
    for (int i = 0; i < 120; ++i) {
        QByteArray damaged = bytes;
        // Four bytes are overwritten per variant, and their positions may coincide. Even rounds
        // use one of the extremes, odd rounds a uniform random byte.
        for (int k = 0; k < 4; ++k)
            damaged[at(rng)] = i % 2 ? char(value(rng)) : extremes[value(rng) % 4];
        expectCleanOutcome(damaged, name(), i % 4 == 0, "overwritten bytes");
    }
}

// The common 40 × 30 source picture for the format cases.
const auto kPicture = [] { return quadrants(40, 30); };

// Each CorpusCase becomes its own parameterised instance of the three damage tests, named after
// its label through the last argument.
INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedCorpusTest,
    ::testing::Values(
        CorpusCase{"jpeg", "d.jpg", [] { return makeJpeg(kPicture(), {90}); }},
        CorpusCase{"jpeg_progressive", "d.jpg",
                   [] {
                       return makeJpeg(kPicture(), {90, JpegColour::YCbCr, true});
                   }},
        CorpusCase{"jpeg_cmyk_exif", "d.jpg",
                   [] {
                       return makeJpeg(kPicture(), {90, JpegColour::Cmyk, false, 6});
                   }},
        CorpusCase{"png_rgba", "d.png", [] { return encodePng(withAlpha(24, 18)); }},
        CorpusCase{
            "png_palette_interlaced", "d.png",
            [] {
                // The pattern maker also returns the picture it drew through this pointer. The
                // damage tests only need the encoded bytes.
                QImage unused;
                return makePatternPng({PNG_COLOR_TYPE_PALETTE, 4, true, true}, 21, 13, &unused);
            }},
        CorpusCase{"png_grey_alpha_16", "d.png",
                   [] {
                       QImage unused;
                       return makePatternPng({PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}, 15, 9,
                                             &unused);
                   }},
        CorpusCase{"png_exif", "d.png", [] { return makePng(kPicture(), exifTiff(8)); }},
        CorpusCase{"gif", "d.gif", [] { return encodeGif(withAlpha(30, 20)); }},
        CorpusCase{"gif_interlaced_offset", "d.gif",
                   [] {
                       // A 13 × 11 frame placed at (3,2) inside a 20 × 16 screen, with a local
                       // palette, interlacing and transparent index 0. Damage can then hit the
                       // offset, interlace and transparency handling together.
                       GifSettings s;
                       s.screenWidth = 20;
                       s.screenHeight = 16;
                       s.frame = QRect(3, 2, 13, 11);
                       s.palette = {qRgb(1, 2, 3), qRgb(200, 0, 0), qRgb(0, 200, 0)};
                       s.interlaced = true;
                       s.localPalette = true;
                       s.transparentIndex = 0;
                       // 143 indices, one per frame pixel, cycling through the three palette
                       // entries.
                       for (int i = 0; i < 13 * 11; ++i)
                           s.indices.push_back(std::uint8_t(i % 3));
                       return makeGif(s);
                   }},
        CorpusCase{"tiff_lzw", "d.tif", [] { return makeTiff(kPicture()); }},
        CorpusCase{"tiff_tiled_deflate_16", "d.tif",
                   [] {
                       return makeTiff(kPicture(), {TiffModel::Rgb, 16, true, 8, 5});
                   }},
        CorpusCase{"tiff_cmyk_packbits", "d.tif",
                   [] {
                       return makeTiff(kPicture(), {TiffModel::Cmyk, 8, false, 32773, 1});
                   }},
        CorpusCase{"tiff_palette", "d.tif",
                   [] {
                       return makeTiff(kPicture(), {TiffModel::Palette, 8, false, 1, 1});
                   }},
        CorpusCase{"tiff_ours_alpha", "d.tif", [] { return savedAs(withAlpha(20, 12), "tif"); }},
        CorpusCase{"jp2", "d.jp2", [] { return makeSubsampledJ2k(kPicture(), true); }},
        CorpusCase{"j2k", "d.j2k", [] { return makeSubsampledJ2k(kPicture(), false); }},
        CorpusCase{"jp2_ours_alpha", "d.jp2", [] { return savedAs(withAlpha(20, 12), "jp2"); }},
        CorpusCase{"bmp", "d.bmp", [] { return writeWithQt(kPicture(), "bmp"); }},
        CorpusCase{"ico", "d.ico", [] { return writeWithQt(withAlpha(16, 16), "ico"); }},
        CorpusCase{"ppm", "d.ppm", [] { return writeWithQt(kPicture(), "ppm"); }},
        CorpusCase{"pbm", "d.pbm", [] { return writeWithQt(kPicture(), "pbm"); }},
        CorpusCase{"xpm", "d.xpm", [] { return writeWithQt(quadrants(12, 8), "xpm"); }},
        CorpusCase{"tga", "d.tga", [] { return makeTga(kPicture()); }},
        CorpusCase{"tga_rle_alpha", "d.tga",
                   [] {
                       // valid() requires this file to decode under the name "d.bin". The decode
                       // must therefore succeed without a .tga name.
                       return makeTgaVariant(withAlpha(24, 18), {10, 32, 8, false, true, false});
                   }},
        CorpusCase{"tga_grey_rle_footer", "d.bin",
                   [] {
                       return makeTgaVariant(kPicture(), {11, 8, 0, true, false, true});
                   }},
        CorpusCase{"tga_palette_rle", "d.tga",
                   [] {
                       // The ImageMagick options ask for a palette picture stored with run-length
                       // encoding.
                       return magick(kPicture(),
                                     {QStringLiteral("-type"), QStringLiteral("Palette"),
                                      QStringLiteral("-compress"), QStringLiteral("RLE")},
                                     "tga");
                   }},
        CorpusCase{"pcx_palette", "d.pcx",
                   [] {
                       return magick(kPicture(), {QStringLiteral("-type"), QStringLiteral("Palette")},
                                     "pcx");
                   }},
        CorpusCase{"pcx_ega_planes", "d.pcx",
                   [] {
                       std::vector<std::uint8_t> indices;
                       for (int i = 0; i < 23 * 9; ++i)
                           indices.push_back(std::uint8_t(i * 7 % 16));
                       // A 23 × 9 picture with 1 bit per plane over 4 planes, so the indices run 0
                       // to 15. The odd width makes the rows end partway into a byte.
                       return makePcx(indices, 23, 9, 1, 4, {qRgb(1, 2, 3), qRgb(200, 0, 0)});
                   }},
        CorpusCase{"dcx", "d.dcx",
                   [] {
                       // The parenthesised +clone adds a copy of the picture as a second image, so
                       // the DCX container holds two pages.
                       return magick(kPicture(),
                                     {QStringLiteral("("), QStringLiteral("+clone"),
                                      QStringLiteral(")"), QStringLiteral("-type"),
                                      QStringLiteral("TrueColor")},
                                     "dcx");
                   }},
        CorpusCase{"psd_rle_alpha", "d.psd",
                   [] {
                       return magick(withAlpha(24, 18),
                                     {QStringLiteral("-type"), QStringLiteral("TrueColorAlpha")},
                                     "psd");
                   }},
        CorpusCase{"psd_cmyk_16_raw", "d.psd",
                   [] {
                       // CMYK at 16 bits and uncompressed, against the 8-bit RGBA RLE file above.
                       return magick(kPicture(),
                                     {QStringLiteral("-colorspace"), QStringLiteral("CMYK"),
                                      QStringLiteral("-depth"), QStringLiteral("16"),
                                      QStringLiteral("-compress"), QStringLiteral("None")},
                                     "psd");
                   }},
        CorpusCase{"wbmp", "d.wbmp", [] { return makeWbmp(kPicture()); }},
        CorpusCase{"webp", "d.webp", [] { return writeWithQt(kPicture(), "webp", 80); }}),
    [](const auto &info) { return std::string(info.param.label); });

// The formats read through their own libraries, from the files the Debian tools (or
// our hand-written fixtures) make.
QByteArray toolFile(const char *program, QStringList arguments, const char *output)
{
    // The tool arguments name in.png as their input, and the output name is passed again so that
    // file's bytes come back.
    return convertWithTool(kPicture(), QString::fromLatin1(program), arguments,
                           QString::fromLatin1(output));
}

QByteArray videoFile(const char *codec, const char *output)
{
    // The codec is set explicitly, so each container entry holds the named video stream.
    return toolFile("ffmpeg",
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                     QStringLiteral("in.png"), QStringLiteral("-c:v"), QString::fromLatin1(codec),
                     QString::fromLatin1(output)},
                    output);
}

// The same three damage tests run again under the LibraryFormats prefix, for files decoded through
// external libraries.
INSTANTIATE_TEST_SUITE_P(
    LibraryFormats, DamagedCorpusTest,
    ::testing::Values(
        CorpusCase{"webp_lossless", "d.webp",
                   [] {
                       return toolFile("cwebp",
                                       {QStringLiteral("-quiet"), QStringLiteral("-lossless"),
                                        QStringLiteral("in.png"), QStringLiteral("-o"),
                                        QStringLiteral("o.webp")},
                                       "o.webp");
                   }},
        CorpusCase{"heic", "d.heic",
                   [] {
                       return toolFile("heif-enc",
                                       {QStringLiteral("-q"), QStringLiteral("50"),
                                        QStringLiteral("in.png"), QStringLiteral("-o"),
                                        QStringLiteral("o.heic")},
                                       "o.heic");
                   }},
        CorpusCase{"avif", "d.avif",
                   [] {
                       return toolFile("heif-enc",
                                       {QStringLiteral("-q"), QStringLiteral("50"),
                                        QStringLiteral("in.png"), QStringLiteral("-o"),
                                        QStringLiteral("o.avif")},
                                       "o.avif");
                   }},
        CorpusCase{"video_avi", "d.avi", [] { return videoFile("mpeg4", "o.avi"); }},
        CorpusCase{"video_mp4", "d.mp4", [] { return videoFile("libx264", "o.mp4"); }},
        CorpusCase{"video_wmv", "d.wmv", [] { return videoFile("wmv2", "o.wmv"); }},
        CorpusCase{"video_webm", "d.webm", [] { return videoFile("libvpx", "o.webm"); }},
        CorpusCase{"raw_dng", "d.dng",
                   [] { return makeDng(quadrants(48, 32), quadrants(160, 150), 6); }},
        CorpusCase{"dicom_16", "d.dcm",
                   [] {
                       // The words() helper supplies the pixel data; the values include negative
                       // ones such as -1000 and -100.
                       return makeDicom({6, 2, 1, 16, true, "MONOCHROME2", 0, "0\\201",
                                         "-10\\2",
                                         words({-1000, -100, 0, 100, 1000, 7, 1, 2, 3, 4, 5,
                                                6})});
                   }},
        CorpusCase{"dicom_rgb_planar", "d.dcm",
                   [] {
                       // 12 bytes of 0x40 fill a 2 × 2 picture with 3 samples of 8 bits each.
                       return makeDicom({2, 2, 3, 8, false, "RGB", 1, nullptr, nullptr,
                                         QByteArray(12, '\x40')});
                   }},
        CorpusCase{"wmf", "d.wmf", [] { return makeWmf(40, 30); }}),
    [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------
// Headers claiming absurd sizes are refused before any pixel memory is taken.

quint32 crc32(const QByteArray &bytes)
{
    // Bitwise CRC-32 with the reflected polynomial that PNG uses. The mask 0u - (crc & 1u) is all
    // ones when the low bit is set and zero otherwise, so the polynomial is XORed in without a
    // branch.
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian16(QByteArray &bytes, qsizetype at, int value)
{
    // The value is written as two bytes, high first. For 65000 (0xFDE8) that puts 0xFD at `at` and
    // 0xE8 at `at + 1`.
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value);
}

void putBigEndian32(QByteArray &bytes, qsizetype at, quint32 value)
{
    // Splits the value into two 16-bit halves and writes the high half first, giving the
    // big-endian byte order PNG, JPEG 2000 and PSD use.
    putBigEndian16(bytes, at, int(value >> 16));
    putBigEndian16(bytes, at + 2, int(value & 0xFFFF));
}

void putLittleEndian16(QByteArray &bytes, qsizetype at, int value)
{
    // Low byte first, as GIF and PCX store their sizes.
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}

QByteArray jpegWithSize(int width, int height)
{
    QByteArray jpeg = makeJpeg(quadrants(16, 16));
    // The baseline start-of-frame marker. Its segment holds a 2-byte length and a 1-byte
    // precision, then height at +5 and width at +7, both big-endian 16-bit.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    // Only the size is changed. The scan data still belongs to a 16 × 16 picture, so any failure
    // has to come from the size check before decoding.
    putBigEndian16(jpeg, sof + 5, height);
    putBigEndian16(jpeg, sof + 7, width);
    return jpeg;
}

QByteArray pngWithSize(quint32 width, quint32 height)
{
    QByteArray png = makePng(quadrants(16, 16));
    // After the 8-byte signature, IHDR's length sits at 8 and its type at 12. Width follows at 16
    // and height at 20.
    putBigEndian32(png, 16, width);
    putBigEndian32(png, 20, height);
    // The CRC covers the chunk type and its 13 data bytes, offsets 12 to 28, and is stored at 29.
    // A stale CRC would let libpng reject the chunk for its checksum before the size is ever
    // checked.
    putBigEndian32(png, 29, crc32(png.mid(12, 17))); // a valid chunk, only the size is absurd
    return png;
}

QByteArray gifWithScreen(int width, int height, QRect frame)
{
    GifSettings s;
    // A valid 4 × 4, two-colour GIF whose sizes are then patched. The screen size sits at offsets
    // 6 and 8.
    s.screenWidth = 4;
    s.screenHeight = 4;
    s.frame = QRect(0, 0, 4, 4);
    s.palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    s.indices.assign(16, 1);
    QByteArray gif = makeGif(s);
    putLittleEndian16(gif, 6, width);
    putLittleEndian16(gif, 8, height);
    // The global palette starts at 13 and holds two 3-byte entries. The search for the ',' image
    // separator therefore begins after it, and left, top, width and height follow the separator at
    // +1, +3, +5 and +7.
    const qsizetype descriptor = gif.indexOf(',', 13 + 3 * 2);
    putLittleEndian16(gif, descriptor + 1, frame.x());
    putLittleEndian16(gif, descriptor + 3, frame.y());
    putLittleEndian16(gif, descriptor + 5, frame.width());
    putLittleEndian16(gif, descriptor + 7, frame.height());
    return gif;
}

// A little-endian, uncompressed, 8-bit grey TIFF with one strip, written by hand
// so its size fields can claim anything; `extraTag` adds a tag libtiff does not know.
QByteArray handMadeTiff(quint32 width, quint32 height, bool extraTag = false)
{
    // The little-endian TIFF signature. The next four bytes, written by u32(8), point to the first
    // IFD right after the header.
    QByteArray t("II*\0", 4);
    const auto u16 = [&](quint32 v) { t.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    const auto u32 = [&](quint32 v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const int entries = extraTag ? 10 : 9;
    // The header takes 8 bytes, the entry count 2, each entry 12 and the next-IFD offset 4. With 9
    // entries the strip data starts at 8 + 2 + 108 + 4 = 122.
    const quint32 data = 8 + 2 + 12 * quint32(entries) + 4;
    u32(8);
    u16(quint32(entries));
    // Every entry has count 1 and its value inline in the 4-byte field. Type 3 is SHORT and type 4
    // is LONG. A SHORT's value lands in the first two bytes because the file is little-endian.
    const auto entry = [&](int tag, int type, quint32 value) {
        u16(quint32(tag));
        u16(quint32(type));
        u32(1);
        u32(value);
    };
    entry(256, 4, width);                                         // ImageWidth
    entry(257, 4, height);                                        // ImageLength
    entry(258, 3, 8);                                             // BitsPerSample
    entry(259, 3, 1);                                             // Compression: none
    entry(262, 3, 1);                                             // Photometric: min-is-black
    entry(273, 4, data);                                          // StripOffsets
    entry(277, 3, 1);                                             // SamplesPerPixel
    // One strip covers the whole height, so the strip data starts at the single StripOffsets
    // value.
    entry(278, 4, height);                                        // RowsPerStrip
    // The byte count is capped at 4096 so the file stays small however large the claimed size.
    entry(279, 4, width * height > 4096 ? 4096 : width * height); // StripByteCounts
    if (extraTag)
        entry(65000, 3, 7);
    // The next-IFD offset of zero ends the IFD chain.
    u32(0);
    // The strip is written in mid grey, 0x80 for every pixel, and is at most 4096 bytes long.
    t.append(QByteArray(int(std::min<quint64>(quint64(width) * height, 4096)), '\x80'));
    return t;
}

QByteArray j2kWithSize(quint32 width, quint32 height)
{
    // The raw codestream starts with SOC (2 bytes), then the SIZ marker, Lsiz and Rsiz, so Xsiz
    // lands at offset 8 and the tile sizes at 24 and 28.
    QByteArray j2k = makeSubsampledJ2k(quadrants(16, 16), false);
    // SIZ follows SOC: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
    putBigEndian32(j2k, 8, width);
    putBigEndian32(j2k, 12, height);
    // The tile size is set equal to the picture size, so the claimed picture is one tile and the
    // tile grid stays consistent with the new size.
    putBigEndian32(j2k, 24, width);
    putBigEndian32(j2k, 28, height);
    return j2k;
}

QByteArray bmpWithSize(qint32 width, qint32 height)
{
    // In the Qt-written BMP the info header's signed 32-bit width sits at 18 and its height at 22.
    QByteArray bmp = writeWithQt(quadrants(16, 16), "bmp");
    qToLittleEndian(width, bmp.data() + 18);
    qToLittleEndian(height, bmp.data() + 22);
    return bmp;
}

struct HugeCase
{
    const char *label;
    const char *fileName;
    std::function<QByteArray()> make;
    // The sides the refusal message must report. They can differ from the header fields, as in the
    // GIF case whose frame extends past the screen.
    qint64 width, height;
};

void PrintTo(const HugeCase &c, std::ostream *os)
{
    *os << c.label;
}

class HugeHeaderTest : public ::testing::TestWithParam<HugeCase>
{
};

// With full decoding the exact message is required. A preview must still throw, but its text is
// not checked.
TEST_P(HugeHeaderTest, RefusedAsTooLarge)
{
    const HugeCase &c = GetParam();
    const QString name = QString::fromLatin1(c.fileName);
    const QByteArray bytes = c.make();
    EXPECT_EQ(errorOf(bytes, name), tooLarge(name, c.width, c.height));
    DecodeOptions preview;
    preview.preview = true;
    EXPECT_THROW(decodeImageData(bytes, name, preview), Error);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HugeHeaderTest,
    ::testing::Values(
        HugeCase{"jpeg_65000", "h.jpg", [] { return jpegWithSize(65000, 65000); }, 65000, 65000},
        HugeCase{"jpeg_past_libjpeg_limit", "h.jpg", [] { return jpegWithSize(65535, 8); }, 65535,
                 8},
        HugeCase{"jpeg_just_over", "h.jpg", [] { return jpegWithSize(20000, 10001); }, 20000,
                 10001},
        HugeCase{"png_100000", "h.png", [] { return pngWithSize(100000, 100000); }, 100000, 100000},
        HugeCase{"png_side_beyond_limit", "h.png", [] { return pngWithSize(0x7FFFFFFF, 1); },
                 0x7FFFFFFF, 1},
        HugeCase{"gif_screen", "h.gif",
                 [] {
                     return gifWithScreen(65535, 65535, {0, 0, 4, 4});
                 },
                 65535, 65535},
        HugeCase{"gif_frame_far_out", "h.gif",
                 [] {
                     // The reported sides are the frame's far edges, 65000 + 65535 = 130535 in
                     // each direction, not the 4 × 4 screen.
                     return gifWithScreen(4, 4, {65000, 65000, 65535, 65535});
                 },
                 130535, 130535},
        HugeCase{"tiff_1000000", "h.tif", [] { return handMadeTiff(1000000, 1000000); }, 1000000,
                 1000000},
        HugeCase{"tiff_over_sides", "h.tif", [] { return handMadeTiff(300000, 2); }, 300000, 2},
        HugeCase{"j2k_100000", "h.j2k", [] { return j2kWithSize(100000, 100000); }, 100000, 100000},
        HugeCase{"bmp_100000", "h.bmp", [] { return bmpWithSize(100000, 100000); }, 100000, 100000},
        HugeCase{"ppm_100000", "h.ppm",
                 [] { return QByteArray("P6\n100000 100000\n255\n") + QByteArray(64, 'x'); },
                 100000, 100000}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(HugeHeader, HandMadeTiffOfSensibleSizeDecodes)
{
    // The control for the TIFF cases above: the same file with a small size is fine.
    const DecodedImage d = decodeImageData(handMadeTiff(16, 8), QStringLiteral("s.tif"));
    // 16 × 8 = 128 grey bytes fit under the 4096 cap, so the strip is complete.
    EXPECT_EQ(d.image.size(), QSize(16, 8));
    EXPECT_EQ(d.description, QStringLiteral("TIFF Bitmap (TIF) Uncompressed"));
    // Every strip byte is 0x80, so every pixel is this grey.
    EXPECT_EQ(d.image.pixel(3, 3), qRgb(0x80, 0x80, 0x80));
}

// ---------------------------------------------------------------------------------
// Tiny files claiming large pictures are refused before the memory is taken: the data
// cannot hold the picture (each codec bounds how much a byte can hold), or the file
// declares absurd component counts.

QByteArray tgaHeader(int type, int width, int height, int depth)
{
    // An 18-byte header with no ID field and no colour map. The image type sits at 2, the sides at
    // 12 and 14 and the bit depth at 16.
    QByteArray t(18, '\0');
    t[2] = char(type);
    putLittleEndian16(t, 12, width);
    putLittleEndian16(t, 14, height);
    t[16] = char(depth);
    return t;
}

QByteArray pcxHeader(int width, int height, int bits, int planes)
{
    std::vector<std::uint8_t> indices(std::size_t(4 * 4), 1);
    QByteArray pcx = makePcx(indices, 4, 4, bits, planes, {qRgb(0, 0, 0), qRgb(9, 9, 9)});
    // The header stores the maximum x and y, one less than the sides, and the bytes per line at
    // 66. For 10000 pixels at 8 bits that is (80000 + 7) / 8 = 10000.
    putLittleEndian16(pcx, 8, width - 1);
    putLittleEndian16(pcx, 10, height - 1);
    putLittleEndian16(pcx, 66, (width * bits + 7) / 8);
    return pcx;
}

QByteArray psdWithSize(quint32 width, quint32 height)
{
    // The header patches below use PSD's big-endian layout: channels at 12, height at 14, width at
    // 18, depth at 22 and colour mode at 24.
    QByteArray psd = makeBitmapPsd(quadrants(16, 16));
    putBigEndian32(psd, 14, height);
    putBigEndian32(psd, 18, width);
    putBigEndian16(psd, 22, 8);
    putBigEndian16(psd, 24, 3); // RGB, 3 channels
    putBigEndian16(psd, 12, 3);
    // Offset 38 follows three 4-byte section lengths, which is where the compression field sits
    // when those sections are empty. Value 1 selects PackBits.
    putBigEndian16(psd, 26 + 12, 1); // PackBits
    return psd;
}

struct HostileCase
{
    const char *label;
    const char *fileName;
    std::function<QByteArray()> make;
    // A message ending in ")" must match in full. Any other text is a prefix, which leaves room
    // for detail that varies, such as a byte count.
    const char *expected; // the message after "<file>: "; only its start unless it ends in ")"
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.label;
}

class HostileFileTest : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileFileTest, RefusedBeforeAllocating)
{
    const HostileCase &c = GetParam();
    const QString name = QString::fromLatin1(c.fileName);
    const QByteArray bytes = c.make();
    // The point of these cases is a tiny file. This check stops a case that grows past 4 KB from
    // quietly testing something else.
    ASSERT_LT(bytes.size(), 4096);
    const QString expected = name + QStringLiteral(": ") + QString::fromUtf8(c.expected);
    // Both modes must refuse with the same message, so a preview cannot take a cheaper path that
    // skips the check.
    for (bool preview : {false, true}) {
        DecodeOptions options;
        options.preview = preview;
        QString message = QStringLiteral("(no error)");
        try {
            decodeImageData(bytes, name, options);
        } catch (const Error &e) {
            message = e.message();
        }
        // A prefix match for open-ended texts such as "damaged (", an exact match for complete
        // ones.
        if (!expected.endsWith(QLatin1Char(')')))
            EXPECT_TRUE(message.startsWith(expected)) << message.toStdString();
        else
            EXPECT_EQ(message, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TinyFiles, HostileFileTest,
    ::testing::Values(
        HostileCase{"jpeg_65500x3000", "t.jpg", [] { return jpegWithSize(65500, 3000); },
                    "the JPEG data is damaged ("},
        HostileCase{"jpeg_cut_in_first_rows", "t.jpg",
                    [] {
                        const QByteArray jpeg = makeJpeg(photoLike(40, 400));
                        // The cut falls 40 bytes after the start-of-scan marker, so the file ends
                        // within the first rows of a 400-row picture.
                        return jpeg.left(jpeg.indexOf("\xFF\xDA") + 40);
                    },
                    "the JPEG data is damaged (the file ends after "},
        HostileCase{"gif_screen_10000x7000", "t.gif",
                    [] {
                        return gifWithScreen(10000, 7000, {0, 0, 4, 4});
                    },
                    "the GIF data is damaged ("},
        HostileCase{"gif_frame_8000x8000", "t.gif",
                    [] {
                        return gifWithScreen(4, 4, {0, 0, 8000, 8000});
                    },
                    "the GIF data is damaged ("},
        HostileCase{"j2k_10000x10000", "t.j2k", [] { return j2kWithSize(10000, 10000); },
                    "the JPEG 2000 data is damaged ("},
        HostileCase{"j2k_1024_components", "t.j2k",
                    [] {
                        QByteArray j2k = makeSubsampledJ2k(quadrants(16, 16), false);
                        // Offset 40 is Csiz, the component count, which follows the two tile
                        // offsets in SIZ.
                        putBigEndian16(j2k, 40, 1024);
                        return j2k;
                    },
                    "JPEG 2000 pictures of more than 8 components are not supported (1024 "
                    "components)"},
        HostileCase{"jp2_16384_components", "t.jp2",
                    [] {
                        QByteArray jp2 = makeSubsampledJ2k(quadrants(16, 16), true);
                        // In a JP2 file the codestream sits inside a box, so the SOC and SIZ
                        // markers are searched for before patching the same Csiz offset.
                        putBigEndian16(jp2, jp2.indexOf("\xFF\x4F\xFF\x51") + 40, 16384);
                        return jp2;
                    },
                    "JPEG 2000 pictures of more than 8 components are not supported (16384 "
                    "components)"},
        HostileCase{"tga_rle_10000x10000", "t.tga",
                    [] { return tgaHeader(10, 10000, 10000, 24) + QByteArray(100, '\xFF'); },
                    "the TGA data is damaged ("},
        HostileCase{"tga_raw_10000x10000", "t.tga",
                    [] { return tgaHeader(2, 10000, 10000, 24) + QByteArray(100, '\x10'); },
                    "the TGA data is damaged (the file ends inside the picture data)"},
        HostileCase{"pcx_10000x10000", "t.pcx", [] { return pcxHeader(10000, 10000, 8, 3); },
                    "the PCX data is damaged ("},
        HostileCase{"psd_10000x10000", "t.psd", [] { return psdWithSize(10000, 10000); },
                    "the PSD data is damaged ("}),
    [](const auto &info) { return std::string(info.param.label); });

// Qt's plugins refuse pictures above their own allocation limit (128 MB by default);
// our pixel limit decides instead. 6000 × 6000 takes 144 MB in Qt's 32-bit layout.
TEST(QtPluginFormats, LargeValidBmpDecodes)
{
    // 6000 × 6000 = 36 million pixels, well under the 200-megapixel limit, but about 144 MB at 4
    // bytes per pixel.
    constexpr int kSide = 6000;
    const int rowBytes = kSide * 3; // a multiple of four: no padding
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file size field is 54 + 18000 × 6000 = 108,000,054. It is computed in unsigned
    // arithmetic, and it still fits in a signed int.
    qToLittleEndian<quint32>(quint32(54 + rowBytes * kSide), bmp.data() + 2);
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    // A positive height means a bottom-up row order. All rows are identical here, so the order
    // does not change the expected pixels.
    qToLittleEndian<qint32>(kSide, bmp.data() + 18);
    qToLittleEndian<qint32>(kSide, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(24, bmp.data() + 28);
    QByteArray row(rowBytes, '\0');
    // Blue varies with x and wraps every 256 pixels, so a wrong column offset shows in the checked
    // pixel.
    for (int x = 0; x < kSide; ++x) { // blue, green, red per pixel
        row[3 * x] = char(x % 256);
        row[3 * x + 1] = char(100);
        row[3 * x + 2] = char(200);
    }
    // The single reserve avoids repeated regrowth of the 108 MB array while the 6000 rows are
    // appended.
    bmp.reserve(54 + qsizetype(rowBytes) * kSide);
    for (int y = 0; y < kSide; ++y)
        bmp += row;
    const DecodedImage d = decodeImageData(bmp, QStringLiteral("big.bmp"));
    EXPECT_EQ(d.image.size(), QSize(kSide, kSide));
    // At x = 300 blue is 300 % 256 = 44, with green 100 and red 200, so any pixel of row 5999
    // carries these values at this column.
    EXPECT_EQ(d.image.pixel(300, 5999), qRgb(200, 100, 300 % 256));
}

// Where only list pictures are made, a lower limit applies to the decoded picture: a
// reduced JPEG decode stays within it while the full decode does not.
TEST(PixelLimit, AppliesToTheDecodedPicture)
{
    const QByteArray jpeg = makeJpeg(photoLike(1200, 1200));
    DecodeOptions options;
    // 1200 × 1200 is 1.44 million pixels. The default limit accepts that, as the next line shows,
    // but this one does not.
    options.maxPixels = 1'000'000;
    EXPECT_EQ(errorOf(jpeg, QStringLiteral("l.jpg")), QStringLiteral("(no error)"));
    try {
        decodeImageData(jpeg, QStringLiteral("l.jpg"), options);
        ADD_FAILURE() << "a picture over the limit was decoded";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("l.jpg: the picture is too large (1200 \u00D7 1200 "
                                              "pixels, at most 1 megapixels)"));
    }
    // A JPEG preview decodes at one eighth scale, giving 150 × 150 = 22,500 pixels, so the limit
    // now applies to the smaller picture and passes.
    options.preview = true; // 1/8 scale: 150 × 150
    EXPECT_EQ(decodeImageData(jpeg, QStringLiteral("l.jpg"), options).image.size(),
              QSize(150, 150));
    const QByteArray png = makePng(photoLike(1100, 1000));
    // The PNG claims 1.1 million pixels and is still refused with preview set, unlike the JPEG
    // above.
    EXPECT_THROW(decodeImageData(png, QStringLiteral("l.png"), options), Error);
}

// ---------------------------------------------------------------------------------
// Policies for damaged data.

TEST(DamagedJpeg, EndAfterMostOfTheRowsIsAcceptedAsLibjpegDoes)
{
    const QImage source = quadrants(64, 64);
    for (bool progressive : {false, true}) {
        const QByteArray jpeg = makeJpeg(source, {90, JpegColour::YCbCr, progressive});
        // Baseline: past three quarters of the only scan; progressive: inside the last
        // scan, after the coarse first scan covered the whole picture.
        const qsizetype scan = progressive ? jpeg.lastIndexOf("\xFF\xDA") : jpeg.indexOf("\xFF\xDA");
        // The cut keeps 7/8 of the bytes from the chosen scan onward, leaving the rows near the
        // end incomplete.
        const QByteArray cut = jpeg.left(scan + (jpeg.size() - scan) * 7 / 8);
        const DecodedImage d = decodeImageData(cut, QStringLiteral("cut.jpg"));
        EXPECT_EQ(d.image.size(), source.size());
        // (8,8) lies in the top-left quadrant, which is complete in both cuts. A tolerance of 12
        // allows for JPEG loss.
        EXPECT_TRUE(near(d.image.pixel(8, 8), kQuadrantColours[0], 12)) << progressive;
    }
}

TEST(DamagedJpeg, EndBeforeHalfOfTheRowsIsDamaged)
{
    // Formerly such a file "decoded" to a picture that was mostly grey filler.
    const QImage source = photoLike(64, 256);
    for (bool progressive : {false, true}) {
        const QByteArray jpeg = makeJpeg(source, {90, JpegColour::YCbCr, progressive});
        const qsizetype scan = jpeg.indexOf("\xFF\xDA");
        const qsizetype next = jpeg.indexOf("\xFF\xDA", scan + 2);
        // For a progressive file the cut is measured within the first scan, which ends where the
        // second begins. Most of the picture then has no data at all.
        const qsizetype end = progressive ? next : jpeg.size();
        // A quarter of the way through the measured span, well before half of the rows.
        const QByteArray cut = jpeg.left(scan + (end - scan) / 4);
        const QString message = errorOf(cut, QStringLiteral("cut.jpg"));
        EXPECT_TRUE(message.startsWith(QStringLiteral("cut.jpg: the JPEG data is damaged (the file "
                                                      "ends after ")))
            << progressive << ": " << message.toStdString();
    }
}

TEST(DamagedJpeg, CutInsideTheHeaderIsDamaged)
{
    const QByteArray jpeg = makeJpeg(quadrants(32, 32));
    // The file ends right before the first start-of-scan, so the headers are complete and not a
    // single scan follows.
    const QString message = errorOf(jpeg.left(jpeg.indexOf("\xFF\xDA")), QStringLiteral("c.jpg"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("c.jpg: the JPEG data is damaged (")))
        << message.toStdString();
}

TEST(DamagedJpeg, EndlessProgressiveScansAreRefused)
{
    // The last scan of a progressive file repeated over and over: each repetition
    // would cost a pass over the whole picture.
    const QByteArray jpeg = makeJpeg(quadrants(32, 32), {90, JpegColour::YCbCr, true});
    const qsizetype lastScan = jpeg.lastIndexOf("\xFF\xDA");
    // The last scan without the 2-byte end-of-image marker, so copies can be chained and the
    // marker appended once at the end.
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    QByteArray bomb = jpeg.left(lastScan);
    // 150 repetitions pass the 100-scan limit named in the expected message.
    for (int i = 0; i < 150; ++i)
        bomb += scan;
    bomb += "\xFF\xD9";
    const QString message = errorOf(bomb, QStringLiteral("bomb.jpg"));
    EXPECT_EQ(message, QStringLiteral("bomb.jpg: the JPEG data is damaged (more than 100 scans)"));
}

TEST(DamagedPng, CorruptImageDataIsDamaged)
{
    QByteArray png = makePng(photoLike(40, 30));
    const qsizetype idat = png.indexOf("IDAT");
    // Twenty bytes starting 20 past the "IDAT" chunk type are inverted, which corrupts the
    // compressed stream.
    for (qsizetype i = idat + 20; i < idat + 40; ++i)
        png[i] = char(~png[i]);
    const QString message = errorOf(png, QStringLiteral("p.png"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("p.png: the PNG data is damaged (")))
        << message.toStdString();
}

TEST(DamagedPng, DamageAfterTheLastRowKeepsThePicture)
{
    const QImage source = quadrants(12, 10);
    QByteArray png = makePng(source);
    // The 12 bytes are the empty IEND chunk: 4 bytes of length, 4 of type and 4 of CRC.
    png.chop(12); // no IEND
    const DecodedImage d = decodeImageData(png, QStringLiteral("p.png"));
    // Every row precedes IEND, so the picture must come out equal to the source, not merely of the
    // right size.
    EXPECT_EQ(d.image, source);
}

TEST(DamagedGif, CutInsideTheFrameIsDamaged)
{
    const QByteArray gif = encodeGif(photoLike(40, 30));
    // The last 40 bytes are dropped, cutting into the frame's LZW data.
    const QString message = errorOf(gif.left(gif.size() - 40), QStringLiteral("g.gif"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("g.gif: the GIF data is damaged (")))
        << message.toStdString();
}

TEST(DamagedTiff, UnsupportedVariantIsNamed)
{
    // Photometric 32844 (LogL) with 8-bit samples: libtiff has no RGBA conversion.
    QByteArray tiff = handMadeTiff(8, 8);
    // The search pattern is tag 262 (0x0106) followed by type 3, in little-endian order, matching
    // the entry handMadeTiff writes.
    const qsizetype photometric = tiff.indexOf(QByteArray("\x06\x01\x03\x00", 4));
    ASSERT_GT(photometric, 0);
    // The entry's value field lies 8 bytes past the tag: 2 bytes of type and 4 of count come in
    // between.
    qToLittleEndian<quint16>(32844, tiff.data() + photometric + 8);
    const QString message = errorOf(tiff, QStringLiteral("t.tif"));
    // Only a file-named error is required, not a particular wording.
    EXPECT_TRUE(message.startsWith(QStringLiteral("t.tif: ")));
    EXPECT_NE(message, QStringLiteral("(no error)"));
}

// ---------------------------------------------------------------------------------
// The codec libraries print nothing: their messages go into our errors.

class StderrCapture
{
public:
    // Output is flushed first, so earlier buffered text still goes to the terminal. A duplicate of
    // descriptor 2 is kept, then 2 is pointed at the temporary file, so native library writes are
    // captured as well.
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    // Restores the terminal before reading, so nothing written during the read lands in the file
    // and later output reaches the terminal again.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // The -1 marker makes a second restore do nothing, so text() followed by the destructor
        // does not close or dup2 twice.
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }
    QTemporaryFile m_file;
    // A duplicate of the original stderr, or -1 once restored.
    int m_saved = -1;
};

TEST(Quiet, DamagedFilesPrintNothing)
{
    const QImage picture = quadrants(40, 30);
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("q.jpg"), makeJpeg(picture)},
        {QStringLiteral("q.jpg"), makeJpeg(picture, {90, JpegColour::YCbCr, true})},
        {QStringLiteral("q.png"), makePng(picture)},
        {QStringLiteral("q.gif"), encodeGif(picture)},
        {QStringLiteral("q.tif"), makeTiff(picture)},
        {QStringLiteral("q.tif"), handMadeTiff(16, 16, true)}, // an unknown tag: a warning
        {QStringLiteral("q.jp2"), makeSubsampledJ2k(picture, true)},
        {QStringLiteral("q.bmp"), writeWithQt(picture, "bmp")},
        {QStringLiteral("q.ico"), writeWithQt(quadrants(16, 16), "ico")},
        {QStringLiteral("q.xpm"), writeWithQt(quadrants(12, 8), "xpm")},
        {QStringLiteral("q.ppm"), writeWithQt(picture, "ppm")},
        {QStringLiteral("q.webp"), writeWithQt(picture, "webp", 80)},
        {QStringLiteral("q.wbmp"), makeWbmp(picture)},
        {QStringLiteral("q.tga"), makeTgaVariant(picture, {10, 24, 0, false, false, false})},
        {QStringLiteral("q.heic"),
         convertWithTool(picture, QStringLiteral("heif-enc"),
                         {QStringLiteral("in.png"), QStringLiteral("-o"), QStringLiteral("o.heic")},
                         QStringLiteral("o.heic"))},
        {QStringLiteral("q.avi"),
         convertWithTool(picture, QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                          QStringLiteral("in.png"), QStringLiteral("o.avi")},
                         QStringLiteral("o.avi"))},
        {QStringLiteral("q.dng"), makeDng(picture, quadrants(160, 150), 1)},
        {QStringLiteral("q.dcm"), makeDicom({2, 1, 1, 16, false, "MONOCHROME2", 0, nullptr,
                                            nullptr, words({1, 2})})},
        {QStringLiteral("q.wmf"), makeWmf(40, 30)},
    };
    // The files are all built before capture starts, so output from the external tools is not
    // counted.
    StderrCapture capture;
    for (const auto &[name, bytes] : files) {
        // Every seventh length. Beyond 20 bytes the middle byte is also flipped with 0x5A, so both
        // plain truncation and damage inside the data are tried.
        for (qsizetype length = 0; length < bytes.size(); length += 7) {
            QByteArray damaged = bytes.left(length);
            if (length > 20)
                damaged[length / 2] = char(damaged[length / 2] ^ 0x5A);
            // For lengths of 20 bytes or less both variants are the same truncation. Errors are
            // expected and ignored, since only the output on stderr is under test here.
            for (const QByteArray &variant : {bytes.left(length), damaged}) {
                try {
                    decodeImageData(variant, name);
                } catch (const Error &) {
                }
            }
        }
        // The complete file is decoded last, so warnings on valid input are also checked.
        try {
            decodeImageData(bytes, name);
        } catch (const Error &) {
        }
    }
    // Any library message written to stderr during the loop would show up here as non-empty text.
    EXPECT_EQ(capture.text(), QByteArray());
}

} // namespace
