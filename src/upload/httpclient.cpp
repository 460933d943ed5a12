/*
 * Runs HTTP requests for HttpClient on one background thread per client, driving a libcurl multi
 * handle so that a request can be polled, timed out and aborted. send() stores a single Request
 * under the shared Transfer's mutex and wakes the thread; run() takes it, perform() sets the
 * options and follows redirects itself through transferOnce(), and progress and the final Result
 * come back to the client's thread as queued calls. Job numbers tie the two sides together:
 * abort() marks every number issued so far, so late reports are dropped. Cookies live in one
 * process-wide share, and NormalizeUrl re-escapes addresses before they are sent.
 */
#include "httpclient.h"
#include "fndeleter.h"

#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace lumenbox {

namespace {

using CurlEasy = std::unique_ptr<CURL, FnDeleter<curl_easy_cleanup>>;
using CurlMulti = std::unique_ptr<CURLM, FnDeleter<curl_multi_cleanup>>;
using CurlHeaders = std::unique_ptr<curl_slist, FnDeleter<curl_slist_free_all>>;

// Added to every hop of a request, redirected hops included.
const char kAccept[] = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
// A transfer that moves less than a byte a second for this long has stalled.
constexpr long kStallSeconds = 120;
// Limits only the connection phase of each hop; the request's own deadline bounds the whole chain.
constexpr long kConnectSeconds = 30;
// Redirects followed for one request before its last answer counts as it is.
constexpr int kMaxRedirects = 20;

using Clock = std::chrono::steady_clock;

// The process-wide cookie store, shared by every client; the only lock of the layer.
class CookieShare
{
public:
    // A function-local static, so the share and libcurl's global init are created once, on first
    // use, and concurrent first calls are serialized by the language.
    static CURLSH *get()
    {
        static CookieShare share;
        return share.m_share;
    }

private:
    CookieShare()
    {
        // Runs before any easy handle exists; the HttpClient constructor calls get() before it
        // starts its thread.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        // Only cookie data goes through this share; nothing else is shared through it.
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CookieShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CookieShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, &m_mutex);
    }
    // libcurl calls these around every access to the shared cookies; one mutex covers every data
    // kind and both read and write access.
    static void lock(CURL *, curl_lock_data, curl_lock_access, void *mutex)
    {
        static_cast<std::mutex *>(mutex)->lock();
    }
    static void unlock(CURL *, curl_lock_data, void *mutex)
    {
        static_cast<std::mutex *>(mutex)->unlock();
    }
    std::mutex m_mutex;
    CURLSH *m_share = nullptr;
};

// Bytes that NormalizeUrl always writes as %XX: controls, space, every non-ASCII byte (so each
// UTF-8 byte on its own), and # % * + < >.
bool escapedInUrl(uchar c)
{
    return c <= 0x20 || c >= 0x7F || c == '#' || c == '%' || c == '*' || c == '+' || c == '<'
           || c == '>';
}

