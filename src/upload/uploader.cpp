#include "uploader.h"

#include "cataloguecache.h"
#include "error.h"
#include "multipartbody.h"
#include "servicesfile.h"
#include "settingsstore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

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

std::shared_ptr<const TUploadServices> openCatalogue(const QString &file)
{
    return CatalogueCache::get(file.isEmpty() ? ServicesFilePath() : file);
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
// no time spent decoding and encoding it again.
FilePart encodeImage(TFileEntry entry, const QString &sizeSpec)
{
    const OutputName out = outputName(entry.Path);
    FilePart part;
    part.fileName = out.fileName;
    static const QMimeDatabase mimes;
    part.mediaType =
        mimes.mimeTypeForFile(part.fileName, QMimeDatabase::MatchExtension).name().toUtf8();
    if (out.format == QLatin1String("JPG") && entry.IsUnchangedJpeg(sizeSpec)) {
        part.original = entry.Path;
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

QString TUploader::setting(const QString &name) const
{
    const auto it = m_overrides.constFind(name);
    if (it != m_overrides.constEnd())
        return it.value();
    return TUploadServices::ReadSetting(m_serviceUrl, name);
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
        m_runner = std::make_unique<ScriptRunner>(
            script, ScriptRunner::ImageFields{m_entry->Title, m_entry->Comments, m_entry->Tags},
            [this](const QString &name) { return setting(name); });
        runCommands();
    });
}

void TUploader::runCommands()
{
    while (!m_stopped) {
        const ScriptRunner::Action action = m_runner->next();
        switch (action.kind) {
        case ScriptRunner::Action::Status:
            Q_EMIT OnStatusChange(this, action.text);
            continue;
        case ScriptRunner::Action::Send:
            sendRequest(action.request);
            return;
        case ScriptRunner::Action::Done:
            return succeed();
        case ScriptRunner::Action::Failed:
            return fail(redacted(action.text));
        }
    }
}

void TUploader::sendRequest(const UploadRequest &request)
{
    HttpClient::Request wire;
    wire.url = HttpClient::NormalizeUrl(request.url);
    wire.referer = request.referer;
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
    case HttpClient::Outcome::HttpError:
        writeErrorFile(result.body);
        return fail(httpErrorText(result.status));
    }
}

QStringList TUploader::secrets() const
{
    // Every setting of the service long enough to be a key or a password.
    QStringList values;
    for (const QString &value : m_overrides) {
        if (value.size() >= 4)
            values.append(value);
    }
    const QString group = SettingsStore::serviceGroup(m_serviceUrl);
    for (const QString &key : SettingsStore::keys(group)) {
        const QString value = SettingsStore::value(group, key).toString();
        if (value.size() >= 4)
            values.append(value);
    }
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
    Q_EMIT OnError(this, message);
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
