/*
 * Tests TFileEntry, which loads a picture from a file or from memory, makes the list pictures
 * Preview and Thumbnail, applies turns, mirrors and a size limit, encodes upload data and
 * temporary copies, and reports its state. The FileEntryTest fixture writes encoded pictures into
 * the TestHome folder and points Path at them; tests then call LoadPictures for the list pictures,
 * or Load and ApplyTransforms for the full picture, and check sizes, formats, colours and the
 * fields a load fills in, such as Width, Height, FileSize and FileType. Failures surface as
 * lumenbox::Error, and several tests check that a failed load leaves those fields at zero.
 */
#include "error.h"
#include "fileentry.h"
#include "imagecodecs.h"
#include "settingsstore.h"
#include "testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenbox;
using lumenbox::test::TestHome;

namespace {

// Four distinct corners: red top-left, green top-right, blue bottom-left, yellow
// bottom-right; the rest grey.
QImage corners(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(w - 1, 0, Qt::green);
    image.setPixelColor(0, h - 1, Qt::blue);
    image.setPixelColor(w - 1, h - 1, Qt::yellow);
    return image;
}

QImage flat(int w, int h, QColor color = QColor(40, 90, 200))
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

// An entry without a file: Path is set to kScreenshotPath and the picture comes from
// SourcePicture.
TFileEntry memoryEntry(const QImage &picture)
{
    TFileEntry entry;
    entry.Path = TFileEntry::kScreenshotPath;
    entry.SourcePicture = picture;
    return entry;
}

// JPEG encoding shifts flat colours slightly, so colour checks on decoded JPEGs allow up to 6 per
// channel.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

class FileEntryTest : public ::testing::Test
{
protected:
    TestHome home;
    // Writes the bytes to a file of that name inside the test's home folder and returns its full
    // path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = home.path() + QLatin1Char('/') + name;
        test::writeFile(path, bytes);
        return path;
    }
};

} // namespace

TEST_F(FileEntryTest, PreviewLoadOfALargeJpegReportsTheFullSize)
{
    TFileEntry entry;
    entry.Path = write(QStringLiteral("photo.jpg"), imaging::encodeJpeg(flat(3000, 2000)));
    entry.LoadPictures(true);
    EXPECT_EQ(entry.Width, 3000);
    EXPECT_EQ(entry.Height, 2000);
    EXPECT_EQ(entry.FileType, imaging::ftJPEG);
    EXPECT_EQ(entry.FileSize, QFileInfo(entry.Path).size());
    EXPECT_TRUE(entry.FormatDescription.startsWith(QStringLiteral("JPEG"))) << entry.FormatDescription.toStdString();
    // The preview fits 200 wide: 2000 x 200 / 3000 = 133.3, so 133; the thumbnail fits 100 wide:
    // 66.7, so 67.
    EXPECT_EQ(entry.Preview.size(), QSize(200, 133));
    EXPECT_EQ(entry.Thumbnail.size(), QSize(100, 67));
    EXPECT_EQ(entry.Preview.format(), QImage::Format_RGB888);
    EXPECT_EQ(entry.Thumbnail.format(), QImage::Format_RGB888);
    EXPECT_TRUE(near(entry.Thumbnail.pixelColor(50, 30), QColor(40, 90, 200)));
}

