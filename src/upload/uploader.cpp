#include "uploader.h"

#include "cataloguecache.h"
#include "error.h"
#include "metadatafilter.h"
#include "multipartbody.h"
#include "servicesfile.h"
#include "settingsstore.h"
#include "settingspage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace lumenbox {

namespace {

const QString kConnectionLost = QStringLiteral(
    "Connection lost. Please check your Internet connection and retry your HTTP request again "
    "later.");
const QString kUnreachable = QStringLiteral(
    "Host is unreachable. Please check your Internet connection and retry your HTTP request "
    "again later.");
const QString kAborted = QStringLiteral("Aborted by user.");

QString httpErrorText(int status)
{
    if (status == 404)
        return QStringLiteral("HTTP Error #404: Document not found");
    if (status == 500)
        return QStringLiteral("HTTP Error #500: CGI script failed");
    return QStringLiteral("HTTP Error #%1").arg(status);
}

// A run that fails always says why, also when nothing more precise is known.
const QString kUploadFailed = QStringLiteral("Upload failed.");
// How long one request may take, redirects included, unless the option
// "request_timeout" (seconds; 0 for no limit) says otherwise. Generous: a large
// picture over a slow line takes minutes; a host that trickles its answer never ends.
constexpr int kDefaultRequestTimeout = 900;
// Setting values shorter than this are not blanked out of messages: they would
// blank ordinary words and numbers with them.
constexpr qsizetype kMinMaskedLength = 4;

std::shared_ptr<const TUploadServices> openCatalogue(const QString &file)
{
    return CatalogueCache::get(file.isEmpty() ? ServicesFilePath() : file);
}

int requestTimeout()
{
    bool ok = false;
    const int seconds = ReadOption(QStringLiteral("request_timeout")).trimmed().toInt(&ok);
    return ok && seconds >= 0 ? seconds : kDefaultRequestTimeout;
}

// Settings that hold secrets by their name.
bool secretByName(const QString &name)
{
    static const char *const words[] = {"key", "token", "hash", "pass", "secret"};
    for (const char *word : words) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The settings page of a service (the last entry with the identifier counts); empty
// when it has none.
QString settingsPage(const TUploadServices &services, const QString &serviceUrl)
{
    QString page;
    for (const TServiceItem &item : services.ServicesList()) {
        if (item.Url == serviceUrl)
            page = TUploadServices::CleanedXml(FindChild(item.Node, QStringLiteral("Settings")));
    }
    return page;
}

// What the file field of a request carries.
struct FilePart
{
    QString fileName;
    QByteArray mediaType;
    QByteArray data;  // the encoded picture, or
    QString original; // the file whose own bytes are sent
};

// The file name the host gets and the format the picture goes out in.
struct OutputName
{
    QString fileName;
    QString format; // "JPG", "GIF" or "PNG"
};

OutputName outputName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString own = dot < 0 ? QString() : name.mid(dot).toUpper();
    QString extension;
    OutputName out;
    out.format = TFileEntry::OutputFormat(own, extension);
    // The extension is replaced when it differs, so the name loses it when the
    // default format names none.
    out.fileName = extension == own ? name : (dot < 0 ? name : name.left(dot)) + extension;
    return out;
}

// Loads the image full size with the size limit, encodes it as the service gets it
// and names it. Runs off the main thread on a copy of the entry. A JPEG that would
// come out of that unchanged goes out as it is: no second lossy compression, and
// no time spent decoding and encoding it again. Unless the option "keep_metadata"
// is "1" or "true", every JPEG and PNG leaves without its Exif (camera, GPS
// position), XMP, IPTC and comments; a file whose metadata cannot be removed
// safely is not sent at all.
FilePart encodeImage(TFileEntry entry, const QString &sizeSpec)
{
    const QString keep = ReadOption(QStringLiteral("keep_metadata")).trimmed();
    const bool keepMetadata =
        keep == QLatin1String("1") || keep.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    const OutputName out = outputName(entry.Path);
    FilePart part;
    part.fileName = out.fileName;
    static const QMimeDatabase mimes;
    part.mediaType =
        mimes.mimeTypeForFile(part.fileName, QMimeDatabase::MatchExtension).name().toUtf8();
    if (out.format == QLatin1String("JPG") && entry.IsUnchangedJpeg(sizeSpec)) {
        if (keepMetadata) {
            part.original = entry.Path;
            return part;
        }
        QFile file(entry.Path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError)
            throw Error(QStringLiteral("Cannot read file %1").arg(entry.Path));
        part.data = imaging::stripJpegMetadata(std::move(bytes), entry.Path);
        return part;
    }
    QImage picture;
    entry.Load(picture, false, sizeSpec);
    if (picture.isNull())
        throw Error(QStringLiteral("Cannot open file %1").arg(entry.Path));
    const QString name = QFileInfo(entry.Path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString outputExtension;
    QBuffer buffer(&part.data);
    buffer.open(QIODevice::WriteOnly);
    entry.EncodeToStream(picture, dot < 0 ? QString() : name.mid(dot).toUpper(), outputExtension,
                         buffer);
    buffer.close();
    if (!keepMetadata)
        part.data = imaging::stripMetadata(std::move(part.data), entry.Path);
    return part;
}

} // namespace

TUploader::TUploader(const QString &servicesFile, int startDelayMs, QObject *parent)
    : QObject(parent)
    , m_services(openCatalogue(servicesFile))
    , m_startDelay(startDelayMs)
    , m_agent(HttpClient::RandomAgentText())
    , m_client(new HttpClient(m_agent, this))
    , m_buildCancelled(std::make_shared<std::atomic<bool>>(false))
{
    connect(m_client, &HttpClient::progress, this,
            [this](qint64 total, qint64 done) { Q_EMIT OnProgress(this, total, done); });
    connect(m_client, &HttpClient::finished, this, &TUploader::clientFinished);
}

TUploader::~TUploader()
{
    *m_buildCancelled = true;
}

void TUploader::SetFileEntry(TFileEntry *entry)
{
    m_entry = entry;
}

void TUploader::SetSettingOverrides(const QMap<QString, QString> &settings)
{
    m_overrides = settings;
}

ScriptRunner::SettingReader TUploader::settingReader() const
{
    // Called from the thread that runs the script's commands: it works on copies. A
    // setting never stored takes the default its settings page shows.
    return [overrides = m_overrides, serviceUrl = m_serviceUrl,
            defaults = m_pageDefaults](const QString &name) {
        const auto it = overrides.constFind(name);
        if (it != overrides.constEnd())
            return it.value();
        if (TUploadServices::HasSetting(serviceUrl, name))
            return TUploadServices::ReadSetting(serviceUrl, name);
        return defaults.value(name);
    };
}

void TUploader::start()
{
    Q_ASSERT(!m_started);
    m_started = true;
    if (!m_entry) {
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("No image to upload.")); });
        return;
    }
    m_serviceUrl = m_entry->ServiceUrl;
    m_path = m_entry->Path;
    QTimer::singleShot(m_startDelay, this, [this] {
        if (m_stopped)
            return;
        XmlNode script;
        try {
            if (m_services->ServicesListIndexByUrl(m_serviceUrl) < 0)
                return fail(QStringLiteral("The upload service \"%1\" is not in the services "
                                           "file.")
                                .arg(m_serviceUrl));
            script = m_services->GetUploaderScript(m_serviceUrl);
        } catch (const Error &e) {
            return fail(e.message());
        }
        if (!script)
            return fail(QStringLiteral("The upload service \"%1\" has no upload script.")
                            .arg(m_serviceUrl));
        const QString page = settingsPage(*m_services, m_serviceUrl);
        m_passwordFields = PasswordFieldNames(page);
        m_pageDefaults = SettingsPageDefaults(page);
        m_runner = std::make_shared<ScriptRunner>(
            script, ScriptRunner::ImageFields{m_entry->Title, m_entry->Comments, m_entry->Tags},
            settingReader());
        runCommands();
    });
}

