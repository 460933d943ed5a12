#pragma once

#include "copyfolder.h"
#include "templatemanager.h"
#include "xmldocument.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <thread>

namespace lumenbox {

class TFileEntry;

// Builds a web album on its own thread: resized copies and thumbnails of the
// images that are not uploaded, the album document, one page per stylesheet of the
// template, then the template's static files. OnProgress follows every entry of the
// image phase and OnDone ends every run exactly once, both on the owner's thread.
// Failures end the run silently, as far as it got.
class TTemplateMaker : public QObject
{
    Q_OBJECT
public:
    explicit TTemplateMaker(QObject *parent = nullptr);
    ~TTemplateMaker() override;

    const TTemplate *Template = nullptr;
    QList<TFileEntry *> *Entries = nullptr; // sorted in place by Order
    QString Title;
    QString OutputFolder; // with a trailing separator
    QString ImagesFolder; // empty: "images"
    int ResizePreset = 0;
    QString ThumbnailSize; // "WxH" or one number
    QString ImageFormat;   // "JPG", "GIF" or "PNG", with or without "."
    std::optional<QList<QStringList>> Params; // per form, "name=value" strings
    MessageCallback ShowMessage;              // the invalid-mask message

    void start();
    void Terminate() { m_stop = true; }
    int Percent() const { return m_percent; }
    int LocalCount() const { return m_localCount; }
    // Whether the last run wrote its pages (false when it ended early).
    bool pagesWritten() const { return m_pagesWritten; }
    // The album document of the last run, as text (for tests and diagnostics).
    QByteArray AlbumDocument() const;

Q_SIGNALS:
    void OnProgress(lumenbox::TTemplateMaker *sender);
    void OnDone(lumenbox::TTemplateMaker *sender);

private:
    void run();
    bool imagePhase();
    bool processEntry(int index);
    void buildDocument();
    bool pagePhase(const QString &outputBase);
    void copyPhase(const QString &outputBase);
    void entryFinished(int index, bool ok);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_pagesWritten{false};
    int m_localCount = 0;
    QString m_imagesFolder;
    QString m_format;
    XmlDocument m_album;
    // Progress is reported in entry order on the owner's thread.
    int m_nextReport = 0;
    QList<int> m_finished; // 1 done, -1 failed, 0 pending; owner's thread only
};

// Writes `text` as lines ended by CR LF (the last line too) in `encoding`.
QByteArray WithCrLfLines(const QByteArray &text, const QByteArray &encoding);

} // namespace lumenbox