// Denser screens get list pictures with as many more pixels, marked with the ratio, so
// they show sharp at the same place; an ordinary screen keeps the 1x sizes.
TEST_F(FileEntryTest, ListPicturesFollowTheScreensPixelRatio)
{
    const QString path = write(QStringLiteral("photo.jpg"), imaging::encodeJpeg(flat(3000, 2000)));
    // Each row gives a screen pixel ratio and the expected preview and thumbnail pixel sizes; the
    // sizes in the 64 row are four times the 1x ones.
    const struct
    {
        qreal ratio;
        QSize preview, thumbnail;
    } cases[] = {{1, {200, 133}, {100, 67}},
                 {1.5, {300, 200}, {150, 100}},
                 {2, {400, 267}, {200, 134}},
                 {0.5, {200, 133}, {100, 67}}, // never fewer pixels than 1x
                 {64, {800, 533}, {400, 267}}}; // nor more than the densest screen's
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ratio);
        TFileEntry entry;
        entry.Path = path;
        entry.LoadPictures(true, c.ratio);
        // Ratios below 1 count as 1 and ratios above kMaxPictureRatio as that cap, and both
        // pictures carry the clamped ratio.
        const qreal expected = std::clamp<qreal>(c.ratio, 1, TFileEntry::kMaxPictureRatio);
        EXPECT_EQ(entry.Preview.size(), c.preview);
        EXPECT_EQ(entry.Thumbnail.size(), c.thumbnail);
        EXPECT_EQ(entry.Preview.devicePixelRatio(), expected);
        EXPECT_EQ(entry.Thumbnail.devicePixelRatio(), expected);
        // Pixel size divided by the ratio gives back the 1x size: at 1.5 the thumbnail is 150 /
        // 1.5 = 100 by 100 / 1.5 = 66.7, which toSize rounds to 67.
        EXPECT_EQ(entry.Thumbnail.deviceIndependentSize().toSize(),
                  QSize(100, 67)); // the same place on screen
        EXPECT_EQ(entry.Width, 3000);
    }
}