void TUploader::runCommands()
{
    // The commands up to the next request run on a pool thread: checking a host's
    // answer against the script's patterns can take a while (within the bounds of
    // the pattern matcher), and the window must stay responsive and able to abort
    // meanwhile. The job keeps the script's document and the runner alive; its
    // actions are handled here, unless the run ended in the meantime.
    const QPointer<TUploader> self(this);
    QThreadPool::globalInstance()->start([self, runner = m_runner, services = m_services] {
        QList<ScriptRunner::Action> actions;
        do {
            actions.append(runner->next());
        } while (actions.last().kind == ScriptRunner::Action::Status);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, actions] {
                if (self && !self->m_stopped)
                    self->handleActions(actions);
            },
            Qt::QueuedConnection);
    });
}

void TUploader::handleActions(const QList<ScriptRunner::Action> &actions)
{
    for (const ScriptRunner::Action &action : actions) {
        if (m_stopped)
            return; // a status handler aborted the run
        switch (action.kind) {
        case ScriptRunner::Action::Status:
            Q_EMIT OnStatusChange(this, action.text);
            break;
        case ScriptRunner::Action::Send:
            return sendRequest(action.request);
        case ScriptRunner::Action::Done:
            return succeed();
        case ScriptRunner::Action::Failed:
            return fail(action.text);
        }
    }
}