// -1 marks a non-hex character, which percentDecoded uses to tell a real escape from a stray "%".
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes the "%XX" escapes; a "%" that starts no escape is a plain character.
// (QByteArray::fromPercentEncoding makes a byte of any two characters after "%".)
QByteArray percentDecoded(const QByteArray &encoded)
{
    QByteArray out;
    out.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        // "%41" becomes "A", while "%4G" or a "%" among the last two characters stays as plain
        // characters.
        const bool escape = encoded[i] == '%' && i + 2 < encoded.size()
                            && hexValue(encoded[i + 1]) >= 0 && hexValue(encoded[i + 2]) >= 0;
        if (escape) {
            // The first digit fills the upper four bits: "%2F" gives 2 << 4 | 15 = 0x2F.
            out += char(hexValue(encoded[i + 1]) << 4 | hexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

// Decoding first and escaping again gives the same result whether the caller wrote "a b" or
// "a%20b": both become "a%20b", and a stray "%" becomes "%25".
QByteArray reescape(const QByteArray &encoded, bool isQuery)
{
    const QByteArray decoded = percentDecoded(encoded);
    QByteArray out;
    out.reserve(decoded.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : decoded) {
        const uchar c = uchar(ch);
        // In the path a "?" would start the query: it stays escaped there.
        if (escapedInUrl(c) || (!isQuery && c == '?')) {
            out += '%';
            // c >> 4 and c & 15 pick the two hex digits, upper first, so byte 0xC3 is written
            // "%C3".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

// The state shared by a client and its transfer thread.
struct HttpClient::Transfer
{
    std::mutex mutex;
    std::condition_variable wake;
    // Holds at most one waiting request; send() overwrites it and run() moves it out, both under
    // mutex.
    std::optional<Request> job;
    // Number of the waiting job, copied into currentId when run() takes it.
    quint64 jobId = 0;
    bool quit = false;
    // Every job up to this number is aborted; the thread checks it while working.
    std::atomic<quint64> abortedUpTo{0};
    // Published by run() so that the client's thread can wake curl_multi_poll; null until the
    // thread starts and again once it leaves its loop.
    std::atomic<CURLM *> multi{nullptr};
    QPointer<HttpClient> client; // read on the client's thread only
    QObject *context = nullptr;  // the client, as the receiver of posted calls
    QByteArray userAgent;
    std::thread thread;

    // Upload state of the running job (transfer thread only).
    const Request *current = nullptr;
    // Number of the job in hand; compared with abortedUpTo by aborted() and captured by post().
    quint64 currentId = 0;
    // Body bytes handed to libcurl so far, and below it the upload progress last reported;
    // transferOnce and seek reset both.
    qint64 sent = 0;
    qint64 reported = 0;
    qint64 receivedReported = 0; // the answer's progress last reported
    // Expected answer size last reported; a change forces a new report.
    qint64 totalReported = 0;
    // The answer collected by write(); perform() moves it into the Result.
    QByteArray response;
    // Set when write() refuses data beyond kMaxResponse, so that perform() reports TooLarge rather
    // than the write error libcurl returns.
    bool tooLarge = false;

    // True once abort() has covered this job's number, for example currentId 5 after abort() with
    // 5 issued; the transfer thread reads it without the mutex, hence the atomic.
    bool aborted() const { return currentId <= abortedUpTo.load(); }

    // Runs `call` on the client's thread, unless the job was aborted by then.
    void post(std::function<void(HttpClient *)> call)
    {
        // The queued call checks the client's own m_abortedUpTo on its thread, so a report posted
        // just before abort() but delivered after it is dropped; the QPointer also drops it if the
        // client is gone.
        QMetaObject::invokeMethod(
            context,
            [self = QPointer<QObject>(context), id = currentId, call = std::move(call)] {
                auto *c = qobject_cast<HttpClient *>(self.data());
                if (c && id > c->m_abortedUpTo)
                    call(c);
            },
            Qt::QueuedConnection);
    }

    static size_t read(char *buffer, size_t size, size_t count, void *data)
    {
        auto *t = static_cast<Transfer *>(data);
        // libcurl asks for the next piece of the POST body; copying starts at sent and never
        // passes the body's end, so once everything is out the callback returns 0.
        const qint64 total = t->current->body.size();
        const qint64 n = std::min<qint64>(qint64(size * count), total - t->sent);
        memcpy(buffer, t->current->body.constData() + t->sent, size_t(n));
        t->sent += n;
        // One report per 4096-byte piece, and one for the last, shorter piece.
        while (t->reported + kProgressPiece <= t->sent
               || (t->sent == total && t->reported < total)) {
            // For a 10000-byte body the reports are 4096, 8192 and 10000, however libcurl sizes
            // its reads.
            t->reported = std::min(total, t->reported + kProgressPiece);
            const qint64 done = t->reported;
            t->post([total, done](HttpClient *c) { Q_EMIT c->progress(total, done); });
        }
        return size_t(n);
    }

    // The body is sent again from the start when a 307 or 308 redirect keeps the
    // method, or when a kept-alive connection turned out closed and the request is
    // retried on a new one; the progress reports start again with it.
    static int seek(void *self, curl_off_t offset, int origin)
    {
        auto *t = static_cast<Transfer *>(self);
        // Only absolute positions inside the body are accepted; anything else tells libcurl that
        // the body cannot be rewound.
        if (origin != SEEK_SET || offset < 0 || offset > t->current->body.size())
            return CURL_SEEKFUNC_CANTSEEK;
        t->sent = qint64(offset);
        t->reported = qint64(offset);
        return CURL_SEEKFUNC_OK;
    }

    static size_t write(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<Transfer *>(self);
        const size_t n = size * count;
        // The cap counts everything kept so far; returning 0 instead of n makes libcurl end the
        // transfer with a write error.
        if (t->response.size() + qint64(n) > kMaxResponse) {
            t->tooLarge = true;
            return 0;
        }
        t->response.append(data, qsizetype(n));
        return n;
    }

    // Reports the answer's progress once per 4096-byte piece, when its expected size
    // changes, and at its end.
    static int progressCheck(void *self, curl_off_t downloadTotal, curl_off_t downloaded,
                             curl_off_t, curl_off_t)
    {
        auto *t = static_cast<Transfer *>(self);
        // A non-zero return makes libcurl abort the transfer, so abort() also takes effect inside
        // a slow transfer, not only between polls.
        if (t->aborted())
            return 1;
        const qint64 total = downloadTotal;
        const qint64 done = downloaded;
        // While the size is unknown, total stays 0 and reports come every 4096 bytes; once a size
        // of 10000 is known the change sends a report at once, and reaching 10000 after 8192 sends
        // the last one.
        if (done >= t->receivedReported + kProgressPiece || total != t->totalReported ||
            (done == total && done > t->receivedReported)) {
            t->receivedReported = done;
            t->totalReported = total;
            t->post([total, done](HttpClient *c) { Q_EMIT c->downloadProgress(total, done); });
        }
        return 0;
    }

    void run();
    Result perform(CURL *easy, CURLM *multi, const Request &request);
    // One request of a chain of redirects: `current`'s body is sent when `post`.
    CURLcode transferOnce(CURL *easy, CURLM *multi, const QByteArray &url, bool post,
                          const QByteArray &contentType, Clock::time_point deadline,
                          bool *timedOut);
};

void HttpClient::Transfer::run()
{
    // Both handles live as long as the thread; the easy handle is reused from job to job.
    CurlMulti multiHandle(curl_multi_init());
    CurlEasy easy(curl_easy_init());
    multi = multiHandle.get();
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex);
            // Woken by send() and by the destructor; when both quit and a job are set, quit wins.
            wake.wait(lock, [this] { return quit || job.has_value(); });
            if (quit)
                break;
            request = std::move(*job);
            // Taken under the same lock as the job, so currentId always belongs to the request
            // taken.
            currentId = jobId;
            job.reset();
        }
        // Recreated after an aborted job dropped it; if creation fails, perform() returns
        // Unreachable with "out of memory".
        if (!easy)
            easy.reset(curl_easy_init());
        const Result result = perform(easy.get(), multiHandle.get(), request);
        // An aborted job posts nothing, because abort() has already cleared m_busy on the client's
        // side.
        if (aborted()) {
            // The connection of an aborted transfer is not reused.
            easy.reset();
            continue;
        }
        // m_busy is cleared on the client's thread just before finished, so a handler may call
        // send() straight away.
        post([result](HttpClient *c) {
            c->m_busy = false;
            Q_EMIT c->finished(result);
        });
    }
    // Cleared before multiHandle is destroyed at the end of this scope.
    multi = nullptr;
    easy.reset();
}

CURLcode HttpClient::Transfer::transferOnce(CURL *easy, CURLM *multiHandle, const QByteArray &url,
                                            bool post, const QByteArray &contentType,
                                            const Clock::time_point deadline, bool *timedOut)
{
    // Each hop starts with an empty answer and uploads the body from byte 0; only the last hop's
    // answer reaches the Result.
    sent = 0;
    reported = 0;
    response.clear();
    tooLarge = false;

    CurlHeaders headers;
    auto addHeader = [&headers](const QByteArray &line) {
        // release and reset hand the list to curl_slist_append and take back the head it returns.
        headers.reset(curl_slist_append(headers.release(), line.constData()));
    };
    addHeader(kAccept);
    addHeader("Expect:"); // no 100-continue round trip before the body
    // Only a hop that sends a body names its type; a redirect that turned into a GET has cleared
    // post.
    if (post)
        addHeader("Content-Type: " + contentType);

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // A null POSTFIELDS makes libcurl take the body from the read callback, with its length
        // taken from POSTFIELDSIZE_LARGE.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(current->body.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::read);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::seek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    } else {
        // Sets the method back to GET, because the reused handle may have posted on an earlier hop
        // or job.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    // The handle is added for this hop only and removed afterwards, so the multi handle drives
    // exactly one transfer at a time.
    curl_multi_add_handle(multiHandle, easy);
    CURLcode code = CURLE_OK;
    bool done = false;
    // Each turn lets libcurl make progress, collects its completion message, then sleeps in
    // curl_multi_poll until the deadline but for at most one second; abort() and the destructor
    // cut the sleep short with curl_multi_wakeup.
    while (!done && !aborted()) {
        int running = 0;
        if (curl_multi_perform(multiHandle, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multiHandle, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        if (done || aborted())
            break;
        // With 2500 ms left the poll waits 1000 ms; with 300 ms left it waits 300 ms, and at 0 the
        // hop ends as timed out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            *timedOut = true;
            break;
        }
        curl_multi_poll(multiHandle, nullptr, 0, int(std::min<long long>(left, 1000)), nullptr);
    }
    // Removing the handle stops an unfinished transfer; the header list is unset before headers
    // frees it on return.
    curl_multi_remove_handle(multiHandle, easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    // Stays CURLE_OK when the loop ended through the deadline or an abort; callers check timedOut
    // and aborted() for those cases.
    return code;
}

HttpClient::Result HttpClient::Transfer::perform(CURL *easy, CURLM *multiHandle,
                                                 const Request &request)
{
    // Reached when curl_easy_init or curl_multi_init returned null.
    if (!easy || !multiHandle)
        return Result{Outcome::Unreachable, 0, {}, QStringLiteral("out of memory")};
    current = &request;

    // Applies to every redirect hop as well, since each hop is started through CURLOPT_URL here.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.httpsOnly ? "https" : "http,https");
    receivedReported = 0;
    totalReported = 0;
    // Redirects are followed here, not by the transfer library, so that a request
    // that turns into a GET loses its body's Content-Type with the body.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    const QByteArray referer = request.referer.toUtf8();
    // An empty referer clears any value that an earlier job left on the reused handle.
    curl_easy_setopt(easy, CURLOPT_REFERER, referer.isEmpty() ? nullptr : referer.constData());
    curl_easy_setopt(easy, CURLOPT_SHARE, CookieShare::get());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // the cookie engine, nothing from disk
    // Keeps libcurl from using signals for its timeouts, which would not suit a worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Progress callbacks are off by default; turning them on is what lets progressCheck report
    // progress and abort.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCheck);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

    // The whole request, redirects included, ends by this time.
    const Clock::time_point deadline = request.timeoutSeconds > 0
                                           ? Clock::now() + std::chrono::seconds(request.timeoutSeconds)
                                           : Clock::time_point::max();
    // url, post and contentType change as redirects are followed; request stays as it was sent,
    // and read() takes its body on every hop.
    QByteArray url = request.url;
    bool post = request.post;
    QByteArray contentType = request.contentType;
    bool timedOut = false;
    CURLcode code = CURLE_OK;
    long status = 0;
    // For a POST answered by 302 and then 200, the second hop is a GET without Content-Type, while
    // a 307 would post the same body again; after kMaxRedirects redirects, the 21st redirect
    // answer is returned as it is.
    for (int redirects = 0;; ++redirects) {
        code = transferOnce(easy, multiHandle, url, post, contentType, deadline, &timedOut);
        status = 0;
        // Read after every hop; 0 means that no answer arrived.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307
                              || status == 308;
        // CURLINFO_REDIRECT_URL gives the Location already resolved against the current address; a
        // redirect without one ends the chain with its own answer.
        char *location = nullptr;
        if (code != CURLE_OK || timedOut || aborted() || !redirect || redirects >= kMaxRedirects
            || curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break;
        url = QByteArray(location);
        // 307 and 308 repeat the request as it was; the others fetch the new address.
        if (status != 307 && status != 308) {
            post = false;
            contentType.clear();
        }
    }
    // Cleared because request lives only for one turn of run()'s loop.
    current = nullptr;

    Result result;
    result.status = int(status);
    // The last hop's answer is moved out, leaving response empty for the next job.
    result.body = std::move(response);
    response = QByteArray();
    // Only 200 and 206 count as success; any other final status, an unfollowed redirect included,
    // becomes HttpError.
    const bool okStatus = status == 200 || status == 206;
    // Checked in order: the deadline and the size cap come first, since the cap surfaces as a
    // libcurl write error; then TLS errors; status 0 means nothing answered (Unreachable), while
    // an error after a 200 or 206 means the answer was cut off (ConnectionLost).
    if (timedOut)
        result.outcome = Outcome::TimedOut;
    else if (tooLarge)
        result.outcome = Outcome::TooLarge;
    else if (code == CURLE_OK)
        result.outcome = okStatus ? Outcome::Success : Outcome::HttpError;
    else if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION
             || code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CIPHER
             || code == CURLE_SSL_CACERT_BADFILE)
        result.outcome = Outcome::TlsFailure;
    else if (status == 0)
        result.outcome = Outcome::Unreachable;
    else
        result.outcome = okStatus ? Outcome::ConnectionLost : Outcome::HttpError;
    // detail is set only for libcurl errors, so a deadline timeout or an HttpError with CURLE_OK
    // leaves it empty.
    if (code != CURLE_OK)
        result.detail = QString::fromUtf8(curl_easy_strerror(code));
    return result;
}

HttpClient::HttpClient(const QString &userAgent, QObject *parent)
    : QObject(parent)
    , m_transfer(std::make_shared<Transfer>())
{
    // Runs libcurl's global init on this thread before the transfer thread can touch libcurl.
    CookieShare::get();
    m_transfer->context = this;
    m_transfer->userAgent = userAgent.toUtf8();
    // The thread's lambda shares ownership of the Transfer with the client.
    m_transfer->thread = std::thread([t = m_transfer] { t->run(); });
}

HttpClient::~HttpClient()
{
    // Marks any running job as aborted, so perform() stops at its next check and nothing is
    // posted.
    abort();
    {
        std::lock_guard lock(m_transfer->mutex);
        m_transfer->quit = true;
        // Under the lock, so that the thread cannot end and free its multi handle
        // between the load and the call.
        if (CURLM *multi = m_transfer->multi.load())
            curl_multi_wakeup(multi);
    }
    // join returns once run() leaves its loop, which it does at its next wait, after an aborted
    // job has wound down.
    m_transfer->wake.notify_one();
    m_transfer->thread.join();
}

void HttpClient::send(const Request &request)
{
    // One request at a time: call send again only after finished or abort().
    Q_ASSERT(!m_busy);
    m_busy = true;
    {
        std::lock_guard lock(m_transfer->mutex);
        m_transfer->job = request;
        // Numbers start at 1, so the initial abortedUpTo of 0 aborts nothing.
        m_transfer->jobId = ++m_issued;
    }
    m_transfer->wake.notify_one();
}

void HttpClient::abort()
{
    // With no job in hand there is nothing to mark, and the numbers stay as they are.
    if (!m_busy)
        return;
    m_busy = false;
    // Kept on the client's thread for post()'s check and mirrored into the atomic for the transfer
    // thread; a job still waiting in job is dropped outright.
    m_abortedUpTo = m_issued;
    {
        std::lock_guard lock(m_transfer->mutex);
        m_transfer->job.reset();
        m_transfer->abortedUpTo = m_issued;
    }
    if (CURLM *multi = m_transfer->multi.load())
        curl_multi_wakeup(multi);
}

bool HttpClient::busy() const
{
    return m_busy;
}

const QStringList &HttpClient::AgentTexts()
{
    // Built once, on the first call; RandomAgentText picks from this list.
    static const QStringList texts = {
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.2; en-US; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"),
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR 2.0.50727)"),
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"),
        QStringLiteral("Opera/9.02 (Windows NT 5.1; U; en)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Maxthon; .NET CLR 2.0.50727)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0b; Windows NT 5.1; .NET CLR 1.1.4322; InfoPath.1; .NET CLR 2.0.50727)"),
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; de; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"),
        QStringLiteral("Opera/9.01 (Windows NT 5.1; U; en)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; SV1; .NET CLR 1.1.4322)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR 2.0.50727; InfoPath.1)"),
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; nl; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"),
        QStringLiteral("Opera/9.01 (Windows NT 5.1; U; ru)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; MRA 4.6 (build 01425); .NET CLR 1.1.4322; .NET CLR 2.0.50727)"),
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; tr; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.1.4322)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Avant Browser; Avant Browser; .NET CLR 1.1.4322)"),
    };
    return texts;
}

QString HttpClient::RandomAgentText()
{
    const QStringList &texts = AgentTexts();
    // bounded(n) yields 0 to n-1, so every entry can be picked and the index stays in range.
    return texts[QRandomGenerator::global()->bounded(int(texts.size()))];
}

QByteArray HttpClient::NormalizeUrl(const QString &url)
{
    QByteArray bytes = url.toUtf8();
    if (!bytes.contains("://"))
        bytes.prepend("http://");
    const qsizetype schemeEnd = bytes.indexOf("://") + 3;
    qsizetype pathStart = bytes.indexOf('/', schemeEnd);
    const qsizetype queryStart = bytes.indexOf('?', schemeEnd);
    if (pathStart < 0 || (queryStart >= 0 && queryStart < pathStart))
        pathStart = queryStart;
    if (pathStart < 0)
        return bytes + '/';
    const QByteArray authority = bytes.left(pathStart);
    const QByteArray path = queryStart < 0 ? bytes.mid(pathStart)
                                           : bytes.mid(pathStart, queryStart - pathStart);
    QByteArray out = authority + (path.isEmpty() ? QByteArray("/") : reescape(path, false));
    if (queryStart >= 0) {
        const QByteArray query = bytes.mid(queryStart + 1);
        // In the query "?" and "/" stay literal, while "#", "+" and "*" are escaped just as in the
        // path.
        out += '?' + reescape(query, true);
    }
    return out;
}

} // namespace lumenbox
