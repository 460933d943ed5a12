/*
 * Runs the Python image host as a child process for the upload tests and reads its request log
 * back. The constructor starts the script on port 0, waits for its READY line and keeps the
 * announced base URL; isRunning() depends on that URL being set, and error() holds the reason when
 * it is not. control() makes blocking libcurl calls to the host's control paths, and requests()
 * and reset() are built on it. requests() turns each JSON record into a RecordedRequest through
 * requestFrom() and partFrom(). The destructor stops the child, first with SIGTERM, then with
 * SIGKILL.
 */
#include "imagehostprocess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace lumenbox::test {

namespace {

// Applies twice, once to waitForStarted and once to the wait for the READY line.
constexpr int kStartTimeoutMs = 15000;
// Passed to CURLOPT_TIMEOUT for each control request.
constexpr long kControlTimeoutSeconds = 20;

// Lets the unique_ptr in control() free the libcurl handle on every return path.
struct EasyDeleter
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};

// libcurl write callback; returning size * count tells libcurl every byte was taken, and any other
// value would abort the transfer.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Yields an empty string for a missing, null or non-string value.
QString text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

RecordedPart partFrom(const QJsonObject &o)
{
    RecordedPart part;
    part.name = text(o.value(QLatin1String("name")));
    // Kept apart from fileName so that a part with filename "" counts as having a file name, with
    // an empty one.
    part.hasFileName = o.value(QLatin1String("filename")).isString();
    part.fileName = text(o.value(QLatin1String("filename")));
    part.contentType = text(o.value(QLatin1String("content_type")));
    for (const QJsonValue &h : o.value(QLatin1String("headers")).toArray())
        part.headers.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
    part.size = o.value(QLatin1String("size")).toInteger();
    part.value = text(o.value(QLatin1String("value")));
    return part;
}

RecordedRequest requestFrom(const QJsonObject &o)
{
    RecordedRequest r;
    r.method = text(o.value(QLatin1String("method")));
    r.target = text(o.value(QLatin1String("target")));
    r.path = text(o.value(QLatin1String("path")));
    // The host reads the raw query as Latin-1 unless it is valid UTF-8; the escapes
    // our client writes keep it ASCII, which is what the tests look at.
    r.query = text(o.value(QLatin1String("query"))).toUtf8();
    for (const QJsonValue &h : o.value(QLatin1String("headers")).toArray()) {
        const QJsonArray pair = h.toArray();
        r.headers.append({pair.at(0).toString().toUtf8(), pair.at(1).toString().toUtf8()});
    }
    // The body travels base64-encoded so binary bytes survive the JSON; a missing field decodes to
    // an empty body.
    r.body = QByteArray::fromBase64(o.value(QLatin1String("body_b64")).toString().toLatin1());
    r.contentType = text(o.value(QLatin1String("content_type")));
    // Without a "form" object, formKind and boundary stay empty and parts stays empty.
    const QJsonObject form = o.value(QLatin1String("form")).toObject();
    r.formKind = text(form.value(QLatin1String("kind")));
    r.boundary = text(form.value(QLatin1String("boundary")));
    for (const QJsonValue &p : form.value(QLatin1String("parts")).toArray())
        r.parts.append(partFrom(p.toObject()));
    r.formError = text(o.value(QLatin1String("form_error")));
    // A missing status stays 0, which RecordedRequest treats as the host having sent no answer.
    r.status = o.value(QLatin1String("status")).toInt(0);
    r.connection = o.value(QLatin1String("connection")).toInt(0);
    r.time = o.value(QLatin1String("time")).toDouble();
    return r;
}

} // namespace

// Linear search, first match wins; an empty result cannot tell an empty value from a missing
// header, which is why the tests use headerCount() for absence.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

int RecordedRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &h : headers)
        count += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

// Every failure returns early with m_baseUrl empty and the reason in m_error.
ImageHostProcess::ImageHostProcess()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 is not on PATH");
        return;
    }
    const QString script =
        QStringLiteral(LUMENBOX_SOURCE_DIR "/tests/fixtures/imagehost/imagehost.py");
    // Stderr goes straight to the test's stderr while stdout stays readable for the READY line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The host goes with the test process, also when that one crashes.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Port 0 lets the system pick a free port; the host announces the one it got.
    m_process.start(python, {script, QStringLiteral("--port"), QStringLiteral("0")});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(script, m_process.errorString());
        return;
    }
    // A fresh deadline, so the READY line gets its own kStartTimeoutMs after the process started.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray output;
    while (!output.contains('\n') && !deadline.hasExpired()) {
        // Stops early only when no data came and the process is no longer running; otherwise it
        // keeps reading until a newline or the deadline.
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())) &&
            m_process.state() != QProcess::Running)
            break;
        output += m_process.readAllStandardOutput();
    }
    // Only the first line counts; trimmed() drops a trailing "\r" or spaces.
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    if (!line.startsWith("READY http://127.0.0.1:")) {
        m_error = QStringLiteral("the image host did not get ready; it printed \"%1\"")
                      .arg(QString::fromUtf8(output));
        return;
    }
    m_baseUrl = QString::fromLatin1(line.mid(6));
}

ImageHostProcess::~ImageHostProcess()
{
    // Also returns when the host never started.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Five seconds for SIGTERM, then SIGKILL and another five-second wait.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Returns an empty array on any failure and records a non-fatal test failure through EXPECT_EQ.
QByteArray ImageHostProcess::control(const QByteArray &method, const QString &path) const
{
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return {};
    const QByteArray address = url(path).toUtf8();
    QByteArray answer;
    curl_easy_setopt(easy.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.constData());
    if (method == "POST")
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, kControlTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which matters in a multi-threaded test
    // process.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    // HTTP statuses of 400 and above become an error code, so an error page is never returned as
    // the answer.
    curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
    const CURLcode code = curl_easy_perform(easy.get());
    EXPECT_EQ(code, CURLE_OK) << method.constData() << ' ' << address.constData() << ": "
                              << curl_easy_strerror(code);
    return code == CURLE_OK ? answer : QByteArray();
}

QList<RecordedRequest> ImageHostProcess::requests() const
{
    const QByteArray json = control("GET", QStringLiteral("/_requests"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // An unreadable log fails the test, and doc.array() is then empty, so an empty list is
    // returned.
    EXPECT_TRUE(doc.isArray()) << "the request log is no JSON list: "
                               << error.errorString().toStdString();
    QList<RecordedRequest> list;
    for (const QJsonValue &record : doc.array())
        list.append(requestFrom(record.toObject()));
    return list;
}

void ImageHostProcess::reset() const
{
    // The host's exact JSON text is compared.
    EXPECT_EQ(control("POST", QStringLiteral("/_reset")), QByteArray(R"({"ok":true})"));
}

int ImageHostProcess::closedPort()
{
    // Binds an unlistened socket to port 0 on loopback to learn a free port, then closes it; the
    // port may be taken by someone else afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 9; // discard: nothing listens there on a test machine
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Stays 9 when bind or getsockname fails.
    int port = 9;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace lumenbox::test