TEST_F(FileEntryTest, TransparentPartsTurnWhiteInTheListPictures)
{
    // A transparent 300 by 300 picture with an opaque red 100 by 100 square in the middle, saved
    // as PNG so the alpha is kept.
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 100; y < 200; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixelColor(x, y, QColor(200, 30, 30));
    TFileEntry entry;
    entry.Path = write(QStringLiteral("logo.png"), imaging::encodePng(image));
    entry.LoadPictures(true);
    // At a third of the size the square covers thumbnail pixels 33 to 66, so (50, 50) is red while
    // (5, 5) was transparent and must be white.
    ASSERT_EQ(entry.Thumbnail.size(), QSize(100, 100));
    EXPECT_EQ(entry.Thumbnail.format(), QImage::Format_RGB888);
    EXPECT_EQ(entry.Thumbnail.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_TRUE(near(entry.Thumbnail.pixelColor(50, 50), QColor(200, 30, 30)));
    // (195, 3) on the preview lies above the square, in the transparent part.
    EXPECT_EQ(entry.Preview.pixelColor(195, 3), QColor(Qt::white));
}

TEST(FileEntry, RotatesFirstThenMirrors)
{
    // The row with 90 and flip decides the order: turning first puts green at the top-left and the
    // flip then brings yellow there, whereas flipping first would leave red there after the turn.
    const struct
    {
        int rotate;
        bool flip, reverse;
        QSize size;
        Qt::GlobalColor topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {0, false, false, {4, 2}, Qt::red, Qt::green, Qt::blue, Qt::yellow},
        {90, false, false, {2, 4}, Qt::green, Qt::yellow, Qt::red, Qt::blue},
        {90, true, false, {2, 4}, Qt::yellow, Qt::green, Qt::blue, Qt::red},
        {180, false, false, {4, 2}, Qt::yellow, Qt::blue, Qt::green, Qt::red},
        {270, false, true, {2, 4}, Qt::yellow, Qt::green, Qt::blue, Qt::red},
        {0, true, true, {4, 2}, Qt::yellow, Qt::blue, Qt::green, Qt::red},
    };
    // Flip swaps left and right and Reverse swaps top and bottom: 270 alone puts blue at the
    // top-left, and Reverse brings yellow up there.
    for (const auto &c : cases) {
        TFileEntry entry;
        entry.Rotate = c.rotate;
        entry.Flip = c.flip;
        entry.Reverse = c.reverse;
        QImage picture = corners(4, 2);
        entry.ApplyTransforms(picture, false, QString());
        const std::string label = "rotate " + std::to_string(c.rotate) + (c.flip ? " flip" : "")
                                  + (c.reverse ? " reverse" : "");
        ASSERT_EQ(picture.size(), c.size) << label;
        const int r = picture.width() - 1, b = picture.height() - 1;
        EXPECT_EQ(picture.pixelColor(0, 0), QColor(c.topLeft)) << label;
        EXPECT_EQ(picture.pixelColor(r, 0), QColor(c.topRight)) << label;
        EXPECT_EQ(picture.pixelColor(0, b), QColor(c.bottomLeft)) << label;
        EXPECT_EQ(picture.pixelColor(r, b), QColor(c.bottomRight)) << label;
    }
}

TEST(FileEntry, SizeSpecificationFitsTheLongerSideOnly)
{
    const struct
    {
        const char *spec;
        QSize in, out;
    } cases[] = {
        {"-1x-1", {5000, 100}, {5000, 100}},
        {"100x75", {120, 80}, {100, 67}},
        {"90x90", {120, 80}, {120, 80}},     // width limit below 100: never
        {"640x70", {1000, 800}, {1000, 800}}, // height limit below 75: never
        {"", {5000, 3000}, {4000, 2400}},
        {"", {3000, 5000}, {2400, 4000}},
        {"", {4000, 4000}, {4000, 4000}},
        {"640x480", {1000, 990}, {640, 634}}, // wider: width fits, height may exceed
        {"640x480", {990, 1000}, {475, 480}},
        {"640x480", {640, 480}, {640, 480}},
        {"800x600", {600, 700}, {514, 600}},
        {"1024x768", {4000, 3000}, {1024, 768}},
    };
    // A WxH limit scales only by the side matching the picture's orientation: 1000 by 990 is
    // wider, so width 640 gives height 633.6, so 634, above 480; 990 by 1000 is taller, so height
    // 480 gives width 475. An empty specification caps the longer side at 4000, so 5000 by 3000
    // becomes 4000 by 2400, and -1x-1 sets no limit.
    for (const auto &c : cases) {
        TFileEntry entry;
        QImage picture = flat(c.in.width(), c.in.height());
        entry.ApplyTransforms(picture, false, QString::fromLatin1(c.spec));
        EXPECT_EQ(picture.size(), c.out) << c.spec << " " << c.in.width() << "x" << c.in.height();
    }
}

TEST(FileEntry, NonNumericSizeSpecificationRaises)
{
    // A non-number on either side, a third part, or no numbers at all round the x raise Error
    // instead of being ignored.
    for (const char *spec : {"abcx100", "100xabc", "640x480x3", "x"}) {
        TFileEntry entry;
        QImage picture = flat(10, 10);
        EXPECT_THROW(entry.ApplyTransforms(picture, false, QString::fromLatin1(spec)), lumenbox::Error)
            << spec;
    }
}

TEST_F(FileEntryTest, EncodeToStreamPicksTheFormat)
{
    // Each row pairs an extension and a default_format setting with the bytes the encoded data
    // must start with and the extension EncodeToStream reports back.
    const struct
    {
        const char *extension;
        const char *defaultFormat;
        const char *magic;
        const char *outputExtension; // "(same)" when it stays as the caller set it
    } cases[] = {
        {".JPG", "PNG", "\xFF\xD8", ".JPG"},   {".GIF", "", "GIF8", ".GIF"},
        {".PNG", "GIF", "\x89PNG", ".PNG"},    {".BMP", "PNG", "\x89PNG", ".PNG"},
        {".BMP", "", "\xFF\xD8", "(same)"},    {".BMP", ".GIF", "GIF8", ".GIF"},
        {".jpeg", "PNG", "\x89PNG", ".PNG"},   {".TIF", "png", "\xFF\xD8", "(same)"},
        {"J.P.G", "GIF", "\xFF\xD8", ".JPG"},  {".TIF", "BMP", "\xFF\xD8", "(same)"},
    };
    // ARGB32 with an opaque fill: the picture has an alpha channel but nothing transparent.
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 10, 255));
    for (const auto &c : cases) {
        // The setting is written afresh for each row, so every row sees only its own
        // default_format.
        WriteOption(QStringLiteral("default_format"), QString::fromLatin1(c.defaultFormat));
        TFileEntry entry;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // output starts as "(same)", so rows expecting "(same)" check that EncodeToStream left it
        // alone.
        QString output = QStringLiteral("(same)");
        entry.EncodeToStream(picture, QString::fromLatin1(c.extension), output, buffer);
        EXPECT_TRUE(buffer.data().startsWith(c.magic)) << c.extension << " / " << c.defaultFormat;
        EXPECT_EQ(output, QString::fromLatin1(c.outputExtension)) << c.extension << " / " << c.defaultFormat;
    }
}

