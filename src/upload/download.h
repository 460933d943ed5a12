#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QIODevice;

namespace lumenbox {

class HttpClient;

// Fetches one address in the background (a GET on its own HTTP client) and reports
// a successful download on the thread that owns it. A failed download reports
// nothing. The caller's handler frees the downloader; a downloader freed before its
// completion (with the window that owns it) reports nothing either.
class TDownload : public QObject
{
    Q_OBJECT
public:
    explicit TDownload(QObject *owner = nullptr);
    ~TDownload() override;

    // Keeps the three, computes FileName and starts the GET; returns at once.
    void Download(const QString &url, QIODevice *stream, QObject *viewer);

    QString Url;
    QIODevice *Stream = nullptr; // the caller's, kept for its handler
    QPointer<QObject> Viewer;    // the caller's, kept for its handler
    QString FileName;            // the address's last path segment, lowered

    // How long one download may take, and how large its answer may be.
    static constexpr int kTimeoutSeconds = 120;
    static constexpr qint64 kMaxSize = 16ll << 20;

Q_SIGNALS:
    // A successful download (status 200 or 206, the whole body): the sender, the
    // body's size and the body.
    void OnDone(lumenbox::TDownload *sender, qint64 size, const QByteArray &body);

private:
    HttpClient *m_client = nullptr;
};

} // namespace lumenbox
