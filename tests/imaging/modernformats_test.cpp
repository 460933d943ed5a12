// The formats read through their own libraries: WebP, HEIC/AVIF, video frames and
// camera raw. The files are made by the Debian tools (cwebp, webpmux, img2webp,
// heif-enc, ffmpeg) or written by hand where no tool writes them (DNG), never by the
// code under test.

#include "error.h"
#include "imagecodecs.h"
#include "imagefixtures.h"
#include "modernfixtures.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using namespace lumenbox;
using namespace lumenbox::imaging;
using namespace lumenbox::test;

namespace {

// Lossy encoders (heif-enc, video codecs) shift the quadrants' flat colours by less
// than this.
constexpr int kLossyTolerance = 48;
// Tools that take longer than this are taken as hung.
constexpr int kToolTimeoutMs = 60'000;

// Runs a tool in `dir`; fails the calling test with its output when it does not
// exit cleanly.
bool run(const QString &dir, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: "
                      << process.readAll().toStdString() << process.errorString().toStdString();
        return false;
    }
    return true;
}

class ToolFiles
{
public:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString png(const QString &name, const QImage &image) const
    {
        writeFile(path(name), makePng(image));
        return path(name);
    }
    bool run(const QString &program, const QStringList &arguments) const
    {
        return ::run(m_dir.path(), program, arguments);
    }

private:
    QTemporaryDir m_dir;
};

void expectQuadrants(const QImage &image, int tolerance)
{
    ASSERT_FALSE(image.isNull());
    const QList<QRgb> centres = quadrantCentres(image);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(centres[i], kQuadrantColours[i], tolerance))
            << "quadrant " << i << ": " << std::hex << centres[i];
}

// ---------------------------------------------------------------------------------
// WebP through libwebp.

TEST(WebP, LosslessAndLossyPicturesDecode)
{
    ToolFiles files;
    const QString source = files.png(QStringLiteral("q.png"), quadrants(40, 30));
    struct Case
    {
        const char *name;
        QStringList options;
        int tolerance;
    };
    const Case cases[] = {{"lossless.webp", {QStringLiteral("-lossless")}, 0},
                          {"lossy.webp", {QStringLiteral("-q"), QStringLiteral("80")}, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = files.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(files.run(QStringLiteral("cwebp"),
                              c.options + QStringList{QStringLiteral("-quiet"), source,
                                                      QStringLiteral("-o"), out}));
        const DecodedImage d = decodeImageFile(out);
        EXPECT_EQ(d.fileType, ftWebP);
        EXPECT_EQ(d.description, QStringLiteral("WebP Image (WEBP)"));
        EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
        EXPECT_EQ(d.image.size(), QSize(40, 30));
        expectQuadrants(d.image, c.tolerance);
    }
}

TEST(WebP, TransparencyIsKept)
{
    ToolFiles files;
    QImage picture = quadrants(20, 10, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(10, 20, 30, 0));
    picture.setPixel(19, 9, qRgba(200, 100, 50, 128));
    const QString source = files.png(QStringLiteral("a.png"), picture);
    const QString out = files.path(QStringLiteral("a.webp"));
    ASSERT_TRUE(files.run(QStringLiteral("cwebp"), {QStringLiteral("-quiet"),
                                                    QStringLiteral("-lossless"),
                                                    QStringLiteral("-exact"), source,
                                                    QStringLiteral("-o"), out}));
    const DecodedImage d = decodeImageFile(out);
    ASSERT_EQ(d.image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(d.image.pixel(19, 9), qRgba(200, 100, 50, 128));
    EXPECT_EQ(qAlpha(d.image.pixel(0, 0)), 0);
    EXPECT_EQ(d.image.pixel(15, 2), kQuadrantColours[1]);
}

// Every EXIF orientation, with the payload as the format asks (the TIFF structure)
// and as some writers store it (after the "Exif\0\0" of a JPEG segment).
TEST(WebP, ExifOrientationIsApplied)
{
    ToolFiles files;
    const QImage upright = quadrants(40, 24);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool app1Style : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation
                                            << (app1Style ? " Exif-prefixed" : ""));
            const QString stored = files.png(QStringLiteral("s.png"),
                                             storedForOrientation(upright, orientation));
            const QString plain = files.path(QStringLiteral("s.webp"));
            const QString tagged = files.path(QStringLiteral("t.webp"));
            const QString exif = files.path(QStringLiteral("exif.bin"));
            writeFile(exif, (app1Style ? QByteArray("Exif\0\0", 6) : QByteArray()) +
                                exifTiff(orientation, orientation % 2 == 0));
            ASSERT_TRUE(files.run(QStringLiteral("cwebp"),
                                  {QStringLiteral("-quiet"), QStringLiteral("-lossless"), stored,
                                   QStringLiteral("-o"), plain}));
            ASSERT_TRUE(files.run(QStringLiteral("webpmux"),
                                  {QStringLiteral("-set"), QStringLiteral("exif"), exif, plain,
                                   QStringLiteral("-o"), tagged}));
            const DecodedImage d = decodeImageFile(tagged);
            EXPECT_EQ(d.orientation, orientation);
            EXPECT_EQ(d.image.size(), QSize(40, 24));
            EXPECT_EQ(QSize(d.fullWidth, d.fullHeight), QSize(40, 24));
            expectQuadrants(d.image, 0);
        }
    }
}

