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
#include <vector>

namespace lumenbox {

class TFileEntry;

// Builds a web album on its own thread: resized copies and thumbnails of the
// images that are not uploaded, the album document, one page per stylesheet of the
// template, then the template's static files. OnProgress follows every entry of the
// image phase, OnNote every remark of the run (a picture left out, a symbolic link
// not followed, what ended the run) and OnDone ends every run exactly once, all on
// the owner's thread. A picture that cannot be read is left out and the album made
// from the rest; other failures end the run as far as it got, with a note.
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
    // The pages the last run wrote, in the template's order (read after OnDone).
    QStringList pages() const { return m_pages; }
    // What ended the last run early; empty when it ran to its end or was stopped
    // (read after OnDone).
    QString failure() const { return m_failure; }
    // Every note of the run so far, in order (owner's thread).
    QStringList notes() const { return m_notes; }
    // The album document of the last run, as text (for tests and diagnostics).
    QByteArray AlbumDocument() const;

Q_SIGNALS:
    void OnProgress(lumenbox::TTemplateMaker *sender);
    void OnDone(lumenbox::TTemplateMaker *sender);
    void OnNote(lumenbox::TTemplateMaker *sender, const QString &note);

private:
    void run();
    bool outputFolderAllowed();
    bool imagePhase();
    bool processEntry(int index, int thumbWidth, int thumbHeight);
    bool isLocal(qsizetype index) const { return m_imageUrls.at(index).isEmpty(); }
    void buildDocument();
    bool pagePhase(const QString &outputBase);
    void copyPhase(const QString &outputBase);
    void entryFinished(int index, bool ok);
    // From any thread: a note for the owner, delivered in order.
    void note(const QString &text);
    // Ends the run: `text` becomes failure() and a note.
    void fail(const QString &text);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_pagesWritten{false};
    QStringList m_pages;   // worker's, read after the run
    QString m_failure;     // worker's, read after the run
    QStringList m_notes;   // owner's thread
    // Per entry, fixed at the start of the image phase: the addresses the album
    // document may carry (empty: shown from the album folder), and whether the
    // picture was left out (written by one worker per entry, read after they end).
    QStringList m_imageUrls;
    QStringList m_thumbUrls;
    std::vector<char> m_leftOut;
    int m_localCount = 0;
    QString m_imagesFolder;
    QString m_format;
    XmlDocument m_album;
    // Progress is reported in entry order on the owner's thread.
    int m_nextReport = 0;
    QList<int> m_finished; // 1 done, -1 failed, 0 pending; owner's thread only
};

// The address as an album page may use it: an http or https address, or a relative
// one (no scheme, not starting with two slashes), without surrounding blanks. Empty for
// anything else ("javascript:", "data:", "//host/..."): pages must never carry
// an address that runs script or reaches a file or share on the viewer's machine.
QString AlbumAddress(const QString &address);

// Writes `text` as lines ended by CR LF (the last line too) in `encoding`.
QByteArray WithCrLfLines(const QByteArray &text, const QByteArray &encoding);

} // namespace lumenbox