TEST_F(FileEntryTest, MissingOrDamagedFilesLeaveTheEntryUnchanged)
{
    TFileEntry entry;
    entry.Path = home.path() + QStringLiteral("/gone.jpg");
    QImage picture;
    // A missing file is no error: Load returns with a null picture and the entry's fields stay
    // zero.
    entry.Load(picture, true, QString());
    EXPECT_TRUE(picture.isNull());
    EXPECT_EQ(entry.Width, 0);
    EXPECT_EQ(entry.FileSize, 0);
    entry.LoadPictures(true);
    EXPECT_TRUE(entry.Thumbnail.isNull());

    QByteArray jpeg = imaging::encodeJpeg(flat(64, 64));
    // The first 40 bytes of a JPEG: the file exists but cannot be decoded, which raises Error and
    // still leaves Width at 0 and no thumbnail.
    entry.Path = write(QStringLiteral("damaged.jpg"), jpeg.left(40));
    EXPECT_THROW(entry.LoadPictures(true), lumenbox::Error);
    EXPECT_EQ(entry.Width, 0);
    EXPECT_TRUE(entry.Thumbnail.isNull());
}

// A path naming a FIFO, a folder or a device is refused with a message naming it,
// before anything is read (a FIFO without a writer would otherwise block for ever).
TEST_F(FileEntryTest, OnlyRegularFilesAreLoaded)
{
    const QString fifo = home.path() + QStringLiteral("/pipe.jpg");
    // Creates the named pipe with read and write for the owner only.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = home.path() + QStringLiteral("/folder.jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {fifo, folder, QStringLiteral("/dev/zero")}) {
        TFileEntry entry;
        entry.Path = path;
        // Loaded on another thread, so a load that blocks on the FIFO shows up as a timeout
        // instead of hanging the test.
        auto outcome = std::async(std::launch::async, [path] {
            TFileEntry e;
            e.Path = path;
            QString message = QStringLiteral("(no error)");
            try {
                e.LoadPictures(true);
            } catch (const lumenbox::Error &error) {
                message = error.message();
            }
            return message;
        });
        if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "loading " << path.toStdString() << " blocks";
            // Opening the write end releases a reader blocked opening the FIFO, and closing it
            // gives end of file; with O_NONBLOCK and no reader the open fails, hence the check
            // before close, and outcome.get() below can then return.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // The message must start with the path and a colon, whichever kind of non-regular file it
        // was.
        EXPECT_TRUE(outcome.get().startsWith(QStringLiteral("Cannot open file %1: ").arg(path)));
        // The same refusal must hold for IsUnchangedJpeg and for a full Load on this thread, with
        // Width staying 0.
        EXPECT_FALSE(entry.IsUnchangedJpeg(QString()));
        QImage picture;
        EXPECT_THROW(entry.Load(picture, false, QString()), lumenbox::Error);
        EXPECT_EQ(entry.Width, 0);
    }
}