TEST(WebP, AnimationGivesItsFirstFrame)
{
    ToolFiles files;
    const QString first = files.png(QStringLiteral("1.png"), quadrants(32, 20));
    QImage second(32, 20, QImage::Format_RGB888);
    second.fill(qRgb(0, 0, 0));
    const QString black = files.png(QStringLiteral("2.png"), second);
    const QString out = files.path(QStringLiteral("anim.webp"));
    ASSERT_TRUE(files.run(QStringLiteral("img2webp"), {QStringLiteral("-lossless"), first, black,
                                                       QStringLiteral("-o"), out}));
    ASSERT_TRUE(readFile(out).contains("ANMF")); // really an animation
    const DecodedImage d = decodeImageFile(out);
    EXPECT_EQ(d.fileType, ftWebP);
    EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
    EXPECT_EQ(d.image.size(), QSize(32, 20));
    expectQuadrants(d.image, 0);
}

// ---------------------------------------------------------------------------------
// HEIC and AVIF through libheif.

TEST(Heif, HeicAndAvifDecode)
{
    ToolFiles files;
    const QString source = files.png(QStringLiteral("q.png"), quadrants(64, 48));
    struct Case
    {
        const char *name;
        int type;
        const char *description;
    };
    const Case cases[] = {{"q.heic", ftHEIC, "HEIF Image (HEIC)"},
                          {"q.avif", ftAVIF, "AV1 Image (AVIF)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = files.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(files.run(QStringLiteral("heif-enc"),
                              {QStringLiteral("-q"), QStringLiteral("90"), source,
                               QStringLiteral("-o"), out}));
        const DecodedImage d = decodeImageFile(out);
        EXPECT_EQ(d.fileType, c.type);
        EXPECT_EQ(d.description, QString::fromLatin1(c.description));
        EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
        EXPECT_EQ(d.image.size(), QSize(64, 48));
        expectQuadrants(d.image, kLossyTolerance);
        // The same bytes under another name: the content decides.
        EXPECT_EQ(decodeImageData(readFile(out), QStringLiteral("x.jpg")).fileType, c.type);
    }
}

// heif-enc keeps a JPEG's EXIF orientation and stores the pixels as the camera did,
// without rotation boxes: the EXIF orientation turns the picture.
TEST(Heif, ExifOrientationOfFilesWithoutRotationBoxes)
{
    ToolFiles files;
    const QImage upright = quadrants(64, 32);
    for (const int orientation : {1, 3, 6, 8, 2, 5}) {
        SCOPED_TRACE(orientation);
        const QString jpeg = files.path(QStringLiteral("o.jpg"));
        writeFile(jpeg, makeJpeg(storedForOrientation(upright, orientation),
                                 {95, JpegColour::YCbCr, false, orientation}));
        const QString out = files.path(QStringLiteral("o.heic"));
        ASSERT_TRUE(files.run(QStringLiteral("heif-enc"),
                              {QStringLiteral("-q"), QStringLiteral("90"), jpeg,
                               QStringLiteral("-o"), out}));
        const DecodedImage d = decodeImageFile(out);
        EXPECT_EQ(d.orientation, orientation);
        EXPECT_EQ(d.image.size(), QSize(64, 32));
        EXPECT_EQ(QSize(d.fullWidth, d.fullHeight), QSize(64, 32));
        expectQuadrants(d.image, kLossyTolerance);
    }
}