void TUploader::sendRequest(const UploadRequest &request)
{
    HttpClient::Request wire;
    wire.url = HttpClient::NormalizeUrl(request.url);
    wire.referer = request.referer;
    wire.timeoutSeconds = requestTimeout();
    if (request.fileFields.isEmpty()) {
        wire.post = !request.formText.isEmpty();
        if (wire.post) {
            wire.contentType = "application/x-www-form-urlencoded";
            wire.body = request.formText;
        }
        m_client->send(wire);
        return;
    }

    // The image is decoded and encoded on a pool thread from a copy of the entry;
    // the body comes back here to be sent.
    wire.post = true;
    const QByteArray boundary = MultipartBody::boundaryFor(QDateTime::currentDateTime());
    wire.contentType = MultipartBody::contentType(boundary);
    TFileEntry copy = *m_entry;
    const QString sizeSpec = ReadOption(QStringLiteral("default_size"));
    const QPointer<TUploader> self(this);
    const auto cancelled = m_buildCancelled;
    QThreadPool::globalInstance()->start([=]() mutable {
        QByteArray body;
        QString error;
        try {
            FilePart part = encodeImage(std::move(copy), sizeSpec);
            MultipartBody multipart(boundary);
            for (const QString &name : request.fileFields) {
                if (part.original.isEmpty())
                    multipart.addFile(name, part.fileName, part.mediaType, part.data);
                else if (!multipart.addFileFrom(name, part.fileName, part.mediaType,
                                                part.original))
                    throw Error(QStringLiteral("Cannot read file %1").arg(part.original));
            }
            part.data = QByteArray();
            for (const auto &[name, value] : request.formFields)
                multipart.addField(name, value);
            body = multipart.finish();
        } catch (const Error &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (*cancelled)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancelled, wire, body = std::move(body), error]() mutable {
                if (!self || *cancelled || self->m_stopped)
                    return;
                if (!error.isEmpty())
                    return self->fail(error);
                wire.body = std::move(body);
                self->m_client->send(wire);
            },
            Qt::QueuedConnection);
    });
}