// List pictures are made under the lower pixel limit of list decodes; a full load of
// the same file goes on to the decoder (this file is too short to decode at all).
TEST_F(FileEntryTest, ListPicturesUseTheLowerPixelLimit)
{
    QByteArray png = imaging::encodePng(flat(16, 16));
    // The IHDR width and height are 4-byte big-endian fields at bytes 16..19 and 20..23, high byte
    // first: 12000 is written as 46 and 224, since 46 x 256 + 224 = 12000.
    png[16] = 0; // IHDR width 12000, height 9000: 108 megapixels
    png[17] = 0;
    png[18] = char(12000 >> 8);
    png[19] = char(12000 & 0xFF);
    png[20] = 0;
    png[21] = 0;
    png[22] = char(9000 >> 8);
    png[23] = char(9000 & 0xFF);
    TFileEntry entry;
    entry.Path = write(QStringLiteral("large.png"), png);
    // The list load refuses 12000 x 9000 = 108 megapixels against its 100 megapixel limit, naming
    // the path, both sides and the limit in the message.
    try {
        entry.LoadPictures(true);
        ADD_FAILURE() << "no error";
    } catch (const lumenbox::Error &e) {
        EXPECT_EQ(e.message(), entry.Path + QStringLiteral(": the picture is too large (12000 "
                                                           "\u00D7 9000 pixels, at most 100 "
                                                           "megapixels)"));
    }
    QImage picture;
    try {
        // A full load is not held to that limit, so its error must come from decoding instead and
        // not mention the size.
        entry.Load(picture, false, QString());
        ADD_FAILURE() << "no error";
    } catch (const lumenbox::Error &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("too large"))) << e.message().toStdString();
    }
}

TEST_F(FileEntryTest, InMemoryEntriesUseTheirSourcePicture)
{
    // 400 by 100 in memory gives a 200 by 50 preview and a 100 by 25 thumbnail, with FileSize 0.
    TFileEntry entry = memoryEntry(corners(400, 100));
    EXPECT_TRUE(entry.isInMemory());
    entry.LoadPictures(false);
    EXPECT_EQ(entry.Width, 400);
    EXPECT_EQ(entry.Height, 100);
    EXPECT_EQ(entry.FileSize, 0);
    EXPECT_EQ(entry.Preview.size(), QSize(200, 50));
    EXPECT_EQ(entry.Thumbnail.size(), QSize(100, 25));
    // An in-memory entry offers "screenshot" as the name for a saved copy, and loading leaves
    // SourcePicture at its size.
    EXPECT_EQ(entry.SaveCopyFileName(), QStringLiteral("screenshot"));
    EXPECT_EQ(entry.SourcePicture.size(), QSize(400, 100)); // untouched
}

// The exported picture lies in the shared temporary folder: only its owner may read
// it, whatever the umask.
TEST_F(FileEntryTest, ExportedTempJpegIsOwnerOnly)
{
    // A umask of 022 would let a default-created file be read by group and others; expecting 0600
    // shows the export sets its own mode. The old mask is restored before any assertion can end
    // the test.
    const mode_t savedMask = ::umask(022);
    TFileEntry entry;
    entry.Path = write(QStringLiteral("private.png"), imaging::encodePng(corners(40, 30)));
    QString jpeg;
    EXPECT_NO_THROW(jpeg = entry.ExportTempJpeg());
    ::umask(savedMask);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(jpeg).constData(), &st), 0);
    // Only the permission bits are compared; 07777 masks off the file type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(imaging::decodeImageFile(jpeg).image.size(), QSize(40, 30));
    QFile::remove(jpeg);
}

// Text keys of a picture (Qt keeps a PNG's text chunks in them) never reach the
// encoded upload data.
TEST_F(FileEntryTest, EncodeToStreamWritesNoTextKeys)
{
    const QByteArray secret = "GPS 51.5007N";
    QImage picture = corners(40, 30);
    picture.setText(QStringLiteral("Description"), QString::fromLatin1(secret));
    picture.setText(QStringLiteral("Comment"), QString::fromLatin1(secret));
    TFileEntry entry;
    for (const char *extension : {".JPG", ".PNG", ".GIF"}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString output;
        entry.EncodeToStream(picture, QString::fromLatin1(extension), output, buffer);
        EXPECT_FALSE(buffer.data().isEmpty()) << extension;
        // The text is searched for in the raw bytes, and decoding the output must show no text
        // keys, for each of the three formats.
        EXPECT_FALSE(buffer.data().contains(secret)) << extension;
        EXPECT_TRUE(QImage::fromData(buffer.data()).text().isEmpty()) << extension;
    }
}

