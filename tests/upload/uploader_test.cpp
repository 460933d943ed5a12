/*
 * Tests for TUploader, a worker that runs an upload script from a services XML file against a
 * local test host and reports what happens as signals. The fixture's run() creates a worker,
 * attaches a WorkerRecorder, hands over the file entry, lets a test adjust the worker, then starts
 * it and waits for its single ending. Each test then checks three things: the recorded events
 * (statuses, progress, errors, Done), the request log that host() keeps, and the error.txt file
 * the worker may write. Stored service settings and options are shared state between tests. Tests
 * that write them reset them through ResetSettings, a fixture TearDown or an OptionScope.
 * Parameterised suites cover sent file formats, size limits, transfer failures and the blanking of
 * secret settings in messages.
 */
#include "error.h"
#include "httpclient.h"
#include "imagecodecs.h"
#include "multipartbody.h"
#include "testenv.h"
#include "uploader.h"
#include "uploadservices.h"
#include "uploadtestsupport.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// The exact error text a run reports after Abort. Both abort tests compare the recorder's errors
// with it.
const QString kAborted = QStringLiteral("Aborted by user.");

// Builds an entry for one picture path and service name. The default service "test" is the name
// the other tests pass to writeServices when they name one explicitly.
TFileEntry entryFor(const QString &path, const QString &service = QStringLiteral("test"))
{
    TFileEntry entry;
    entry.Path = path;
    entry.ServiceUrl = service;
    entry.Title = QStringLiteral("A title");
    return entry;
}

// Fixture on HostTest, which supplies host(), dir(), writeServices and the other helpers the tests
// call.
class UploaderTest : public HostTest
{
protected:
    // Runs one worker over the entry until it has deleted itself. `prepare` sees the
    // worker after it was wired and before it starts.
    std::unique_ptr<WorkerRecorder> run(const QString &services, TFileEntry *entry,
                                        const std::function<void(TUploader *)> &prepare = {},
                                        int startDelayMs = 0)
    {
        // The worker is created with new and never deleted here, because it deletes itself when it
        // ends. The recorder wraps it before anything is set or started, so no signal is missed.
        auto *worker = new TUploader(services, startDelayMs);
        auto recorder = std::make_unique<WorkerRecorder>(worker);
        // The entry is a caller's stack object. It must outlive the run, which it does because
        // run() waits for the end before returning.
        worker->SetFileEntry(entry);
        if (prepare)
            prepare(worker);
        worker->start();
        // EXPECT rather than ASSERT, so the recorder is still returned after a timeout and the
        // calling test can report what it did record.
        EXPECT_TRUE(recorder->waitForEnd()) << "the worker did not end";
        recorder->expectOneEnding();
        return recorder;
    }
};

} // namespace

// --- running a script ---------------------------------------------------------

TEST_F(UploaderTest, StatusOnlyScriptReportsEachStatusThenDone)
{
    // Element names match in any letter case, and an XML comment is skipped. In the third command
    // the lowercase attribute "status" is not taken as Status, so the element text becomes the
    // status.
    const QString services = writeServices(
        QStringLiteral("<SetStatus Status=\"Connecting\"/><!-- a comment -->"
                       "<SETSTATUS>Sending</SETSTATUS>"
                       "<setstatus status=\"not the attribute\">Plain text</setstatus>"));
    // The picture does not exist. That is harmless here because the script has no PropFile, so the
    // file is never read (compare MissingPictureFailsWithoutSending).
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    const auto r = run(services, &entry);

    // Four events: the three statuses, then Done. No Post is in the script, so the host sees no
    // request and no image URL is found.
    ASSERT_EQ(r->events.size(), 4);
    EXPECT_EQ(r->statuses(), QStringList({QStringLiteral("Connecting"), QStringLiteral("Sending"),
                                          QStringLiteral("Plain text")}));
    EXPECT_EQ(r->events.last().kind, WorkerEvent::Done);
    EXPECT_TRUE(r->imageUrl.isEmpty());
    EXPECT_TRUE(host().requests().isEmpty());
}

