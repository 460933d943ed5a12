/*
 * Tests HttpClient against the local image host. The areas covered are URL normalisation, the
 * exact requests that reach the host, progress reports, shared cookies, redirects, the outcome of
 * each kind of answer or failure, abort and destruction mid-transfer, and the built-in identity
 * texts. Each client is wrapped in a ClientProbe, which records every progress and finished signal
 * and makes send() blocking by waiting on a QSignalSpy. After a request the host's own log, read
 * through host().requests(), is compared with what the client was asked to send.
 */
#include "httpclient.h"
#include "testenv.h"
#include "uploadtestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// The exact Accept header expected on every request, GET and POST alike, compared byte for byte.
const QByteArray kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// Everything one client reported while a test used it.
class ClientProbe
{
public:
    // Both connections use m_context as their context object, so they are dropped when the probe
    // is destroyed even if the client lives on; m_finished is a separate listener used only to
    // wait.
    explicit ClientProbe(HttpClient *client)
        : m_client(client)
        , m_finished(client, &HttpClient::finished)
    {
        // Each report is stored as (total, done) in the order of the signal's arguments; check()
        // runs first so a report from another thread is noted.
        QObject::connect(client, &HttpClient::progress, &m_context, [this](qint64 t, qint64 d) {
            check();
            progress.append({t, d});
        });
        QObject::connect(client, &HttpClient::finished, &m_context,
                         [this](const HttpClient::Result &result) {
                             // The thread is checked before the result is stored, so offMainThread
                             // covers every outcome as well as every progress report.
                             check();
                             results.append(result);
                         });
    }

    // Sends the request and waits for its outcome.
    HttpClient::Result perform(const HttpClient::Request &request, int timeoutMs = 20000)
    {
        // The outcome may already have been emitted inside send(), for example on a refused
        // connection; waiting on the spy then would block until the timeout, since wait() only
        // sees new emissions, so the count is taken before and the wait is skipped when it has
        // grown.
        const qsizetype before = results.size();
        m_client->send(request);
        if (results.size() == before)
            m_finished.wait(timeoutMs);
        // Exactly one new result is required, so a missing or doubled finished signal fails the
        // test here; a default Result is returned when none arrived so callers can still compare
        // fields.
        EXPECT_EQ(results.size(), before + 1) << "no outcome for " << request.url.constData();
        return results.size() > before ? results.last() : HttpClient::Result{};
    }

    // Every result in arrival order, from perform() and from direct send() calls alike.
    QList<HttpClient::Result> results;
    QList<QPair<qint64, qint64>> progress;
    // Set once any signal is handled off the application's main thread and never cleared.
    bool offMainThread = false;

private:
    void check()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
    }
    // Not owned; the probe only calls send() on it.
    HttpClient *m_client;
    // Exists only to own the two connections.
    QObject m_context;
    QSignalSpy m_finished;
};

// The url goes through NormalizeUrl here, so every test sends the wire form of the address.
HttpClient::Request get(const QString &url)
{
    HttpClient::Request request;
    request.url = HttpClient::NormalizeUrl(url);
    return request;
}

// The body is used as given, with no escaping: the form-post test sends a leading "&" and a space
// and expects them unchanged on the host.
HttpClient::Request postForm(const QString &url, const QByteArray &body)
{
    HttpClient::Request request = get(url);
    request.post = true;
    request.contentType = "application/x-www-form-urlencoded";
    request.body = body;
    return request;
}

} // namespace

// --- URL rules --------------------------------------------------------------

struct UrlCase
{
    QString url;
    QByteArray expected;
    // Lets GoogleTest name a failing case by its input URL.
    friend void PrintTo(const UrlCase &c, std::ostream *os) { *os << c.url.toStdString(); }
};

class NormalizeUrlTest : public ::testing::TestWithParam<UrlCase>
{
};

