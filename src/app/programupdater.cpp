/*
 * Fetches the update information file and, on request, streams the archive it names into a
 * QSaveFile in the program folder while hashing it. At most one reply is in flight, and m_reply
 * marks it: busy() is true from get() until a finished handler or dropReply clears it. check is
 * followed by one checked signal, and download by either downloaded or failed. cancel and
 * dropReply disconnect the reply first, so its finished handler never runs. The archive is
 * committed only after its byte count and SHA-256 match the information file.
 */
#include "programupdater.h"

#include "error.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace lumenbox {

ProgramUpdater::ProgramUpdater(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{}

ProgramUpdater::~ProgramUpdater()
{
    // Aborts a transfer that is still running without any signal, because its connections are
    // removed first.
    dropReply();
}

QNetworkReply *ProgramUpdater::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Lumenbox/%1").arg(m_currentVersion));
    // Redirects are followed only to an address at least as safe (never https to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kStallTimeoutMs);
    // Kept as m_reply, which busy() tests and every handler reads from.
    m_reply = m_network->get(request);
    return m_reply;
}

void ProgramUpdater::check()
{
    Q_ASSERT(!busy());
    // Clears the previous result, so info() never shows a version from an earlier check.
    m_info = {};
    m_infoBytes.clear();
    m_error.clear();
    QNetworkReply *reply = get(m_infoUrl);
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        // Reads at most one byte past the limit: with a limit of N the buffer never holds more
        // than N+1 bytes, and reaching N+1 proves the file is too large.
        m_infoBytes += m_reply->read(kMaxUpdateInfo + 1 - m_infoBytes.size());
        if (m_infoBytes.size() > kMaxUpdateInfo) {
            // Disconnects the reply before aborting, so infoFinished does not run and checked is
            // emitted only this once.
            dropReply();
            Q_EMIT checked(
                CheckResult::Failed,
                tr("The update information is larger than %1 bytes.").arg(kMaxUpdateInfo));
        }
    });
    connect(reply, &QNetworkReply::finished, this, &ProgramUpdater::infoFinished);
}

void ProgramUpdater::infoFinished()
{
    // Takes what it needs from the reply before clearing m_reply, so busy() is already false when
    // a receiver of checked starts something new.
    QNetworkReply *reply = m_reply;
    m_infoBytes += reply->readAll();
    const QNetworkReply::NetworkError code = reply->error();
    const QString errorText = reply->errorString();
    const QUrl url = reply->url();
    m_reply = nullptr;
    reply->deleteLater();
    if (code != QNetworkReply::NoError) {
        Q_EMIT checked(CheckResult::Failed,
                       tr("Cannot fetch %1: %2").arg(m_infoUrl.toDisplayString(), errorText));
        return;
    }
    try {
        // Relative addresses in the file are taken from where it came from, after redirects.
        ProgramUpdateInfo info = ParseProgramUpdateInfo(m_infoBytes, url);
        // Versions that are the same or older count as current; only a strictly greater version is
        // kept in m_info.
        if (CompareVersions(info.version, m_currentVersion) <= 0) {
            Q_EMIT checked(CheckResult::Current, QString());
            return;
        }
        m_info = std::move(info);
        Q_EMIT checked(CheckResult::Newer, QString());
    } catch (const Error &e) {
        Q_EMIT checked(CheckResult::Failed, e.message());
    }
}

void ProgramUpdater::download()
{
    Q_ASSERT(!busy() && !m_info.version.isEmpty());
    m_error.clear();
    m_received = 0;
    m_hash.reset();
    const QString target = QDir(m_programFolder).filePath(QLatin1String(kUpdateArchiveName));
    // The archive gets its name only when it is whole and its checksum holds.
    m_archive = std::make_unique<QSaveFile>(target);
    if (!m_archive->open(QIODevice::WriteOnly)) {
        const QString message = tr("Cannot write %1: %2").arg(target, m_archive->errorString());
        m_archive.reset();
        Q_EMIT failed(message);
        return;
    }
    QNetworkReply *reply = get(m_info.archive);
    connect(reply, &QNetworkReply::readyRead, this, &ProgramUpdater::archiveData);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // When the server gives no length, the size from the information file is reported as the
        // total.
        Q_EMIT progress(received, total > 0 ? total : m_info.size);
    });
    connect(reply, &QNetworkReply::finished, this, &ProgramUpdater::archiveFinished);
}

void ProgramUpdater::archiveData()
{
    // The information file's size caps the download when it gives one; otherwise kMaxUpdateArchive
    // does.
    const qint64 limit = m_info.size >= 0 ? m_info.size : kMaxUpdateArchive;
    const QByteArray piece = m_reply->readAll();
    // Counted before hashing and writing, so a piece that goes over the limit is never written.
    m_received += piece.size();
    if (m_received > limit) {
        m_error = tr("The update archive is larger than the %1 bytes it should have.").arg(limit);
        m_reply->abort(); // finished follows and reports the error
        return;
    }
    m_hash.addData(piece);
    if (m_archive->write(piece) != piece.size()) {
        m_error = tr("Cannot write %1: %2").arg(m_archive->fileName(), m_archive->errorString());
        m_reply->abort();
    }
}

void ProgramUpdater::archiveFinished()
{
    QNetworkReply *reply = m_reply;
    // The last bytes may still be unread when finished arrives; archiveData reads them and applies
    // the same limit and write checks.
    if (m_error.isEmpty() && reply->error() == QNetworkReply::NoError)
        archiveData();
    // An error already set by archiveData wins over the abort error that its own abort caused.
    if (m_error.isEmpty() && reply->error() != QNetworkReply::NoError)
        m_error = tr("Cannot download %1: %2")
                      .arg(m_info.archive.toDisplayString(), reply->errorString());
    m_reply = nullptr;
    reply->deleteLater();
    if (m_error.isEmpty() && m_info.size >= 0 && m_received != m_info.size)
        m_error =
            tr("The update archive is %1 bytes instead of %2.").arg(m_received).arg(m_info.size);
    // toHex gives lowercase hex, so the comparison holds only when m_info.sha256 is lowercase hex
    // as well.
    if (m_error.isEmpty() && m_hash.result().toHex() != m_info.sha256)
        m_error = tr("The downloaded update does not match its SHA-256 checksum; it was "
                     "deleted.");
    if (m_error.isEmpty() && !m_archive->commit())
        m_error = tr("Cannot write %1: %2").arg(m_archive->fileName(), m_archive->errorString());
    m_archive.reset(); // without commit nothing is left behind
    if (m_error.isEmpty())
        Q_EMIT downloaded();
    else
        Q_EMIT failed(m_error);
}

void ProgramUpdater::cancel()
{
    // dropReply removes the connections, so neither failed nor downloaded follows; destroying the
    // uncommitted QSaveFile discards what was written.
    dropReply();
    m_archive.reset();
}

void ProgramUpdater::dropReply()
{
    // Does nothing when idle, which lets the destructor and cancel call it at any time.
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

} // namespace lumenbox