TEST_F(UploaderTest, DefaultStartWaitsAboutOneSecond)
{
    const QString services = writeServices(
        QStringLiteral("<SetStatus Status=\"go\"/><Post><URL>@HOST@/echo</URL></Post>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    auto *worker = new TUploader(services);
    WorkerRecorder recorder(worker);
    worker->SetFileEntry(&entry);
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    worker->start();
    ASSERT_TRUE(recorder.waitForEnd());
    recorder.expectOneEnding();

    ASSERT_EQ(recorder.events.size(), 2);
    EXPECT_GE(recorder.events.first().atMs, 1000);
    EXPECT_LT(recorder.events.first().atMs, 2500);
    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    // The host logs time in seconds since the epoch, so it is scaled to milliseconds before
    // subtracting. For example, a request logged 1.2 s after startedAt gives 1200, which is inside
    // [950, 2500). The 950 floor leaves slack for two separate clocks.
    const qint64 requestAfter = qint64(log[0].time * 1000) - startedAt;
    EXPECT_GE(requestAfter, 950);
    EXPECT_LT(requestAfter, 2500);
}

TEST_F(UploaderTest, FormRequestsCarryTheScriptsFieldsAndOneAgent)
{
    // Four behaviours are checked here. A Post without Prop goes out as GET. SetReferer applies to
    // later requests only. Each field in a form body is written as "&name=value" with the value
    // unencoded. A Prop's value attribute names a setting whose value is sent. The /echo answer
    // lists fields as "field name=value", which the pattern reads back.
    const QString services = writeServices(QStringLiteral(
        "<Post><URL>@HOST@/echo?step=1</URL></Post>"
        "<SetReferer>@HOST@/upload form.html</SetReferer>"
        "<Post><URL>@HOST@/echo?step=2&amp;q=a b*c</URL>"
        "<Prop Name=\"a\">1</Prop><Prop Name=\"b\">x y&amp;z</Prop></Post>"
        // No URL: the request goes to the previous request's URL.
        "<Post><Prop Name=\"again\" value=\"user\"/></Post>"
        "<ParseKeyword param=\"IMAGE_URL\" type=\"RegExpr\"><![CDATA[field again=(\\w+)]]>"
        "</ParseKeyword>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    QString agent;
    // The prepare step runs before start, so the override is in place for the third request. The
    // agent text is read once here and must then appear on every request.
    const auto r = run(services, &entry, [&agent](TUploader *worker) {
        worker->SetSettingOverrides({{QStringLiteral("user"), QStringLiteral("bob")}});
        agent = worker->AgentText();
    });
    ASSERT_TRUE(r->succeeded()) << r->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r->imageUrl, QLatin1String("bob"));

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 3);
    // The first Post has no fields, so it is sent as a GET without a body, Content-Type or Referer
    // (the Referer is set only after it).
    EXPECT_EQ(log[0].method, QLatin1String("GET"));
    EXPECT_EQ(log[0].target, QLatin1String("/echo?step=1"));
    EXPECT_EQ(log[0].headerCount("Referer"), 0);
    EXPECT_EQ(log[0].headerCount("Content-Type"), 0);

    // The Referer is the SetReferer text after @HOST@ substitution, with its space left unescaped.
    // The URL's path and query, by contrast, are percent-encoded on the wire.
    const QByteArray referer = host().url(QStringLiteral("/upload form.html")).toUtf8();
    EXPECT_EQ(log[1].method, QLatin1String("POST"));
    // In the URL a space becomes %20 and "*" becomes %2A, while "?", "&" and "=" stay as query
    // syntax. The body keeps "x y&z" raw, so a value's "&" is not escaped in a form body.
    EXPECT_EQ(log[1].target, QLatin1String("/echo?step=2&q=a%20b%2Ac"));
    EXPECT_EQ(log[1].body, QByteArray("&a=1&b=x y&z"));
    EXPECT_EQ(log[1].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(log[1].header("Referer"), referer);

    // The third Post has no URL, so it repeats the second request's full target including its
    // query. The Referer set earlier still applies.
    EXPECT_EQ(log[2].target, log[1].target);
    EXPECT_EQ(log[2].body, QByteArray("&again=bob"));
    EXPECT_EQ(log[2].header("Referer"), referer);

    ASSERT_TRUE(HttpClient::AgentTexts().contains(agent));
    for (const RecordedRequest &request : log) {
        EXPECT_EQ(request.header("User-Agent"), agent.toUtf8());
        EXPECT_EQ(request.header("Accept"),
                  QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
        EXPECT_EQ(request.header("Host"), host().baseUrl().mid(7).toUtf8());
        EXPECT_EQ(request.headerCount("Expect"), 0);
    }
}

TEST_F(UploaderTest, MultipartBodyHasFileFieldsFirstAndTheExactLayout)
{
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/echo</URL><Prop Name=\"a\">1</Prop>"
                       "<PropFile Name=\"file\"/><Prop Name=\"b\">two words</Prop></Post>"));
    TFileEntry entry = entryFor(writePicture(QStringLiteral("photo.jpg"), 64, 48));
    // The two clock readings bracket the run, so the moment written into the boundary falls
    // between them.
    const QDateTime before = QDateTime::currentDateTime();
    const auto r = run(services, &entry);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(r->succeeded()) << r->errors().join(QLatin1Char('\n')).toStdString();

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    const RecordedRequest &request = log[0];
    ASSERT_TRUE(request.formError.isEmpty()) << request.formError.toStdString();
    EXPECT_EQ(request.method, QLatin1String("POST"));
    EXPECT_EQ(request.headerCount("Expect"), 0);

    // The boundary: a fixed frame around the Base64 of the moment the body was built.
    const QByteArray contentType = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(contentType.startsWith(prefix)) << contentType.constData();
    const QByteArray boundary = contentType.mid(prefix.size());
    // The boundary is a fixed frame around URL-safe Base64 without padding. It decodes to the
    // system locale's short date, a space and the long time format of the moment the body was
    // built.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^---ATTACH-BOUNDARY-0-([A-Za-z0-9_-]+)---$"))
            .match(QString::fromLatin1(boundary));
    ASSERT_TRUE(m.hasMatch()) << boundary.constData();
    const QString stamp = QString::fromUtf8(QByteArray::fromBase64(
        m.captured(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QStringList moments;
    // Every whole second from one second before the run to one second after it is listed, so the
    // stamp matches even if the run crosses a second boundary.
    for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1)) {
        moments.append(QLocale::system().toString(t.date(), QLocale::ShortFormat) +
                       QLatin1Char(' ') +
                       QLocale::system().toString(t.time(), QLocale::LongFormat));
    }
    EXPECT_TRUE(moments.contains(stamp)) << stamp.toStdString();

    const QByteArray data = filePartData(request);
    // Each part is "--boundary" CRLF, its headers, a blank line, the data and CRLF. The body ends
    // with "--boundary--" CRLF. Only the file part carries a filename and a Content-Type.
    const QByteArray expected =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n" +
        data + "\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo words\r\n--" + boundary +
        "--\r\n";
    EXPECT_EQ(request.body, expected);
    // Content-Length must equal the exact body size, since the host reads that many bytes.
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
    // A JPEG source is sent as JPEG at its own size, so no re-encoding into the default format
    // changed it.
    const imaging::DecodedImage sent = imaging::decodeImageData(data, QStringLiteral("sent"));
    EXPECT_EQ(sent.fileType, imaging::ftJPEG);
    EXPECT_EQ(sent.image.size(), QSize(64, 48));

    // Progress: the body's size as total, 4096 bytes a step, ending at the total.
    const QList<WorkerEvent> progress = r->progress();
    const qint64 total = request.body.size();
    // One progress event per started 4096-byte block. For example, a 10000-byte body gives three
    // events reporting 4096, 8192 and 10000 of 10000.
    ASSERT_EQ(progress.size(), (total + 4095) / 4096);
    for (qsizetype i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].total, total);
        EXPECT_EQ(progress[i].done, std::min<qint64>(total, (i + 1) * 4096));
    }
}

TEST(MultipartBoundary, DiffersFromSecondToSecondAndIsAToken)
{
    // Many moments, so that the Base64 text meets the characters a plain Base64
    // alphabet would write as "+", "/" or "=", none of which may stand in a token.
    const QDateTime start(QDate(2024, 2, 29), QTime(23, 59, 58));
    const QRegularExpression shape(QStringLiteral("^---ATTACH-BOUNDARY-0-[A-Za-z0-9_-]+---$"));
    QByteArray previous;
    // Consecutive moments are 997 seconds apart. Each pair of neighbours must give different
    // boundaries, and every boundary must keep to letters, digits, "_" and "-".
    for (int i = 0; i < 500; ++i) {
        const QByteArray boundary = MultipartBody::boundaryFor(start.addSecs(i * 997));
        EXPECT_NE(boundary, previous);
        EXPECT_TRUE(shape.match(QString::fromLatin1(boundary)).hasMatch()) << boundary.constData();
        previous = boundary;
    }
    EXPECT_EQ(MultipartBody::contentType(previous), "multipart/form-data; boundary=" + previous);
}

// --- the picture that is sent ----------------------------------------------------

struct FileFieldCase
{
    QString source;        // file name of the stored picture
    QString defaultFormat; // the "default_format" option
    // File name written in the part's Content-Disposition.
    QString sentName;
    // Content-Type written on the file part.
    QString mediaType;
    int fileType; // of the data sent
    friend void PrintTo(const FileFieldCase &c, std::ostream *os)
    {
        *os << c.source.toStdString() << " with default format \"" << c.defaultFormat.toStdString()
            << '"';
    }
};

// Runs the fixture once per FileFieldCase listed in the Formats instantiation.
class UploaderFileFieldTest : public UploaderTest,
                              public ::testing::WithParamInterface<FileFieldCase>
{
};

TEST_P(UploaderFileFieldTest, SendsThePictureInItsOwnOrTheDefaultFormat)
{
    const FileFieldCase &c = GetParam();
    // Sets default_format to this case's value for the run.
    const OptionScope format(QStringLiteral("default_format"), c.defaultFormat);
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/echo</URL><PropFile Name=\"image\"/></Post>"));
    TFileEntry entry = entryFor(writePicture(c.source, 120, 90));
    const auto r = run(services, &entry);
    ASSERT_TRUE(r->succeeded()) << r->errors().join(QLatin1Char('\n')).toStdString();

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    ASSERT_EQ(log[0].parts.size(), 1);
    // Only the file's own name leaves the machine, not the folders above it.
    EXPECT_EQ(log[0].parts[0].fileName, c.sentName);
    EXPECT_EQ(log[0].parts[0].contentType, c.mediaType);
    const imaging::DecodedImage sent =
        imaging::decodeImageData(filePartData(log[0]), QStringLiteral("sent"));
    EXPECT_EQ(sent.fileType, c.fileType);
    EXPECT_EQ(sent.image.size(), QSize(120, 90));
}