// Example: "%%41" gives "%25A", because the first "%" has no two hex digits after it and is sent
// as %25, while "%41" is decoded to "A" and needs no escape.
TEST_P(NormalizeUrlTest, AddsSchemeAndReescapesTheQuery)
{
    EXPECT_EQ(HttpClient::NormalizeUrl(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, NormalizeUrlTest,
    ::testing::Values(
        UrlCase{QStringLiteral("example.com/up.php"), "http://example.com/up.php"},
        UrlCase{QStringLiteral("https://example.com/up.php"), "https://example.com/up.php"},
        UrlCase{QStringLiteral("http://example.com"), "http://example.com/"},
        UrlCase{QStringLiteral("example.com?x=1"), "http://example.com/?x=1"},
        UrlCase{QStringLiteral("http://h/p?a=b c"), "http://h/p?a=b%20c"},
        UrlCase{QStringLiteral("http://h/p?a=1+2*3"), "http://h/p?a=1%2B2%2A3"},
        UrlCase{QStringLiteral("http://h/p?t=<b>#top"), "http://h/p?t=%3Cb%3E%23top"},
        // A lone "%" is no escape: it is sent as %25.
        UrlCase{QStringLiteral("http://h/p?p=50%"), "http://h/p?p=50%25"},
        UrlCase{QStringLiteral("http://h/p?p=50%zz"), "http://h/p?p=50%25zz"},
        UrlCase{QStringLiteral("http://h/p?p=%4"), "http://h/p?p=%254"},
        UrlCase{QStringLiteral("http://h/p?p=%%41"), "http://h/p?p=%25A"},
        // Escapes are decoded first and written again, upper-case, only where needed.
        UrlCase{QStringLiteral("http://h/p?p=%41%2b%2f%3d%25"), "http://h/p?p=A%2B/=%25"},
        UrlCase{QStringLiteral("http://h/p?c=\t\x7f\x01"), "http://h/p?c=%09%7F%01"},
        UrlCase{QStringLiteral("http://h/p?u=\u00e9\u20ac"), "http://h/p?u=%C3%A9%E2%82%AC"},
        UrlCase{QStringLiteral("http://h/p?a=1&b=2=3;x/y?z~!$'(),"),
                "http://h/p?a=1&b=2=3;x/y?z~!$'(),"},
        // The path goes out in its escaped wire form; an escaped "?" stays in the path.
        UrlCase{QStringLiteral("http://h/a b/%20c"), "http://h/a%20b/%20c"},
        UrlCase{QStringLiteral("http://h/what%3F/x?q"), "http://h/what%3F/x?q"},
        UrlCase{QStringLiteral("http://h:8080/x?k=v"), "http://h:8080/x?k=v"}));

// --- requests on the wire -------------------------------------------------------

class HttpClientTest : public HostTest
{
};

// Holds both the raw request-line target and the host's decoded path, so the escaping of path and
// query can be checked separately.
struct WireUrlCase
{
    QString pathAndQuery; // after the host's address, without the scheme
    QString target;       // the request line's target at the host
    QString path;         // as the host decodes it
    friend void PrintTo(const WireUrlCase &c, std::ostream *os)
    {
        *os << c.pathAndQuery.toStdString();
    }
};

class HttpClientUrlTest : public HostTest, public ::testing::WithParamInterface<WireUrlCase>
{
};

// The result is ignored; only what arrived in the host's log is checked.
TEST_P(HttpClientUrlTest, TargetArrivesEscaped)
{
    const WireUrlCase &c = GetParam();
    HttpClient client(HttpClient::AgentTexts().first());
    ClientProbe probe(&client);
    // No scheme: "http://" is put in front.
    QString url = host().baseUrl() + c.pathAndQuery;
    url.remove(QLatin1String("http://"));
    probe.perform(get(url));

    const QList<RecordedRequest> log = host().requests();
    // Exactly one request reached the host, so nothing was retried or sent twice.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].target, c.target);
    EXPECT_EQ(log[0].path, c.path);
}

// "?only=query" shows an empty path becoming "/" in the target and decoded path; the "some dir"
// case shows a path escaped on the wire that decodes back to the original text.
INSTANTIATE_TEST_SUITE_P(
    Urls, HttpClientUrlTest,
    ::testing::Values(WireUrlCase{QStringLiteral("/echo?q=a b#c*d+e<f>g%h\t\u00e4"),
                                  QStringLiteral("/echo?q=a%20b%23c%2Ad%2Be%3Cf%3Eg%25h%09%C3%A4"),
                                  QStringLiteral("/echo")},
                      WireUrlCase{QStringLiteral("/echo?x=%41&y=%2b"),
                                  QStringLiteral("/echo?x=A&y=%2B"), QStringLiteral("/echo")},
                      WireUrlCase{QStringLiteral("/some dir/\u00fc.html"),
                                  QStringLiteral("/some%20dir/%C3%BC.html"),
                                  QStringLiteral("/some dir/\u00fc.html")},
                      WireUrlCase{QStringLiteral("?only=query"), QStringLiteral("/?only=query"),
                                  QStringLiteral("/")}));

TEST_F(HttpClientTest, FormPostSendsTheBodyAndHeadersExactly)
{
    // Any identity works here; the User-Agent header must carry exactly the text given to the
    // constructor.
    const QString agent = HttpClient::AgentTexts().at(6);
    HttpClient client(agent);
    ClientProbe probe(&client);
    HttpClient::Request request = postForm(host().url(QStringLiteral("/echo")), "&a=1&b=x y&z");
    request.referer = host().url(QStringLiteral("/start page"));
    const HttpClient::Result result = probe.perform(request);
    EXPECT_EQ(result.outcome, HttpClient::Outcome::Success);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.startsWith("method POST\n")) << result.body.constData();

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    const RecordedRequest &r = log[0];
    EXPECT_EQ(r.method, QLatin1String("POST"));
    EXPECT_EQ(r.body, QByteArray("&a=1&b=x y&z"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // "12" is the length of "&a=1&b=x y&z": 4 + 6 + 2 bytes.
    EXPECT_EQ(r.header("Content-Length"), QByteArray("12"));
    EXPECT_EQ(r.header("Accept"), kAccept);
    EXPECT_EQ(r.header("User-Agent"), agent.toUtf8());
    EXPECT_EQ(r.header("Referer"), host().url(QStringLiteral("/start page")).toUtf8());
    EXPECT_EQ(r.header("Host"), host().baseUrl().mid(7).toUtf8());
    // No "100 Continue" handshake and, below, no chunked encoding: the body goes out at once with
    // a Content-Length.
    EXPECT_EQ(r.headerCount("Expect"), 0);
    EXPECT_EQ(r.headerCount("Accept"), 1);
    EXPECT_EQ(r.headerCount("User-Agent"), 1);
    EXPECT_EQ(r.headerCount("Transfer-Encoding"), 0);
}

TEST_F(HttpClientTest, GetWithoutRefererHasNoBodyHeaders)
{
    HttpClient client(HttpClient::AgentTexts().first());
    ClientProbe probe(&client);
    EXPECT_EQ(probe.perform(get(host().url(QStringLiteral("/echo")))).outcome,
              HttpClient::Outcome::Success);

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].method, QLatin1String("GET"));
    EXPECT_TRUE(log[0].body.isEmpty());
    // A request without a referer and without a body carries neither Referer nor Content-Type.
    EXPECT_EQ(log[0].headerCount("Referer"), 0);
    EXPECT_EQ(log[0].headerCount("Content-Type"), 0);
    EXPECT_EQ(log[0].header("Accept"), kAccept);
}

TEST_F(HttpClientTest, ProgressReportsEveryPieceOfTheBodyOnTheMainThread)
{
    HttpClient client(HttpClient::AgentTexts().first());
    ClientProbe probe(&client);
    // Over 1 MiB, where the transfer library would ask for "100 Continue" first.
    QByteArray body((1 << 20) + 1000, 'x');
    // The body is (1 << 20) + 1006 = 1049582 bytes, so 257 reports are expected: 256 full steps of
    // 4096 and a last one of 1006.
    body.prepend("&data=");
    const qint64 total = body.size();
    EXPECT_EQ(probe.perform(postForm(host().url(QStringLiteral("/echo")), body)).outcome,
              HttpClient::Outcome::Success);

    // Every report came before the outcome; 4096 bytes a step, the last one short.
    ASSERT_EQ(probe.progress.size(), (total + 4095) / 4096);
    // Report i says (i + 1) * 4096 bytes out of the total, capped at the total for the last one.
    for (qsizetype i = 0; i < probe.progress.size(); ++i) {
        EXPECT_EQ(probe.progress[i].first, total);
        EXPECT_EQ(probe.progress[i].second, std::min<qint64>(total, (i + 1) * 4096)) << i;
    }
    // No progress or finished signal may be handled on a worker thread.
    EXPECT_FALSE(probe.offMainThread);
    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].body, body);
    // No Expect header even above 1 MiB, and the Content-Length equals the full body.
    EXPECT_EQ(log[0].headerCount("Expect"), 0);
    EXPECT_EQ(log[0].header("Content-Length"), QByteArray::number(total));
}

