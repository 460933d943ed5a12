/*
 * Shared fixtures for the upload tests: one image host process per suite, a temporary folder made
 * the current directory per test, and helpers that write a services document or a picture into it.
 * OptionScope sets a program option for one scope. WorkerRecorder attaches to a worker's signals,
 * stamps each event with the time since the recorder was made, notes any event that arrives off
 * the main thread, and watches for the worker's self-deletion so tests can wait for its end.
 * filePartData pulls the uploaded file bytes out of a recorded multipart request.
 */
#include "uploadtestsupport.h"

#include "imagecodecs.h"
#include "settingsstore.h"
#include "testenv.h"
#include "uploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QThread>

namespace lumenbox::test {

// Created once by SetUpTestSuite and deleted by TearDownTestSuite; every test in the suite shares
// it.
ImageHostProcess *HostTest::s_host = nullptr;

void HostTest::SetUpTestSuite()
{
    if (!s_host)
        s_host = new ImageHostProcess;
}

void HostTest::TearDownTestSuite()
{
    delete s_host;
    s_host = nullptr;
}

void HostTest::SetUp()
{
    // Stops the test at once with the host's error text when the host did not start.
    ASSERT_TRUE(s_host && s_host->isRunning()) << (s_host ? s_host->error().toStdString() : "");
    ASSERT_TRUE(m_dir.isValid());
    // Clears the host's request log so each test sees only its own requests.
    s_host->reset();
    m_savedCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
}

void HostTest::TearDown()
{
    // Empty only when SetUp failed before saving the folder, in which case there is nothing to
    // restore.
    if (!m_savedCurrent.isEmpty())
        QDir::setCurrent(m_savedCurrent);
}

QString HostTest::writeServices(const QString &uploader, const QString &serviceUrl,
                                const QString &extraServices, const QString &settings) const
{
    // The settings page is wrapped in CDATA so its markup passes through unparsed; with no
    // settings the %4 slot becomes empty.
    const QString page = settings.isEmpty()
                             ? QString()
                             : QStringLiteral("<Settings><![CDATA[%1]]></Settings>").arg(settings);
    QString document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Lumenbox><Services>\n"
                       "<service DisplayName=\"Test host\" URL=\"%1\">%4<Uploader>%2</Uploader>"
                       "</service>\n%3</Services></Lumenbox>\n")
            .arg(serviceUrl, uploader, extraServices, page);
    // Replaced after the arguments are filled in, so "@HOST@" inside the uploader text or extra
    // services is also turned into the host address.
    document.replace(QLatin1String("@HOST@"), s_host->baseUrl());
    const QString path = m_dir.filePath(QStringLiteral("services.xml"));
    writeFile(path, document.toUtf8());
    return path;
}

QString HostTest::writePicture(const QString &name, int width, int height) const
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    const QString path = m_dir.filePath(name);
    imaging::saveImageFile(image, path);
    return path;
}

OptionScope::OptionScope(const QString &name, const QString &value)
    : m_name(name)
{
    WriteOption(name, value);
}

OptionScope::~OptionScope()
{
    // Writing an empty value is how the option is cleared when the scope ends.
    WriteOption(m_name, QString());
}

WorkerRecorder::WorkerRecorder(TUploader *worker)
    : m_destroyed(worker, &QObject::destroyed)
{
    clock.start();
    const auto onMain = [this] {
        // Compares against the application's thread; a single off-thread event sets the flag for
        // good, and expectOneEnding reports it.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
    };
    connect(worker, &TUploader::OnStatusChange, this,
            [this, onMain](TUploader *, const QString &text) {
                onMain();
                add({WorkerEvent::Status, text, 0, 0, 0});
            });
    connect(worker, &TUploader::OnProgress, this,
            [this, onMain](TUploader *, qint64 total, qint64 done) {
                onMain();
                add({WorkerEvent::Progress, {}, total, done, 0});
            });
    connect(worker, &TUploader::OnError, this, [this, onMain](TUploader *, const QString &message) {
        onMain();
        add({WorkerEvent::Error, message, 0, 0, 0});
    });
    connect(worker, &TUploader::OnDone, this, [this, onMain](TUploader *sender) {
        onMain();
        // The parsed parameters are read inside the handler, while the worker still exists.
        imageUrl = sender->GetParsedParam(QStringLiteral("IMAGE_URL"));
        thumbUrl = sender->GetParsedParam(QStringLiteral("THUMB_URL"));
        add({WorkerEvent::Done, {}, 0, 0, 0});
    });
}

void WorkerRecorder::add(WorkerEvent event)
{
    event.atMs = clock.elapsed();
    events.append(event);
}

bool WorkerRecorder::waitForEnd(int timeoutMs)
{
    // The count is checked first because wait only sees emissions after it is called, and the
    // worker may already have been deleted.
    return m_destroyed.count() > 0 || m_destroyed.wait(timeoutMs);
}

void WorkerRecorder::expectOneEnding() const
{
    int endings = 0;
    for (const WorkerEvent &e : events)
        endings += e.kind == WorkerEvent::Error || e.kind == WorkerEvent::Done ? 1 : 0;
    EXPECT_EQ(endings, 1);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().kind == WorkerEvent::Error ||
                events.last().kind == WorkerEvent::Done);
    EXPECT_FALSE(offMainThread) << "an event arrived on another thread than the main thread";
}

QStringList WorkerRecorder::statuses() const
{
    QStringList list;
    for (const WorkerEvent &e : events) {
        if (e.kind == WorkerEvent::Status)
            list.append(e.text);
    }
    return list;
}

QStringList WorkerRecorder::errors() const
{
    QStringList list;
    for (const WorkerEvent &e : events) {
        if (e.kind == WorkerEvent::Error)
            list.append(e.text);
    }
    return list;
}

QList<WorkerEvent> WorkerRecorder::progress() const
{
    QList<WorkerEvent> list;
    for (const WorkerEvent &e : events) {
        if (e.kind == WorkerEvent::Progress)
            list.append(e);
    }
    return list;
}

bool WorkerRecorder::succeeded() const
{
    return !events.isEmpty() && events.last().kind == WorkerEvent::Done;
}

QByteArray filePartData(const RecordedRequest &request)
{
    const QByteArray boundary = request.boundary.toUtf8();
    const QByteArray &body = request.body;
    // Finds the first part that carries a file name; its header block ends at the next blank line,
    // whose four bytes are skipped.
    qsizetype at = body.indexOf("; filename=");
    if (at < 0)
        return {};
    at = body.indexOf("\r\n\r\n", at);
    if (at < 0)
        return {};
    at += 4;
    // The data ends just before the CRLF that precedes the next boundary line; when the file name,
    // header end or boundary is not found, the result is empty.
    const qsizetype end = body.indexOf("\r\n--" + boundary, at);
    return end < 0 ? QByteArray() : body.mid(at, end - at);
}

} // namespace lumenbox::test