// JPEG and PNG pictures are sent as they are, whatever the default. BMP and TIFF are re-encoded
// into the default format, and their last extension is replaced by the format name as written, so
// "my.scan.tif" becomes "my.scan.PNG".
INSTANTIATE_TEST_SUITE_P(
    Formats, UploaderFileFieldTest,
    ::testing::Values(
        FileFieldCase{QStringLiteral("photo.jpg"), QStringLiteral("PNG"),
                      QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), imaging::ftJPEG},
        FileFieldCase{QStringLiteral("shot.png"), QStringLiteral("JPG"), QStringLiteral("shot.png"),
                      QStringLiteral("image/png"), imaging::ftPNG},
        FileFieldCase{QStringLiteral("scan.bmp"), QStringLiteral("JPG"), QStringLiteral("scan.JPG"),
                      QStringLiteral("image/jpeg"), imaging::ftJPEG},
        FileFieldCase{QStringLiteral("scan.bmp"), QStringLiteral("GIF"), QStringLiteral("scan.GIF"),
                      QStringLiteral("image/gif"), imaging::ftGIF},
        FileFieldCase{QStringLiteral("my.scan.tif"), QStringLiteral("PNG"),
                      QStringLiteral("my.scan.PNG"), QStringLiteral("image/png"), imaging::ftPNG},
        // No default format: JPEG data under a name without extension.
        FileFieldCase{QStringLiteral("scan.bmp"), QString(), QStringLiteral("scan"),
                      QStringLiteral("application/octet-stream"), imaging::ftJPEG}));