TEST_F(HttpClientTest, CookiesAreSharedBetweenClients)
{
    HttpClient first(HttpClient::AgentTexts().first());
    HttpClient second(HttpClient::AgentTexts().last());
    ClientProbe one(&first);
    ClientProbe two(&second);

    // Before any login the second client is refused with 403, which is reported as HttpError, not
    // as a transport failure.
    const HttpClient::Result before = two.perform(get(host().url(QStringLiteral("/private"))));
    EXPECT_EQ(before.outcome, HttpClient::Outcome::HttpError);
    EXPECT_EQ(before.status, 403);

    // The first client logs in; the host answers with a session cookie.
    const HttpClient::Result login =
        one.perform(get(host().url(QStringLiteral("/login?user=ann&pass=pw"))));
    EXPECT_EQ(login.body, QByteArray("Welcome ann\n"));

    // The second client now gets through, so the cookie set on the first client is seen by the
    // second.
    const HttpClient::Result after = two.perform(get(host().url(QStringLiteral("/private"))));
    EXPECT_EQ(after.outcome, HttpClient::Outcome::Success);
    EXPECT_EQ(after.body, QByteArray("secret ok\n"));
    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 3);
    // log[2] is the second client's repeated /private request.
    EXPECT_TRUE(log[2].header("Cookie").startsWith("session=")) << log[2].header("Cookie").data();
}