void TUploader::clientFinished(const HttpClient::Result &result)
{
    if (m_stopped)
        return;
    switch (result.outcome) {
    case HttpClient::Outcome::Success:
        m_runner->requestSucceeded(result.body);
        return runCommands();
    case HttpClient::Outcome::ConnectionLost:
        return fail(kConnectionLost);
    case HttpClient::Outcome::Unreachable:
        return fail(kUnreachable);
    case HttpClient::Outcome::TooLarge:
        return fail(QStringLiteral("The host answered with more than %1 MiB; the upload was "
                                   "stopped.")
                        .arg(HttpClient::kMaxResponse >> 20));
    case HttpClient::Outcome::TlsFailure:
        return fail(QStringLiteral("The secure connection to the host failed (%1). Please check "
                                   "the date and time of this computer and retry later.")
                        .arg(result.detail));
    case HttpClient::Outcome::TimedOut:
        return fail(QStringLiteral("The host did not complete the request within %1 seconds, so "
                                   "it was stopped. Please retry your HTTP request again later.")
                        .arg(requestTimeout()));
    case HttpClient::Outcome::HttpError:
        writeErrorFile(result.body);
        return failWithHostText(result.status, result.body);
    }
}

void TUploader::failWithHostText(int status, const QByteArray &body)
{
    const ErrorPattern pattern = m_runner->errorPattern();
    if (pattern.isEmpty() || body.isEmpty())
        return fail(httpErrorText(status));
    // The host's own words, when the script's error pattern finds them in the error
    // page, say more than the status; they are looked for off the main thread like
    // every other check of an answer.
    const QPointer<TUploader> self(this);
    QThreadPool::globalInstance()->start([self, pattern, body, status] {
        const QString text = FindErrorText(pattern, body);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, status, text] {
                if (self && !self->m_stopped)
                    self->fail(text.isEmpty() ? httpErrorText(status)
                                              : httpErrorText(status) + QStringLiteral(": ")
                                                    + text.simplified());
            },
            Qt::QueuedConnection);
    });
}

QStringList TUploader::secrets() const
{
    // The values of the service's secret settings: the password fields of its
    // settings page and the settings named as keys, tokens, hashes, passwords or
    // secrets; longest first, so that no part of a longer one stays visible.
    auto isSecret = [this](const QString &name) {
        return secretByName(name) || m_passwordFields.contains(name);
    };
    QStringList values;
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
        if (isSecret(it.key()) && it.value().size() >= kMinMaskedLength)
            values.append(it.value());
    }
    for (const QString &key : TUploadServices::SettingNames(m_serviceUrl)) {
        if (!isSecret(key))
            continue;
        const QString value = TUploadServices::ReadSetting(m_serviceUrl, key);
        if (value.size() >= kMinMaskedLength)
            values.append(value);
    }
    for (auto it = m_pageDefaults.cbegin(); it != m_pageDefaults.cend(); ++it) {
        if (isSecret(it.key()) && it.value().size() >= kMinMaskedLength)
            values.append(it.value());
    }
    std::sort(values.begin(), values.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return values;
}

QString TUploader::redacted(QString text) const
{
    for (const QString &secret : secrets())
        text.replace(secret, QStringLiteral("********"));
    return text;
}

void TUploader::writeErrorFile(const QByteArray &body) const
{
    // The host's error page, for the user to read; service secrets are blanked out.
    QByteArray text = body;
    for (const QString &secret : secrets())
        text.replace(secret.toUtf8(), "********");
    QSaveFile file(QStringLiteral("error.txt"));
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(text);
        file.commit();
    }
}

QString TUploader::GetParsedParam(const QString &name) const
{
    return m_runner ? m_runner->GetParsedParam(name) : QString();
}

void TUploader::Abort()
{
    if (m_stopped)
        return;
    disconnect(m_client, nullptr, this, nullptr);
    m_client->abort();
    fail(kAborted);
}

void TUploader::fail(const QString &message)
{
    if (m_stopped)
        return;
    m_stopped = true;
    *m_buildCancelled = true;
    m_client->abort();
    const QString text = redacted(message);
    Q_EMIT OnError(this, text.trimmed().isEmpty() ? kUploadFailed : text);
    deleteLater();
}

void TUploader::succeed()
{
    if (m_stopped)
        return;
    m_stopped = true;
    Q_EMIT OnDone(this);
    deleteLater();
}

} // namespace lumenbox