struct SizeCase
{
    QString defaultSize;
    QSize sent;
    friend void PrintTo(const SizeCase &c, std::ostream *os)
    {
        *os << '"' << c.defaultSize.toStdString() << '"';
    }
};

class UploaderSizeTest : public UploaderTest, public ::testing::WithParamInterface<SizeCase>
{
};

// A 400x300 PNG is sent under each default_size value, and the decoded result must have the
// expected dimensions.
TEST_P(UploaderSizeTest, DefaultSizeLimitsTheSentPicture)
{
    const OptionScope size(QStringLiteral("default_size"), GetParam().defaultSize);
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/echo</URL><PropFile Name=\"image\"/></Post>"));
    TFileEntry entry = entryFor(writePicture(QStringLiteral("big.png"), 400, 300));
    const auto r = run(services, &entry);
    ASSERT_TRUE(r->succeeded()) << r->errors().join(QLatin1Char('\n')).toStdString();

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    const imaging::DecodedImage sent =
        imaging::decodeImageData(filePartData(log[0]), QStringLiteral("sent"));
    EXPECT_EQ(sent.image.size(), GetParam().sent);
}

// The picture shrinks to fit the limit and keeps its shape. For "100x200" the scale is
// min(100/400, 200/300) = 0.25, giving 100x75. "200x150" is exactly half, and an empty value means
// no limit.
INSTANTIATE_TEST_SUITE_P(Sizes, UploaderSizeTest,
                         ::testing::Values(SizeCase{QString(), QSize(400, 300)},
                                           SizeCase{QStringLiteral("200x150"), QSize(200, 150)},
                                           SizeCase{QStringLiteral("100x200"), QSize(100, 75)},
                                           // Below 100x75 a limit is never applied.
                                           SizeCase{QStringLiteral("50x50"), QSize(400, 300)}));

// The picture is read before anything is sent. A missing file ends the run with one error naming
// it, and the host sees no request.
TEST_F(UploaderTest, MissingPictureFailsWithoutSending)
{
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/echo</URL><PropFile Name=\"image\"/></Post>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/gone.jpg"));
    const auto r = run(services, &entry);
    ASSERT_EQ(r->errors().size(), 1);
    EXPECT_TRUE(r->errors().first().contains(QLatin1String("gone.jpg")))
        << r->errors().first().toStdString();
    EXPECT_TRUE(host().requests().isEmpty());
}

// --- failures ---------------------------------------------------------------------

struct FailureCase
{
    QString pathAndQuery; // "@CLOSED@": a port that nothing listens on
    QString message;
    // Compared with the file's bytes when not empty.
    QByteArray errorFile; // the expected "error.txt"; empty: there is none
    friend void PrintTo(const FailureCase &c, std::ostream *os)
    {
        *os << c.pathAndQuery.toStdString();
    }
};

// Runs EndsTheRunWithItsMessage once per FailureCase in the Transfers list.
class UploaderFailureTest : public UploaderTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(UploaderFailureTest, EndsTheRunWithItsMessage)
{
    const FailureCase &c = GetParam();
    // "@CLOSED@" stands for a local port from closedPort, so the connection is refused. Every
    // other case is a path on the test host.
    const QString url =
        c.pathAndQuery == QLatin1String("@CLOSED@")
            ? QStringLiteral("http://127.0.0.1:%1/echo").arg(ImageHostProcess::closedPort())
            : QStringLiteral("@HOST@") + c.pathAndQuery;
    // The error pattern matches a status page: its text follows the status.
    const QString services = writeServices(
        QStringLiteral("<ErrorParse><![CDATA[<h1>(.*?)</h1>]]></ErrorParse>"
                       "<Post><URL>%1</URL></Post>"
                       "<ParseKeyword param=\"IMAGE_URL\"><![CDATA[x]]></ParseKeyword>"
                       "<SetStatus Status=\"went on\"/>"
                       "<Post><URL>@HOST@/echo?after=1</URL></Post>")
            .arg(url.toHtmlEscaped()));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    const auto r = run(services, &entry);

    EXPECT_EQ(r->errors(), QStringList{c.message});
    EXPECT_TRUE(r->statuses().isEmpty());
    for (const RecordedRequest &request : host().requests())
        EXPECT_NE(request.query, QByteArray("after=1")) << "a command after the failure ran";
    // error.txt is looked up by relative path, so the worker writes it into the current directory.
    // Only HTTP status failures leave one, holding the host's page unchanged.
    if (c.errorFile.isEmpty()) {
        EXPECT_FALSE(QFile::exists(QStringLiteral("error.txt")));
    } else {
        EXPECT_EQ(readFile(QStringLiteral("error.txt")), c.errorFile);
    }
}

