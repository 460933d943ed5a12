/*
 * Wraps one HttpClient per downloader: Download records the caller's stream and viewer, derives
 * FileName and sends a GET limited to kTimeoutSeconds, and the client's finished answer is passed
 * on as OnDone only when it succeeded and fits kMaxSize.
 */
#include "download.h"

#include "fileutils.h"
#include "httpclient.h"

#include <QUrl>

namespace lumenbox {

namespace {

QString agentText()
{
    return QStringLiteral("Lumenbox/") + FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d"));
}

} // namespace

TDownload::TDownload(QObject *owner)
    : QObject(owner)
    , m_client(new HttpClient(agentText(), this))
{
    connect(m_client, &HttpClient::finished, this, [this](const HttpClient::Result &result) {
        // Failures and oversized answers end here silently, so the handler hears of successes
        // only.
        if (result.outcome != HttpClient::Outcome::Success || result.body.size() > kMaxSize)
            return;
        Q_EMIT OnDone(this, result.body.size(), result.body);
    });
}

TDownload::~TDownload() = default;

void TDownload::Download(const QString &url, QIODevice *stream, QObject *viewer)
{
    Url = url;
    Stream = stream;
    Viewer = viewer;
    const QString path = QUrl(url).path();
    FileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    HttpClient::Request request;
    request.url = HttpClient::NormalizeUrl(url);
    request.timeoutSeconds = kTimeoutSeconds;
    m_client->send(request);
}

} // namespace lumenbox
