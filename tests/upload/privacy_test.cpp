// What leaves the machine with a picture: by default no camera, GPS, XMP or comment
// data, whichever way the picture is prepared (sent as it is or re-encoded); with
// the option "keep_metadata" a picture sent as it is keeps them. Checked on the copy
// the local image host stored, fetched back over HTTP.

#include "fndeleter.h"
#include "imagecodecs.h"
#include "testenv.h"
#include "uploader.h"
#include "uploadtestsupport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// Stands for the GPS position and other private data in the fixtures.
const QByteArray kSecret = "GPS 51.5007N 0.1246W";

QByteArray be16(int v)
{
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

QByteArray be32(quint32 v)
{
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

QByteArray jpegSegment(uchar marker, const QByteArray &payload)
{
    return QByteArray(1, char(0xFF)) + char(marker) + be16(int(payload.size()) + 2) + payload;
}

// An Exif block as cameras write it: IFD0 with a pointer to a GPS directory that
// holds the latitude reference and the secret as its map datum.
QByteArray exifWithGps()
{
    QByteArray t = "MM" + be16(42) + be32(8);
    t += be16(1) + be16(0x8825) + be16(4) + be32(1) + be32(26) + be32(0); // IFD0 -> GPS at 26
    t += be16(2);
    t += be16(0x0001) + be16(2) + be32(2) + QByteArray("N\0\0\0", 4);
    t += be16(0x0012) + be16(2) + be32(quint32(kSecret.size() + 1)) + be32(56);
    t += be32(0);
    t += kSecret + '\0';
    return QByteArray("Exif\0\0", 6) + t;
}

// A JPEG of the picture with Exif (GPS), XMP and a comment after its start marker.
QByteArray withMetadata(const QByteArray &jpeg)
{
    return jpeg.left(2) + jpegSegment(0xE1, exifWithGps()) +
           jpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>" +
                                 kSecret + "</x:xmpmeta>") +
           jpegSegment(0xFE, "Taken at " + kSecret) + jpeg.mid(2);
}

// The compressed picture data: from the first SOS marker to the end.
QByteArray scanData(const QByteArray &jpeg)
{
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos + 1]) != 0xDA)
        pos += 2 + ((uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]));
    return jpeg.mid(pos);
}