struct RedirectCase
{
    QString endpoint;
    bool post;
    QString finalMethod;
    friend void PrintTo(const RedirectCase &c, std::ostream *os)
    {
        *os << (c.post ? "POST " : "GET ") << c.endpoint.toStdString();
    }
};

class HttpClientRedirectTest : public HostTest, public ::testing::WithParamInterface<RedirectCase>
{
};

// "?to=/echo" names the redirect's target; exactly two requests must reach the host, the
// redirecting one and the final one.
TEST_P(HttpClientRedirectTest, FollowsToTheFinalPage)
{
    const RedirectCase &c = GetParam();
    HttpClient client(HttpClient::AgentTexts().first());
    ClientProbe probe(&client);
    const QString url = host().url(c.endpoint + QStringLiteral("?to=/echo"));
    const HttpClient::Result result =
        probe.perform(c.post ? postForm(url, "&field=value") : get(url));
    EXPECT_EQ(result.outcome, HttpClient::Outcome::Success);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.startsWith("method " + c.finalMethod.toUtf8() + "\npath /echo\n"))
        << result.body.constData();

    const QList<RecordedRequest> log = host().requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].path, c.endpoint);
    EXPECT_EQ(log[1].path, QLatin1String("/echo"));
    EXPECT_EQ(log[1].method, c.finalMethod);
    // The body is checked only where the method was kept, since a request turned into GET carries
    // none.
    if (c.finalMethod == QLatin1String("POST")) {
        EXPECT_EQ(log[1].body, QByteArray("&field=value"));
    }
}