// ---------------------------------------------------------------------------------
// The first frame of a video.

TEST(Video, FirstFrameOfEveryContainer)
{
    ToolFiles files;
    const QString first = files.png(QStringLiteral("f1.png"), quadrants(64, 48));
    QImage later(64, 48, QImage::Format_RGB888);
    later.fill(qRgb(0, 0, 0));
    files.png(QStringLiteral("f2.png"), later);
    files.png(QStringLiteral("f3.png"), later);
    struct Case
    {
        const char *name;
        QStringList codec;
    };
    const Case cases[] = {
        {"v.avi", {QStringLiteral("-c:v"), QStringLiteral("mpeg4")}},
        {"v.mpg", {QStringLiteral("-c:v"), QStringLiteral("mpeg1video")}},
        {"v.wmv", {QStringLiteral("-c:v"), QStringLiteral("wmv2")}},
        {"v.mp4", {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p")}},
        {"v.mkv", {QStringLiteral("-c:v"), QStringLiteral("mpeg4")}},
        {"v.webm", {QStringLiteral("-c:v"), QStringLiteral("libvpx")}},
        {"v.mov", {QStringLiteral("-c:v"), QStringLiteral("mjpeg")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = files.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(files.run(QStringLiteral("ffmpeg"),
                              QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                          QStringLiteral("-y"), QStringLiteral("-framerate"),
                                          QStringLiteral("25"), QStringLiteral("-i"),
                                          QStringLiteral("f%d.png")} +
                                  c.codec + QStringList{QStringLiteral("-q:v"),
                                                        QStringLiteral("2"), out}));
        const DecodedImage d = decodeImageFile(out);
        EXPECT_EQ(d.fileType, ftVideo);
        EXPECT_TRUE(d.description.startsWith(QStringLiteral("Video (VIDEO) ")))
            << d.description.toStdString();
        EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
        EXPECT_EQ(d.image.size(), QSize(64, 48));
        expectQuadrants(d.image, kLossyTolerance);
        // Also from memory, as a dropped in-memory file would come.
        expectQuadrants(decodeImageData(readFile(out), out).image, kLossyTolerance);
    }
}

// A phone holds a portrait video as landscape frames and a track matrix that turns
// them a quarter clockwise ([0 1 0; -1 0 0; h 0 1]). ffmpeg here cannot write that
// matrix, so it is patched into the track header.
QByteArray withQuarterTurnMatrix(QByteArray mp4)
{
    const qsizetype tkhd = mp4.indexOf("tkhd");
    if (tkhd < 4 || mp4.size() < tkhd + 4 + 76 || mp4[tkhd + 4] != 0)
        return {};
    // After the type: version and flags, times, track, reserved, duration, reserved,
    // layer, group, volume, reserved (40 bytes), then the nine matrix words.
    const qsizetype matrix = tkhd + 4 + 40;
    const quint32 words[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        qToBigEndian(words[i], mp4.data() + matrix + 4 * i);
    return mp4;
}

TEST(Video, PhoneRotationIsApplied)
{
    ToolFiles files;
    files.png(QStringLiteral("f1.png"), quadrants(64, 32));
    const QString out = files.path(QStringLiteral("r.mp4"));
    ASSERT_TRUE(files.run(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-i"), QStringLiteral("f1.png"), QStringLiteral("-c:v"),
                           QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
                           out}));
    const QByteArray turned = withQuarterTurnMatrix(readFile(out));
    ASSERT_FALSE(turned.isEmpty());
    const DecodedImage d = decodeImageData(turned, out);
    ASSERT_EQ(d.image.size(), QSize(32, 64));
    EXPECT_EQ(QSize(d.fullWidth, d.fullHeight), QSize(32, 64));
    // Turned a quarter clockwise: the stored top left (red) is now top right, the
    // stored bottom right (white) bottom left.
    const QList<QRgb> centres = quadrantCentres(d.image);
    EXPECT_TRUE(near(centres[1], kQuadrantColours[0], kLossyTolerance));
    EXPECT_TRUE(near(centres[2], kQuadrantColours[3], kLossyTolerance));
}

TEST(Video, AFileWithoutPictureIsRefused)
{
    ToolFiles files;
    const QString out = files.path(QStringLiteral("sound.mkv"));
    ASSERT_TRUE(files.run(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=duration=0.2"), out}));
    try {
        decodeImageFile(out);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), out + QStringLiteral(": the file holds no video picture"));
    }
}

// A playlist pointing at another file is no container we read: nothing outside the
// file is opened.
TEST(Video, OtherContainersAndReferencesAreNotFollowed)
{
    ToolFiles files;
    files.png(QStringLiteral("f1.png"), quadrants(16, 16));
    ASSERT_TRUE(files.run(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-i"), QStringLiteral("f1.png"), QStringLiteral("-c:v"),
                           QStringLiteral("mpeg4"), files.path(QStringLiteral("inner.avi"))}));
    // Matroska's signature, then a concat script: a demuxer that probed past the
    // signature could follow it.
    const QByteArray hostile = QByteArray("\x1A\x45\xDF\xA3", 4) +
                               "\nffconcat version 1.0\nfile '" +
                               files.path(QStringLiteral("inner.avi")).toUtf8() + "'\n";
    try {
        decodeImageData(hostile, QStringLiteral("h.mkv"));
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("h.mkv: the video data is damaged")))
            << e.message().toStdString();
    }
}