// A PNG written by Qt, which stores the picture's text keys as text chunks.
QByteArray qtPng(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// The bytes at an address of the image host, fetched with libcurl directly.
QByteArray fetch(const QString &url)
{
    std::unique_ptr<CURL, FnDeleter<curl_easy_cleanup>> easy(curl_easy_init());
    QByteArray body;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(easy.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
    EXPECT_EQ(curl_easy_perform(easy.get()), CURLE_OK) << address.constData();
    return body;
}

const QString kCatboxScript = QStringLiteral(
    "<Post><URL>@HOST@/catbox/user/api.php</URL><PropFile Name=\"fileToUpload\"/>"
    "<Prop Name=\"reqtype\">fileupload</Prop></Post>"
    "<ParseKeyword param=\"IMAGE_URL\" type=\"RegExpr\"><![CDATA[^\\s*(http://\\S+)\\s*$]]>"
    "</ParseKeyword>");

class PrivacyTest : public HostTest
{
protected:
    // A picture in a folder whose name is private too.
    QString writeFileIn(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir() + QStringLiteral("/Alice Private/") + name;
        writeFile(path, bytes);
        return path;
    }

    QByteArray plainJpeg(int width, int height) const
    {
        return readFile(writePicture(QStringLiteral("plain.jpg"), width, height));
    }

    // Uploads the file to the catbox emulation; the host's stored copy, or nothing
    // when the run failed (its message in `error`).
    QByteArray upload(const QString &path, QString *error = nullptr)
    {
        TFileEntry entry;
        entry.Path = path;
        entry.ServiceUrl = QStringLiteral("test");
        auto *worker = new TUploader(writeServices(kCatboxScript), 0);
        WorkerRecorder recorder(worker);
        worker->SetFileEntry(&entry);
        worker->start();
        EXPECT_TRUE(recorder.waitForEnd());
        recorder.expectOneEnding();
        if (!recorder.succeeded()) {
            if (error)
                *error = recorder.errors().join(QLatin1Char('\n'));
            return {};
        }
        const QList<RecordedRequest> log = host().requests();
        EXPECT_EQ(log.size(), 1);
        if (log.size() == 1 && !log[0].parts.isEmpty()) {
            // Only the file's own name leaves the machine, not its folders.
            EXPECT_FALSE(log[0].parts[0].fileName.contains(QLatin1Char('/')));
            EXPECT_TRUE(QFileInfo(path).fileName().startsWith(log[0].parts[0].fileName));
            EXPECT_FALSE(log[0].body.contains("Alice Private"));
        }
        return fetch(recorder.imageUrl);
    }
};

struct KeepCase
{
    const char *option; // "keep_metadata"
    bool keeps;
};

class PrivacyKeepTest : public PrivacyTest, public ::testing::WithParamInterface<KeepCase>
{
};

// A JPEG that needs no resizing goes out as it is: by default without its metadata
// but with its compressed picture data unchanged; with keep_metadata byte for byte.
TEST_P(PrivacyKeepTest, UnchangedJpegLosesItsMetadataUnlessKept)
{
    const OptionScope keep(QStringLiteral("keep_metadata"), QLatin1String(GetParam().option));
    const QByteArray plain = plainJpeg(64, 48);
    const QByteArray original = withMetadata(plain);
    const QByteArray stored = upload(writeFileIn(QStringLiteral("holiday.jpg"), original));
    ASSERT_FALSE(stored.isEmpty());

    if (GetParam().keeps) {
        EXPECT_EQ(stored, original);
        return;
    }
    EXPECT_FALSE(stored.contains(kSecret));
    EXPECT_FALSE(stored.contains("Exif"));
    EXPECT_EQ(stored, plain) << "only the metadata segments may go";
    EXPECT_EQ(scanData(stored), scanData(original)) << "the picture must not be re-encoded";
}

INSTANTIATE_TEST_SUITE_P(Options, PrivacyKeepTest,
                         ::testing::Values(KeepCase{"", false}, KeepCase{"0", false},
                                           KeepCase{"no", false}, KeepCase{"1", true},
                                           KeepCase{"true", true}, KeepCase{"True", true}),
                         [](const auto &info) {
                             return std::string(*info.param.option ? info.param.option : "unset");
                         });

// Pictures that are decoded and encoded again (resized, or in another format) carry
// no metadata, whatever the option says: the encoders write none. A ".jpeg" file
// that needs no change goes out as it is, and loses its metadata like a ".jpg".
struct ReencodedCase
{
    const char *label;
    const char *name;
    const char *defaultSize;
    const char *keep;
};

class PrivacyReencodedTest : public PrivacyTest, public ::testing::WithParamInterface<ReencodedCase>
{
};

TEST_P(PrivacyReencodedTest, CarriesNoMetadata)
{
    const ReencodedCase &c = GetParam();
    const OptionScope size(QStringLiteral("default_size"), QLatin1String(c.defaultSize));
    const OptionScope keep(QStringLiteral("keep_metadata"), QLatin1String(c.keep));
    QByteArray original;
    if (QString::fromLatin1(c.name).endsWith(QLatin1String(".png"))) {
        QImage picture(64, 48, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        picture.setText(QStringLiteral("Comment"), QString::fromLatin1(kSecret));
        picture.setText(QStringLiteral("Location"), QString::fromLatin1(kSecret));
        original = qtPng(picture);
        ASSERT_TRUE(original.contains(kSecret));
    } else {
        original = withMetadata(plainJpeg(640, 480));
    }
    const QByteArray stored = upload(writeFileIn(QLatin1String(c.name), original));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(kSecret));
    EXPECT_FALSE(stored.contains("Exif"));
    EXPECT_FALSE(imaging::decodeImageData(stored, QStringLiteral("stored")).image.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PrivacyReencodedTest,
    ::testing::Values(ReencodedCase{"resized_jpeg", "holiday.jpg", "320x240", ""},
                      ReencodedCase{"resized_jpeg_kept", "holiday.jpg", "320x240", "1"},
                      ReencodedCase{"png_with_text", "shot.png", "", ""},
                      ReencodedCase{"png_with_text_kept", "shot.png", "", "1"},
                      ReencodedCase{"unchanged_dot_jpeg", "holiday.jpeg", "", ""}),
    [](const auto &info) { return std::string(info.param.label); });

// A JPEG whose metadata cannot be removed safely is not sent at all.
TEST_F(PrivacyTest, DamagedJpegIsNotSent)
{
    QByteArray damaged = withMetadata(plainJpeg(64, 48));
    damaged.chop(2); // no end-of-image marker: the picture data runs to the end
    const QString path = writeFileIn(QStringLiteral("holiday.jpg"), damaged);
    QString error;
    EXPECT_TRUE(upload(path, &error).isEmpty());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("metadata cannot be removed"))) << error.toStdString();
    EXPECT_TRUE(host().requests().isEmpty());
}

} // namespace