TEST_F(FileEntryTest, ExportedAndSavedCopiesHoldTheTransformedPicture)
{
    TFileEntry entry;
    entry.Path = write(QStringLiteral("wide.png"), imaging::encodePng(corners(300, 120)));
    // A quarter turn of the 300 by 120 corners picture: the export and the saved copy must be 120
    // by 300, with the green top-right corner now at the top-left.
    entry.Rotate = 90;
    const QString jpeg = entry.ExportTempJpeg();
    EXPECT_TRUE(jpeg.endsWith(QStringLiteral(".jpg")));
    const imaging::DecodedImage exported = imaging::decodeImageFile(jpeg);
    EXPECT_EQ(exported.image.size(), QSize(120, 300));
    EXPECT_EQ(exported.fileType, imaging::ftJPEG);
    QFile::remove(jpeg);

    const QString copy = home.path() + QStringLiteral("/copy.png");
    entry.SaveCopyTo(copy);
    const imaging::DecodedImage saved = imaging::decodeImageFile(copy);
    ASSERT_EQ(saved.image.size(), QSize(120, 300));
    EXPECT_EQ(saved.image.pixelColor(0, 0), QColor(Qt::green));
    // The saved copy's default folder and name come from the entry's Path, keeping the name and
    // extension.
    EXPECT_EQ(entry.SaveCopyFolder(), home.path());
    EXPECT_EQ(entry.SaveCopyFileName(), QStringLiteral("wide.png"));
}

TEST(FileEntry, ErrorTextNamesTheMissingAddresses)
{
    // Only the exact upper-case codes become messages; other text, the lower-case code included,
    // passes through unchanged, and empty stays empty.
    const std::pair<const char *, const char *> cases[] = {
        {"IMAGE_URL", "Can't resolve image url."},
        {"THUMB_URL", "Can't resolve thumbnail image url."},
        {"image_url", "image_url"},
        {"HTTP Error #404", "HTTP Error #404"},
        {"", ""},
    };
    for (const auto &[error, text] : cases) {
        TFileEntry entry;
        entry.Error = QString::fromLatin1(error);
        EXPECT_EQ(entry.ErrorText(), QString::fromLatin1(text));
    }
}

TEST(FileEntry, StatesAndOrder)
{
    TFileEntry a, b;
    EXPECT_EQ(a.state(), TFileEntry::State::Pending);
    a.Error = QStringLiteral("x");
    EXPECT_EQ(a.state(), TFileEntry::State::Failed);
    // Setting ImageUrl while Error is still set gives Uploaded, so a URL outranks an error, and
    // Uploading outranks both.
    a.ImageUrl = QStringLiteral("https://h/i.png");
    EXPECT_EQ(a.state(), TFileEntry::State::Uploaded);
    a.Uploading = true;
    EXPECT_EQ(a.state(), TFileEntry::State::Uploading);

    a.Order = 1;
    b.Order = 2;
    // CompareByOrder returns -1, 0 or 1 by Order, and 0 when either pointer is null.
    EXPECT_EQ(TFileEntry::CompareByOrder(&a, &b), -1);
    EXPECT_EQ(TFileEntry::CompareByOrder(&b, &a), 1);
    EXPECT_EQ(TFileEntry::CompareByOrder(&a, &a), 0);
    EXPECT_EQ(TFileEntry::CompareByOrder(nullptr, &a), 0);
    EXPECT_EQ(TFileEntry::CompareByOrder(&a, nullptr), 0);
}