// ---------------------------------------------------------------------------------
// Refused formats.

TEST(RefusedFormats, NameTheFormat)
{
    QByteArray emf(88, '\0');
    emf[0] = 1;
    std::memcpy(emf.data() + 40, " EMF", 4);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *format;
    };
    const Case cases[] = {
        {"drawing.emf", emf, "Enhanced Windows Metafiles (EMF)"},
        {"renamed.bin", emf, "Enhanced Windows Metafiles (EMF)"},
        {"shapes.iev", QByteArray("IEV objects"), "vectorial object files (IEV)"},
        {"layers.lyr", QByteArray("layers"), "layer files (LYR)"},
        {"both.all", QByteArray("all"), "layer and object files (ALL)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeFile(path, c.bytes);
        const QString expected = QStringLiteral(": %1 cannot be read: no library for this "
                                                "format is available")
                                     .arg(QLatin1String(c.format));
        for (const bool fromFile : {true, false}) {
            try {
                if (fromFile)
                    decodeImageFile(path);
                else
                    decodeImageData(c.bytes, path);
                ADD_FAILURE() << "no error";
            } catch (const Error &e) {
                EXPECT_EQ(e.message(), path + expected);
            }
        }
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------
// DICOM through GDCM.

QList<int> greyRow(const QImage &image, int y)
{
    QList<int> levels;
    for (int x = 0; x < image.width(); ++x)
        levels.append(qRed(image.pixel(x, y)));
    return levels;
}

TEST(Dicom, GreyPicturesAreWindowedToEightBits)
{
    struct Case
    {
        const char *label;
        DicomSettings settings;
        QList<int> expected; // the first row
    };
    const Case cases[] = {
        // No window: the frame's range is stretched.
        {"range", {4, 1, 1, 16, false, "MONOCHROME2", 0, nullptr, nullptr,
                   words({100, 200, 300, 500})},
         {0, 64, 128, 255}},
        // The linear window of centre 0, width 201: -100 .. 100 spans 0 .. 255.
        {"window signed", {5, 1, 1, 16, true, "MONOCHROME2", 0, "0\\201", nullptr,
                           words({-1000, -100, 0, 100, 1000})},
         {0, 0, 128, 255, 255}},
        // Rescale to Hounsfield units first (intercept -1024), then the window.
        {"rescale", {3, 1, 1, 16, false, "MONOCHROME2", 0, "40\\401", "-1024\\1",
                     words({1024 - 160, 1064, 1024 + 240})},
         {0, 128, 255}},
        // MONOCHROME1: low values are white.
        {"inverted", {3, 1, 1, 8, false, "MONOCHROME1", 0, nullptr, nullptr,
                      QByteArray("\x00\x80\xFF\x00", 4)},
         {255, 127, 0}},
        // 8-bit pictures without a window keep their values.
        {"8-bit", {3, 1, 1, 8, false, "MONOCHROME2", 0, nullptr, nullptr,
                   QByteArray("\x10\x80\xF0\x00", 4)},
         {16, 128, 240}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const DecodedImage d = decodeImageData(makeDicom(c.settings), QStringLiteral("x.dcm"));
        EXPECT_EQ(d.fileType, ftDICOM);
        EXPECT_EQ(d.description, QStringLiteral("DICOM Bitmap (DCM)"));
        ASSERT_EQ(d.image.size(), QSize(c.settings.width, c.settings.height));
        const QList<int> got = greyRow(d.image, 0);
        ASSERT_EQ(got.size(), c.expected.size());
        for (int i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1) << "pixel " << i;
    }
}

TEST(Dicom, ColourPicturesPlanarOrNot)
{
    const QByteArray interleaved("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    const QByteArray planar("\xFF\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF", 12);
    for (const auto &[layout, bytes] : {std::pair{0, interleaved}, std::pair{1, planar}}) {
        SCOPED_TRACE(layout);
        const DecodedImage d = decodeImageData(
            makeDicom({2, 2, 3, 8, false, "RGB", layout, nullptr, nullptr, bytes}),
            QStringLiteral("c.dcm"));
        ASSERT_EQ(d.image.size(), QSize(2, 2));
        EXPECT_EQ(d.image.pixel(0, 0), kQuadrantColours[0]);
        EXPECT_EQ(d.image.pixel(1, 0), kQuadrantColours[1]);
        EXPECT_EQ(d.image.pixel(0, 1), kQuadrantColours[2]);
        EXPECT_EQ(d.image.pixel(1, 1), kQuadrantColours[3]);
    }
}

// GDCM's own tool writes the file from a PGM.
TEST(Dicom, FileWrittenByGdcmimg)
{
    ToolFiles files;
    QImage grey(16, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            grey.setPixel(x, y, qRgb(x * 16, x * 16, x * 16));
    ASSERT_TRUE(grey.save(files.path(QStringLiteral("g.pgm")), "PGM"));
    ASSERT_TRUE(files.run(QStringLiteral("gdcmimg"),
                          {files.path(QStringLiteral("g.pgm")), files.path(QStringLiteral("g.dcm"))}));
    const DecodedImage d = decodeImageFile(files.path(QStringLiteral("g.dcm")));
    EXPECT_EQ(d.fileType, ftDICOM);
    ASSERT_EQ(d.image.size(), QSize(16, 8));
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(qRed(d.image.pixel(x, 5)), x * 16);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------
// Windows Metafiles through libwmf. No Debian tool writes one: the file is written by
// hand, a placeable metafile of 64 × 32 units at 96 units per inch.

TEST(Wmf, RasterisedAtItsOwnSize)
{
    const QByteArray wmf = makeWmf(64, 32);
    const DecodedImage d = decodeImageData(wmf, QStringLiteral("drawing.wmf"));
    EXPECT_EQ(d.fileType, ftWMF);
    EXPECT_EQ(d.description, QStringLiteral("Windows Metafile (WMF)"));
    ASSERT_EQ(d.image.size(), QSize(64, 32));
    EXPECT_EQ(d.image.format(), QImage::Format_RGB888);
    EXPECT_TRUE(near(d.image.pixel(10, 16), qRgb(255, 0, 0), 2)) << std::hex << d.image.pixel(10, 16);
    EXPECT_TRUE(near(d.image.pixel(50, 16), qRgb(0, 0, 255), 2)) << std::hex << d.image.pixel(50, 16);
}

// libwmf's own converter reads the hand-written fixture the same way (so the test
// does not pass on a fixture only our code understands).
TEST(Wmf, FixtureIsReadByLibwmfsOwnTool)
{
    ToolFiles files;
    writeFile(files.path(QStringLiteral("d.wmf")), makeWmf(64, 32));
    ASSERT_TRUE(files.run(QStringLiteral("wmf2gd"),
                          {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-o"),
                           files.path(QStringLiteral("d.png")),
                           files.path(QStringLiteral("d.wmf"))}));
    const QImage reference(files.path(QStringLiteral("d.png")));
    ASSERT_FALSE(reference.isNull());
    const DecodedImage d = decodeImageFile(files.path(QStringLiteral("d.wmf")));
    // wmf2gd draws at 72 dots per inch, we at 96: the same proportions and colours.
    ASSERT_EQ(d.image.size(), QSize(64, 32));
    ASSERT_EQ(reference.size(), QSize(48, 24));
    EXPECT_TRUE(near(d.image.pixel(10, 16), reference.pixel(8, 12), 2));
    EXPECT_TRUE(near(d.image.pixel(50, 16), reference.pixel(40, 12), 2));
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------
// Camera raw through LibRaw. No Debian tool writes a raw file: a DNG is written by
// hand, with an 8-bit RGB preview in the first directory and the sensor data (a
// 12-bit RGGB mosaic) in a sub-directory, as cameras and converters lay it out.

TEST(Raw, PreviewForListPicturesFullDevelopmentOtherwise)
{
    // The preview differs from the scene, so the test sees which one was used.
    const QImage scene = quadrants(96, 64);
    QImage preview(192, 160, QImage::Format_RGB888);
    preview.fill(qRgb(0, 200, 200));
    const QByteArray dng = makeDng(scene, preview, 1);

    DecodeOptions list;
    list.preview = true;
    const DecodedImage fromPreview = decodeImageData(dng, QStringLiteral("p.dng"), list);
    EXPECT_EQ(fromPreview.fileType, ftRaw);
    EXPECT_EQ(fromPreview.description,
              QStringLiteral("Camera RAW (RAW) Lumenbox Test Camera"));
    EXPECT_EQ(fromPreview.image.size(), QSize(192, 160));
    EXPECT_EQ(QSize(fromPreview.fullWidth, fromPreview.fullHeight), QSize(96, 64));
    EXPECT_EQ(fromPreview.image.pixel(50, 50), qRgb(0, 200, 200));

    const DecodedImage developed = decodeImageData(dng, QStringLiteral("p.dng"));
    ASSERT_EQ(developed.image.size(), QSize(96, 64));
    EXPECT_EQ(QSize(developed.fullWidth, developed.fullHeight), QSize(96, 64));
    // The mosaic's scene, in the colours of the quadrants (the colour transform of
    // the development keeps each quadrant's dominant channels).
    const QList<QRgb> centres = quadrantCentres(developed.image);
    EXPECT_GT(qRed(centres[0]), 2 * std::max(qGreen(centres[0]), qBlue(centres[0])));
    EXPECT_GT(qGreen(centres[1]), 2 * std::max(qRed(centres[1]), qBlue(centres[1])));
    EXPECT_GT(qBlue(centres[2]), 2 * std::max(qRed(centres[2]), qGreen(centres[2])));
    EXPECT_GT(std::min({qRed(centres[3]), qGreen(centres[3]), qBlue(centres[3])}), 160);
}

TEST(Raw, SmallPreviewIsPassedOverForAHalfSizeDevelopment)
{
    QImage tiny(64, 48, QImage::Format_RGB888); // below the list pictures' 148 pixels
    tiny.fill(qRgb(0, 200, 200));
    const QByteArray dng = makeDng(quadrants(96, 64), tiny, 1);
    DecodeOptions list;
    list.preview = true;
    const DecodedImage d = decodeImageData(dng, QStringLiteral("s.dng"), list);
    EXPECT_EQ(d.image.size(), QSize(48, 32));
    EXPECT_EQ(QSize(d.fullWidth, d.fullHeight), QSize(96, 64));
    EXPECT_GT(qRed(quadrantCentres(d.image)[0]), 150);
}

// The camera's rotation turns both the preview and the developed picture.
TEST(Raw, CameraRotationIsApplied)
{
    const QImage scene = quadrants(96, 64);
    const QImage preview = quadrants(240, 160);
    for (const int orientation : {6, 8, 3}) {
        SCOPED_TRACE(orientation);
        const QByteArray dng = makeDng(scene, preview, orientation);
        const bool swap = orientation != 3;
        DecodeOptions list;
        list.preview = true;
        const DecodedImage p = decodeImageData(dng, QStringLiteral("r.dng"), list);
        EXPECT_EQ(p.image.size(), swap ? QSize(160, 240) : QSize(240, 160));
        EXPECT_EQ(QSize(p.fullWidth, p.fullHeight), swap ? QSize(64, 96) : QSize(96, 64));
        const DecodedImage d = decodeImageData(dng, QStringLiteral("r.dng"));
        EXPECT_EQ(d.image.size(), swap ? QSize(64, 96) : QSize(96, 64));
        // Where the stored red quadrant went, in both.
        const int redAt = orientation == 6 ? 1 : orientation == 8 ? 2 : 3;
        EXPECT_TRUE(near(quadrantCentres(p.image)[redAt], kQuadrantColours[0], 0));
        const QRgb developedRed = quadrantCentres(d.image)[redAt];
        EXPECT_GT(qRed(developedRed), 2 * std::max(qGreen(developedRed), qBlue(developedRed)));
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------
// Hostile headers of the library formats: absurd sizes and lengths are refused before
// any pixel memory is taken.

TEST(LibraryFormatLimits, AbsurdClaimsAreRefusedEarly)
{
    // WebP: an animation whose canvas is 20000 × 20000.
    QByteArray webp = writeWithQt(quadrants(8, 8), "webp", 80);
    QByteArray vp8x("VP8X\x0A\0\0\0\x02\0\0\0\x1F\x4E\0\x1F\x4E\0", 18);
    webp.insert(12, vp8x);
    qToLittleEndian(quint32(webp.size() - 8), webp.data() + 4);
    // DICOM: 65535 × 65535 16-bit pixels, and a pixel element longer than the file.
    const QByteArray hugeDicom = makeDicom({65535, 65535, 1, 16, false, "MONOCHROME2", 0,
                                            nullptr, nullptr, words({1, 2, 3, 4})});
    QByteArray longElement = makeDicom({2, 1, 1, 16, false, "MONOCHROME2", 0, nullptr,
                                        nullptr, words({1, 2})});
    qToLittleEndian(quint32(0xC0000000), longElement.data() + longElement.size() - 8);
    // WMF: 30000 × 30000 units of one dot per inch, at 96 dots per inch.
    QByteArray wmf = makeWmf(64, 32);
    qToLittleEndian(qint16(30000), wmf.data() + 10);
    qToLittleEndian(qint16(30000), wmf.data() + 12);
    qToLittleEndian(quint16(1), wmf.data() + 14);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(wmf.constData() + 2 * i);
    qToLittleEndian(checksum, wmf.data() + 20);

    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *expected; // the start of the message after the name
    };
    const Case cases[] = {
        {"w.webp", webp, ": the picture is too large (20000 \u00D7 20000 pixels"},
        {"d.dcm", hugeDicom, ": the picture is too large (65535 \u00D7 65535 pixels"},
        {"l.dcm", longElement,
         ": the DICOM data is damaged (an element claims 3221225472 bytes beyond the end"},
        {"m.wmf", wmf, ": the picture is too large (2880000 \u00D7 2880000 pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeImageData(c.bytes, QString::fromLatin1(c.name));
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromLatin1(c.name) +
                                               QString::fromUtf8(c.expected)))
                << e.message().toStdString();
        }
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------
// JPEG 2000 files carry EXIF in a "uuid" box (UUID "JpgTiffExif->JP2") or an "Exif"
// box, inserted here before the codestream box.

QByteArray withJp2Box(QByteArray jp2, const QByteArray &type, const QByteArray &payload)
{
    const qsizetype codestream = jp2.indexOf("jp2c") - 4;
    if (codestream < 0)
        return {};
    QByteArray box(4, '\0');
    qToBigEndian(quint32(8 + payload.size()), box.data());
    jp2.insert(codestream, box + type + payload);
    return jp2;
}

TEST(Jp2, ExifOrientationIsApplied)
{
    const QImage upright = quadrants(40, 24);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool uuidBox : {true, false}) {
            SCOPED_TRACE(testing::Message() << orientation << (uuidBox ? " uuid" : " Exif"));
            const QByteArray plain = makeSubsampledJ2k(storedForOrientation(upright, orientation), true);
            const QByteArray exif = QByteArray("Exif\0\0", 6) + exifTiff(orientation);
            const QByteArray jp2 = uuidBox ? withJp2Box(plain, "uuid", "JpgTiffExif->JP2" + exif)
                                           : withJp2Box(plain, "Exif", exifTiff(orientation, true));
            const DecodedImage d = decodeImageData(jp2, QStringLiteral("o.jp2"));
            EXPECT_EQ(d.orientation, orientation);
            EXPECT_EQ(d.image.size(), QSize(40, 24));
            EXPECT_EQ(QSize(d.fullWidth, d.fullHeight), QSize(40, 24));
            expectQuadrants(d.image, 3);
        }
    }
}

} // namespace