// Plain GETs stay GET; a POST to /redirect or /redirect303 becomes a GET, while 307 and 308 keep
// POST and the body.
INSTANTIATE_TEST_SUITE_P(
    Redirects, HttpClientRedirectTest,
    ::testing::Values(RedirectCase{QStringLiteral("/redirect"), false, QStringLiteral("GET")},
                      RedirectCase{QStringLiteral("/redirect301"), false, QStringLiteral("GET")},
                      RedirectCase{QStringLiteral("/redirect"), true, QStringLiteral("GET")},
                      RedirectCase{QStringLiteral("/redirect303"), true, QStringLiteral("GET")},
                      // 307 and 308 keep the method: the body is sent again.
                      RedirectCase{QStringLiteral("/redirect307"), true, QStringLiteral("POST")},
                      RedirectCase{QStringLiteral("/redirect308"), true, QStringLiteral("POST")}));

// --- outcomes -----------------------------------------------------------------

struct OutcomeCase
{
    QString pathAndQuery; // "@CLOSED@" for a port that nothing listens on
    HttpClient::Outcome outcome;
    int status;
    QByteArray body;      // checked when not empty
    qint64 bodySize = -1; // checked when not negative
    friend void PrintTo(const OutcomeCase &c, std::ostream *os)
    {
        *os << c.pathAndQuery.toStdString();
    }
};

class HttpClientOutcomeTest : public HostTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(HttpClientOutcomeTest, OneOutcomePerRequest)
{
    const OutcomeCase &c = GetParam();
    HttpClient client(HttpClient::AgentTexts().first());
    ClientProbe probe(&client);
    // closedPort() gives a port that was free just before, so the connection is refused.
    const QString url =
        c.pathAndQuery == QLatin1String("@CLOSED@")
            ? QStringLiteral("http://127.0.0.1:%1/echo").arg(ImageHostProcess::closedPort())
            : host().url(c.pathAndQuery);
    const HttpClient::Result result = probe.perform(get(url));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.status, c.status);
    if (!c.body.isEmpty()) {
        EXPECT_EQ(result.body, c.body);
    }
    if (c.bodySize >= 0) {
        EXPECT_EQ(result.body.size(), c.bodySize);
    }

    // The client stays usable, and the failed request reported nothing more.
    EXPECT_EQ(probe.perform(get(host().url(QStringLiteral("/page?body=next")))).body,
              QByteArray("next"));
    // Two results in all, the tested one and the follow-up, so the failed request produced one
    // finished signal and no late second one.
    EXPECT_EQ(probe.results.size(), 2);
}

// A 206 counts as Success while a 201 is HttpError; a 404 keeps its page body; /break gives
// ConnectionLost with status 200 because the status line arrived before the cut; 32 << 20 =
// 33554432 bytes still succeed, while 32.001 MiB or an endless body give TooLarge.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HttpClientOutcomeTest,
    ::testing::Values(
        OutcomeCase{QStringLiteral("/page?body=hello"), HttpClient::Outcome::Success, 200, "hello"},
        OutcomeCase{QStringLiteral("/empty"), HttpClient::Outcome::Success, 200, {}, 0},
        OutcomeCase{QStringLiteral("/status/206"), HttpClient::Outcome::Success, 206,
                    "<html><body><h1>Error 206</h1><p>page body for 206</p></body></html>"},
        OutcomeCase{QStringLiteral("/status/404"), HttpClient::Outcome::HttpError, 404,
                    "<html><body><h1>Error 404</h1><p>page body for 404</p></body></html>"},
        OutcomeCase{QStringLiteral("/status/201"), HttpClient::Outcome::HttpError, 201, {}},
        OutcomeCase{QStringLiteral("/status/500"), HttpClient::Outcome::HttpError, 500, {}},
        OutcomeCase{QStringLiteral("/break"), HttpClient::Outcome::ConnectionLost, 200, {}},
        OutcomeCase{QStringLiteral("/hangup"), HttpClient::Outcome::Unreachable, 0, {}},
        OutcomeCase{QStringLiteral("/garbage"), HttpClient::Outcome::Unreachable, 0, {}},
        OutcomeCase{QStringLiteral("@CLOSED@"), HttpClient::Outcome::Unreachable, 0, {}},
        // The limit is 32 MiB: an answer of exactly that size still arrives whole.
        OutcomeCase{QStringLiteral("/huge?mb=32"), HttpClient::Outcome::Success, 200, {}, 32 << 20},
        OutcomeCase{QStringLiteral("/huge?mb=32.001"), HttpClient::Outcome::TooLarge, 200, {}},
        OutcomeCase{QStringLiteral("/endless"), HttpClient::Outcome::TooLarge, 200, {}}));