const QString kUnreachable = QStringLiteral(
    "Host is unreachable. Please check your Internet connection and retry your HTTP request "
    "again later.");

// 404 and 500 add a fixed phrase before the ErrorParse capture, while 403 and 502 give only the
// code and the capture. A redirect to 502 fails on the final page. Both /huge?mb=33 and the
// unbounded /endless pass the 32 MiB limit. /hangup fails with the same text as a closed port.
INSTANTIATE_TEST_SUITE_P(
    Transfers, UploaderFailureTest,
    ::testing::Values(
        FailureCase{QStringLiteral("/status/404"),
                    QStringLiteral("HTTP Error #404: Document not found: Error 404"),
                    "<html><body><h1>Error 404</h1><p>page body for 404</p></body></html>"},
        FailureCase{QStringLiteral("/status/500"),
                    QStringLiteral("HTTP Error #500: CGI script failed: Error 500"),
                    "<html><body><h1>Error 500</h1><p>page body for 500</p></body></html>"},
        FailureCase{QStringLiteral("/status/403"), QStringLiteral("HTTP Error #403: Error 403"),
                    "<html><body><h1>Error 403</h1><p>page body for 403</p></body></html>"},
        FailureCase{QStringLiteral("/redirect?to=/status/502"), QStringLiteral("HTTP Error #502: Error 502"),
                    "<html><body><h1>Error 502</h1><p>page body for 502</p></body></html>"},
        FailureCase{QStringLiteral("/break"),
                    QStringLiteral("Connection lost. Please check your Internet connection and "
                                   "retry your HTTP request again later."),
                    {}},
        FailureCase{QStringLiteral("/hangup"), kUnreachable, {}},
        FailureCase{QStringLiteral("@CLOSED@"), kUnreachable, {}},
        FailureCase{QStringLiteral("/huge?mb=33"),
                    QStringLiteral("The host answered with more than 32 MiB; the upload was "
                                   "stopped."),
                    {}},
        FailureCase{QStringLiteral("/endless"),
                    QStringLiteral("The host answered with more than 32 MiB; the upload was "
                                   "stopped."),
                    {}},
        FailureCase{QStringLiteral("/empty"),
                    QStringLiteral("Upload failed. Perhaps Image Hosting is very busy, please "
                                   "wait 5 min and try again."),
                    {}}));

// The redirect is followed, and the IMAGE_URL pattern is applied to the final page's body, not to
// the 302 answer.
TEST_F(UploaderTest, RedirectEndsOnTheFinalPage)
{
    const QString services = writeServices(QStringLiteral(
        "<Post><URL>@HOST@/redirect?to=/page?body=IMG:http://img.example/x.png</URL></Post>"
        "<ParseKeyword param=\"IMAGE_URL\" type=\"RegExpr\"><![CDATA[IMG:(\\S+)]]>"
        "</ParseKeyword>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    const auto r = run(services, &entry);
    ASSERT_TRUE(r->succeeded()) << r->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r->imageUrl, QLatin1String("http://img.example/x.png"));

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].path, QLatin1String("/redirect"));
    EXPECT_EQ(log[0].status, 302);
    EXPECT_EQ(log[1].path, QLatin1String("/page"));
}

TEST_F(UploaderTest, LoginOfOneWorkerHoldsForAnother)
{
    // The "private" page returns 403 until the host has seen a login. The login service is a
    // second service in the same file.
    const QString services = writeServices(
        QStringLiteral(
            "<Post><URL>@HOST@/private</URL></Post>"
            "<ParseKeyword param=\"IMAGE_URL\" type=\"RegExpr\"><![CDATA[(secret \\w+)]]>"
            "</ParseKeyword>"),
        QStringLiteral("private"),
        QStringLiteral("<service DisplayName=\"Login\" URL=\"login\"><Uploader>"
                       "<Post><URL>@HOST@/login?user=ann&amp;pass=pw</URL></Post>"
                       "<ParseKeyword param=\"IMAGE_URL\"><![CDATA[welcome ann]]></ParseKeyword>"
                       "</Uploader></service>"));
    TFileEntry privateEntry =
        entryFor(dir() + QStringLiteral("/none.jpg"), QStringLiteral("private"));
    TFileEntry loginEntry = entryFor(dir() + QStringLiteral("/none.jpg"), QStringLiteral("login"));

    // The three runs must go in this order. The first proves the page is closed, and the third
    // shows that state kept from the login worker opens it for a new worker. Without ErrorParse
    // the message is only the status code.
    EXPECT_EQ(run(services, &privateEntry)->errors(),
              QStringList{QStringLiteral("HTTP Error #403")});
    EXPECT_TRUE(run(services, &loginEntry)->succeeded());
    const auto r = run(services, &privateEntry);
    ASSERT_TRUE(r->succeeded()) << r->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r->imageUrl, QLatin1String("secret ok"));
}

struct NoScriptCase
{
    QString service;
    friend void PrintTo(const NoScriptCase &c, std::ostream *os) { *os << c.service.toStdString(); }
};

class UploaderNoScriptTest : public UploaderTest, public ::testing::WithParamInterface<NoScriptCase>
{
};