TEST_F(FileEntryTest, ReducedDecodesGiveTheSizesOfTheFullPicture)
{
    // A JPEG that the limit shrinks may be decoded at a reduced scale; the result must
    // be what the full picture gives, also for odd sizes and quarter turns.
    const struct
    {
        QSize stored;
        int rotate;
        const char *spec;
        QSize expected;
    } cases[] = {
        {{3000, 2000}, 0, "640x480", {640, 427}},
        {{3000, 2000}, 90, "640x480", {320, 480}},
        {{4001, 3001}, 0, "1024x768", {1024, 768}},
        {{4001, 3001}, 270, "1024x768", {576, 768}},
        {{1500, 1000}, 0, "1024x768", {1024, 683}},
        {{3000, 2000}, 30, "640x480", {640, 575}},
    };
    // Traced: 3000 by 2000 at 90 stands as 2000 by 3000, taller, so height 480 and width 320; 4001
    // by 3001 at 270 becomes 3001 by 4001, height 768 and width 3001 x 768 / 4001 = 576.05, so
    // 576; at 30 degrees the 3598 by 3232 bounding box fitted to width 640 is 575 high.
    for (const auto &c : cases) {
        TFileEntry entry;
        entry.Path = write(QStringLiteral("r.jpg"),
                           imaging::encodeJpeg(flat(c.stored.width(), c.stored.height())));
        entry.Rotate = c.rotate;
        QImage picture;
        entry.Load(picture, false, QString::fromLatin1(c.spec));
        EXPECT_EQ(picture.size(), c.expected) << c.spec << " rotate " << c.rotate;
        EXPECT_EQ(entry.Width, c.stored.width());
        // Width still reports the stored size, and the centre colour shows a reduced decode kept
        // the picture content.
        EXPECT_TRUE(near(picture.pixelColor(picture.width() / 2, picture.height() / 2),
                         QColor(40, 90, 200)));

        // The same through the plain path: decode full, then transform.
        QImage full = imaging::decodeImageFile(entry.Path).image;
        // Decoding in full and transforming afterwards must give the same size, so both paths
        // agree.
        entry.ApplyTransforms(full, false, QString::fromLatin1(c.spec));
        EXPECT_EQ(full.size(), c.expected) << c.spec << " rotate " << c.rotate;
    }
}

TEST_F(FileEntryTest, UnchangedJpegsAreRecognised)
{
    const QString jpeg = write(QStringLiteral("u.jpg"), imaging::encodeJpeg(flat(640, 480)));
    const QString png = write(QStringLiteral("u.png"), imaging::encodePng(flat(640, 480)));
    // A 640 by 480 JPEG counts as unchanged while no turn or mirror is set and the limit does not
    // shrink it: 800x600 and 640x480 leave it alone, 320x240 would halve it, and the PNG does not
    // count.
    const struct
    {
        QString path;
        int rotate;
        bool flip, reverse;
        const char *spec;
        bool unchanged;
    } cases[] = {
        {jpeg, 0, false, false, "", true},
        {jpeg, 0, false, false, "-1x-1", true},
        {jpeg, 0, false, false, "800x600", true},
        {jpeg, 0, false, false, "640x480", true},
        {jpeg, 0, false, false, "320x240", false}, // the limit shrinks it
        {jpeg, 90, false, false, "", false},
        {jpeg, 0, true, false, "", false},
        {jpeg, 0, false, true, "", false},
        {png, 0, false, false, "", false},
    };
    for (const auto &c : cases) {
        TFileEntry entry;
        entry.Path = c.path;
        entry.Rotate = c.rotate;
        entry.Flip = c.flip;
        entry.Reverse = c.reverse;
        EXPECT_EQ(entry.IsUnchangedJpeg(QString::fromLatin1(c.spec)), c.unchanged)
            << c.path.toStdString() << " " << c.spec << " rotate " << c.rotate;
    }
    TFileEntry memory = memoryEntry(flat(10, 10));
    EXPECT_FALSE(memory.IsUnchangedJpeg(QString()));
}