// --- abort ------------------------------------------------------------------------

TEST_F(HttpClientTest, AbortStopsTheTransferAtOnceAndReportsNothing)
{
    // Held in a unique_ptr so the client can be destroyed in the middle of a transfer later in the
    // test.
    auto client = std::make_unique<HttpClient>(HttpClient::AgentTexts().first());
    ClientProbe probe(client.get());
    // A separate spy, so the test can wait for the first progress report rather than for an
    // outcome.
    QSignalSpy progress(client.get(), &HttpClient::progress);
    // A silent host: nothing but the abort can wake the transfer.
    client->send(postForm(host().url(QStringLiteral("/slow?seconds=5")), "&a=1"));
    ASSERT_TRUE(progress.wait(10000)); // the body is out; the answer is five seconds away
    // The request is still in flight, waiting on the host's five-second silence.
    EXPECT_TRUE(client->busy());

    QElapsedTimer clock;
    clock.start();
    client->abort();
    // busy() must already be false when abort() returns.
    EXPECT_FALSE(client->busy());
    // The next request on the same client is not held up by the aborted one.
    const HttpClient::Result next = probe.perform(get(host().url(QStringLiteral("/page?body=b"))));
    EXPECT_EQ(next.body, QByteArray("b"));
    // The 500 ms bound covers the abort and the whole next request, far below the five seconds the
    // host stays silent.
    EXPECT_LT(clock.elapsed(), 500);
    // Only the follow-up produced a result; the aborted request reported nothing.
    ASSERT_EQ(probe.results.size(), 1);

    // A client destroyed in the middle of a transfer does not wait for it either.
    client->send(get(host().url(QStringLiteral("/slow?seconds=5"))));
    clock.restart();
    // Destroying the client with a request in flight must return at once, and no outcome may be
    // emitted for that request.
    client.reset();
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(probe.results.size(), 1);
}

// --- browser identities ---------------------------------------------------------

TEST(HttpClientAgents, TwentyTwoDistinctIdentitiesAllDrawn)
{
    const QStringList &texts = HttpClient::AgentTexts();
    // 22 entries, and the QSet below shows no two are equal.
    ASSERT_EQ(texts.size(), 22);
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), 22);
    // Fixing the first and the last text makes the list's order part of what is tested.
    EXPECT_EQ(texts.first(), QLatin1String("Mozilla/5.0 (Windows; U; Windows NT 5.2; en-US; "
                                           "rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7"));
    EXPECT_EQ(texts.last(), QLatin1String("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; "
                                          "Avant Browser; Avant Browser; .NET CLR 1.1.4322)"));

    // 2000 draws miss one of 22 entries with a probability below 1e-38.
    QSet<QString> drawn;
    for (int i = 0; i < 2000; ++i) {
        const QString text = HttpClient::RandomAgentText();
        // Every draw must be one of the listed texts.
        ASSERT_TRUE(texts.contains(text)) << text.toStdString();
        drawn.insert(text);
    }
    // All 22 texts were drawn at least once.
    EXPECT_EQ(drawn.size(), 22);
}