// A service that has only Settings, and a name with no service at all, both fail with one error
// quoting the service name. The "test" script's SetStatus never runs for them.
TEST_P(UploaderNoScriptTest, FailsNamingTheService)
{
    const QString services = writeServices(
        QStringLiteral("<SetStatus Status=\"x\"/>"), QStringLiteral("test"),
        QStringLiteral("<service DisplayName=\"Bare\" URL=\"bare-host\"><Settings/></service>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"), GetParam().service);
    const auto r = run(services, &entry);
    ASSERT_EQ(r->errors().size(), 1);
    EXPECT_TRUE(
        r->errors().first().contains(QLatin1Char('"') + GetParam().service + QLatin1Char('"')))
        << r->errors().first().toStdString();
    EXPECT_TRUE(r->statuses().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Services, UploaderNoScriptTest,
                         ::testing::Values(NoScriptCase{QStringLiteral("bare-host")},
                                           NoScriptCase{QStringLiteral("no-such-host")}));

TEST_F(UploaderTest, UnreadableServicesFileFailsTheCreation)
{
    // The constructor reads the services file, so a missing file throws a lumenbox::Error before
    // any worker exists.
    EXPECT_THROW(TUploader(dir() + QStringLiteral("/missing.xml"), 0), lumenbox::Error);
}

// --- secrets ----------------------------------------------------------------------

struct SecretCase
{
    // When true, the key is stored through WriteSetting; otherwise it is given through
    // SetSettingOverrides.
    bool stored; // a stored service setting, else an override for the run
    QString uploader;
    QString message;
    QByteArray errorFile; // empty: there is none
    friend void PrintTo(const SecretCase &c, std::ostream *os)
    {
        *os << (c.stored ? "stored setting, " : "override, ") << c.message.toStdString();
    }
};

class UploaderSecretTest : public UploaderTest, public ::testing::WithParamInterface<SecretCase>
{
protected:
    // Stored settings outlive a worker. They are removed before the base TearDown so a stored key
    // does not reach later tests.
    void TearDown() override
    {
        TUploadServices::ResetSettings(QStringLiteral("test"));
        UploaderTest::TearDown();
    }
};

TEST_P(UploaderSecretTest, ServiceSettingsAreBlankedOutOfErrors)
{
    const SecretCase &c = GetParam();
    const QString key = QStringLiteral("K3y-s3cr3t-0042");
    if (c.stored)
        TUploadServices::WriteSetting(QStringLiteral("test"), QStringLiteral("apikey"), key);
    const QString services = writeServices(c.uploader);
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    // The override is applied in prepare, before start, so %apikey% is replaced on the first
    // request.
    const auto r = run(services, &entry, [&](TUploader *worker) {
        if (!c.stored)
            worker->SetSettingOverrides({{QStringLiteral("apikey"), key}});
    });

    // The key went out, so the host's page held it.
    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    // The key must appear in the request target, which proves the host's page held it. The message
    // and error.txt checks below therefore show blanking rather than absence.
    EXPECT_TRUE(log[0].target.contains(key)) << log[0].target.toStdString();
    EXPECT_EQ(r->errors(), QStringList{c.message});
    if (c.errorFile.isEmpty()) {
        EXPECT_FALSE(QFile::exists(QStringLiteral("error.txt")));
    } else {
        EXPECT_EQ(readFile(QStringLiteral("error.txt")), c.errorFile);
    }
}

// /echo lists the query as "query key=..." and a newline. ErrorParse captures that line as the
// message, because the parse that follows never matches.
const QString kEchoedKeyScript =
    QStringLiteral("<ErrorParse><![CDATA[query (.*?)\n]]></ErrorParse>"
                   "<Post><URL>@HOST@/echo?key=%apikey%</URL></Post>"
                   "<ParseKeyword param=\"IMAGE_URL\" error=\"no address\"><![CDATA[no such text]]>"
                   "</ParseKeyword>");
// A key that is not a number in /status makes the host answer 400 with a page quoting the key.
// Without ErrorParse the message is just the code, and the page goes to error.txt.
const QString kKeyInErrorPageScript =
    QStringLiteral("<Post><URL>@HOST@/status/%apikey%</URL></Post>");
// The key is replaced by eight asterisks whatever its own length; here 15 characters become 8.
const QByteArray kRedactedErrorPage = "status must be a number from 200 to 599, not '********'\n";

INSTANTIATE_TEST_SUITE_P(
    Settings, UploaderSecretTest,
    ::testing::Values(SecretCase{true, kEchoedKeyScript, QStringLiteral("key=********"), {}},
                      SecretCase{false, kEchoedKeyScript, QStringLiteral("key=********"), {}},
                      SecretCase{true, kKeyInErrorPageScript, QStringLiteral("HTTP Error #400"),
                                 kRedactedErrorPage},
                      SecretCase{false, kKeyInErrorPageScript, QStringLiteral("HTTP Error #400"),
                                 kRedactedErrorPage}));

// --- abort -------------------------------------------------------------------------

TEST_F(UploaderTest, AbortInTheMiddleOfATransferEndsAtOnce)
{
    // The trickle keeps the answer open for five seconds, so Abort is certain to arrive while the
    // transfer is still running.
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/trickle?seconds=5</URL><Prop Name=\"a\">1</Prop></Post>"
                       "<SetStatus Status=\"went on\"/>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    auto *worker = new TUploader(services, 0);
    WorkerRecorder recorder(worker);
    // The first progress event means the request body has gone out.
    QSignalSpy progress(worker, &TUploader::OnProgress);
    worker->SetFileEntry(&entry);
    worker->start();
    ASSERT_TRUE(progress.wait(10000)); // the body is out; the answer trickles in
    // The host has read the request (it records it then) and is trickling its answer.
    ASSERT_TRUE(QTest::qWaitFor([] { return host().requests().size() == 1; }, 10000));

    QElapsedTimer clock;
    clock.start();
    worker->Abort();
    // Checked before waiting, so the aborted error is already recorded by the time Abort returns.
    EXPECT_EQ(recorder.errors(), QStringList{kAborted});
    ASSERT_TRUE(recorder.waitForEnd(1000));
    // The run ends within half a second, well before the five-second trickle would finish. No
    // status follows and no second request is made.
    EXPECT_LT(clock.elapsed(), 500);
    recorder.expectOneEnding();
    EXPECT_TRUE(recorder.statuses().isEmpty());
    EXPECT_EQ(host().requests().size(), 1);
}

TEST_F(UploaderTest, AbortDuringTheStartDelaySendsNothing)
{
    const QString services = writeServices(QStringLiteral("<Post><URL>@HOST@/echo</URL></Post>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    // Uses the default delay of about a second, so Abort comes before the first command could run.
    auto *worker = new TUploader(services);
    WorkerRecorder recorder(worker);
    worker->SetFileEntry(&entry);
    worker->start();
    worker->Abort();
    ASSERT_TRUE(recorder.waitForEnd(1000));
    recorder.expectOneEnding();
    EXPECT_EQ(recorder.errors(), QStringList{kAborted});
    EXPECT_TRUE(host().requests().isEmpty());
}

// Only secrets are blanked out: the password fields of the service's settings page and
// settings named as keys, tokens, hashes, passwords or secrets. Ordinary values (a
// lifetime of "3600", a scheme) stay readable in the message.
TEST_F(UploaderTest, OnlySecretSettingsAreBlankedOut)
{
    // login_pw and pin2 are password inputs, written with double quotes, single quotes and
    // unquoted uppercase, while lifetime is a text input. The two override names, token and
    // userhash, are blanked by their names alone.
    const QString page = QStringLiteral(
        "<form><input type=\"password\" name=\"login_pw\" value=\"\">"
        "<input type='text' name='lifetime'><INPUT TYPE=PASSWORD NAME=pin2></form>");
    TUploadServices::WriteSetting(QStringLiteral("test"), QStringLiteral("login_pw"),
                                  QStringLiteral("hunter22"));
    TUploadServices::WriteSetting(QStringLiteral("test"), QStringLiteral("lifetime"),
                                  QStringLiteral("3600"));
    TUploadServices::WriteSetting(QStringLiteral("test"), QStringLiteral("pin2"),
                                  QStringLiteral("9911"));
    const QString services = writeServices(
        QStringLiteral("<ErrorParse><![CDATA[query (.*?)\n]]></ErrorParse>"
                       "<Post><URL>@HOST@/echo?pw=%login_pw%&amp;life=%lifetime%&amp;pin=%pin2%"
                       "&amp;tok=%token%&amp;h=%userhash%&amp;scheme=%scheme%</URL></Post>"
                       "<ParseKeyword param=\"IMAGE_URL\"><![CDATA[no such text]]></ParseKeyword>"),
        QStringLiteral("test"), QString(), page);
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    const auto r = run(services, &entry, [](TUploader *worker) {
        worker->SetSettingOverrides({{QStringLiteral("token"), QStringLiteral("tok-1234")},
                                     {QStringLiteral("userhash"), QStringLiteral("abcdef12")},
                                     {QStringLiteral("scheme"), QStringLiteral("http")}});
    });
    // The settings are reset right after the run, before the checks, so stored values do not reach
    // later tests even if a check fails.
    TUploadServices::ResetSettings(QStringLiteral("test"));
    EXPECT_EQ(r->errors(), QStringList{QStringLiteral(
                               "pw=********&life=3600&pin=********&tok=********&h=********"
                               "&scheme=http")});
}

// A redirect that turns the request into a GET sends it without the body and without
// the body's Content-Type; 307 and 308 repeat the request as it was.
TEST_F(UploaderTest, RedirectsKeepTheContentTypeOnlyWithTheBody)
{
    const QString picture = writePicture(QStringLiteral("photo.jpg"), 16, 16);
    for (const int code : {301, 302, 303, 307, 308}) {
        // Clears the request log so each status code is checked on its own two requests.
        host().reset();
        const QString services = writeServices(
            QStringLiteral("<Post><URL>@HOST@/redirect%1?to=/echo</URL><PropFile Name=\"f\"/>"
                           "<Prop Name=\"a\">1</Prop></Post>")
                .arg(code));
        TFileEntry entry = entryFor(picture);
        const auto r = run(services, &entry);
        ASSERT_TRUE(r->succeeded()) << code;
        const QList<RecordedRequest> log = host().requests();
        ASSERT_EQ(log.size(), 2) << code;
        // 301, 302 and 303 resend as a GET with no body and no Content-Type. 307 and 308 repeat
        // the method, the body and the multipart Content-Type.
        const bool repeats = code == 307 || code == 308;
        EXPECT_EQ(log[1].method, repeats ? QLatin1String("POST") : QLatin1String("GET")) << code;
        EXPECT_EQ(log[1].header("Content-Type"), repeats ? log[0].header("Content-Type") : "")
            << code;
        EXPECT_EQ(log[1].body, repeats ? log[0].body : QByteArray()) << code;
    }
}

// A host that trickles its answer a byte at a time never trips the stall limit; the
// request's own time limit (the option request_timeout) ends it.
TEST_F(UploaderTest, RequestTimeLimitEndsATricklingAnswer)
{
    // A limit of one second against a trickle of thirty seconds. The run must end with the timeout
    // message well under ten seconds.
    const OptionScope limit(QStringLiteral("request_timeout"), QStringLiteral("1"));
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/trickle?seconds=30</URL></Post>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    const auto r = run(services, &entry);
    EXPECT_EQ(r->errors(), QStringList{QStringLiteral(
                               "The host did not complete the request within 1 seconds, so it "
                               "was stopped. Please retry your HTTP request again later.")});
    EXPECT_LT(r->clock.elapsed(), 10000);
}

// The host's answer is checked off the main thread: while a hostile answer keeps the
// patterns busy, the main thread goes on and Abort ends the run at once.
TEST_F(UploaderTest, AbortWhileCheckingAHostileAnswer)
{
    QString checks;
    // Six lazy patterns whose ending never occurs, each run over a 4 MB answer, keep the checking
    // busy long enough for Abort to arrive while it runs.
    for (int i = 0; i < 6; ++i)
        checks += QStringLiteral("<ParseKeyword param=\"X\" type=\"RegExpr\" skipped=\"yes\">"
                                 "<![CDATA[\\x00(.*?)NEVER%1]]></ParseKeyword>")
                      .arg(i);
    const QString services = writeServices(
        QStringLiteral("<Post><URL>@HOST@/huge?mb=4</URL><Prop Name=\"a\">1</Prop></Post>")
        + checks + QStringLiteral("<SetStatus Status=\"went on\"/>"));
    TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
    auto *worker = new TUploader(services, 0);
    WorkerRecorder recorder(worker);
    QSignalSpy progress(worker, &TUploader::OnProgress);
    worker->SetFileEntry(&entry);
    worker->start();
    ASSERT_TRUE(progress.wait(10000)); // the body is out; the answer comes and is checked

    // Gives the answer time to arrive and the checks time to start.
    QTest::qWait(400);
    QElapsedTimer clock;
    clock.start();
    // If the last event is no longer a progress event, the run has already ended, so an abort
    // would prove nothing.
    if (!recorder.events.isEmpty() && recorder.events.last().kind != WorkerEvent::Progress)
        FAIL() << "the run ended before the checks could be interrupted";
    worker->Abort();
    ASSERT_TRUE(recorder.waitForEnd(1000));
    EXPECT_LT(clock.elapsed(), 500);
    recorder.expectOneEnding();
    EXPECT_EQ(recorder.errors(), QStringList{kAborted});
    EXPECT_TRUE(recorder.statuses().isEmpty());
}

// A setting never saved takes the default its settings page shows; a saved value (even
// an empty one) and a value given for the run win over it.
TEST_F(UploaderTest, NeverSavedSettingsTakeThePageDefaults)
{
    // The page gives three defaults: 3600 from the value marker inside the input's value, 24h from
    // the selected option, and 1 from the checked checkbox.
    const QString page = QStringLiteral(
        "<form><input name=\"life\" value=\"<!--#Value name=\"life\" value=\"3600\"-->\">"
        "<select name=\"t\"><option value=\"1h\">1</option><option value=\"24h\" selected>24"
        "</option></select><input type=\"checkbox\" name=\"s\" value=\"1\" checked></form>");
    const QString services = writeServices(
        QStringLiteral("<ErrorParse><![CDATA[query (.*?)\n]]></ErrorParse>"
                       "<Post><URL>@HOST@/echo?life=%life%&amp;t=%t%&amp;s=%s%</URL></Post>"
                       "<ParseKeyword param=\"IMAGE_URL\"><![CDATA[no such text]]></ParseKeyword>"),
        QStringLiteral("test"), QString(), page);
    struct Case
    {
        QMap<QString, QString> stored, overrides;
        QString message;
    };
    // With nothing stored, every setting takes the page default. A stored empty life and a stored
    // s=0 win over the defaults. A stored t and an overridden life both win, and s falls back to
    // its default.
    const Case cases[] = {
        {{}, {}, QStringLiteral("life=3600&t=24h&s=1")},
        {{{QStringLiteral("life"), QString()}, {QStringLiteral("s"), QStringLiteral("0")}},
         {},
         QStringLiteral("life=&t=24h&s=0")},
        {{{QStringLiteral("t"), QStringLiteral("1h")}},
         {{QStringLiteral("life"), QStringLiteral("60")}},
         QStringLiteral("life=60&t=1h&s=1")},
    };
    for (const Case &c : cases) {
        // Each case starts with no stored settings, so values from the previous case do not carry
        // over.
        TUploadServices::ResetSettings(QStringLiteral("test"));
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            TUploadServices::WriteSetting(QStringLiteral("test"), it.key(), it.value());
        TFileEntry entry = entryFor(dir() + QStringLiteral("/none.jpg"));
        const auto r = run(services, &entry,
                           [&c](TUploader *worker) { worker->SetSettingOverrides(c.overrides); });
        EXPECT_EQ(r->errors(), QStringList{c.message});
    }
    TUploadServices::ResetSettings(QStringLiteral("test"));
}
