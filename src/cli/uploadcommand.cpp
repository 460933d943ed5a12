/*
 * Runs the upload command. parse turns the arguments into Options and applies the stored-setting
 * overrides through OverrideOption as it goes. UploadRun makes one TFileEntry per file and feeds
 * the files to a TUploadingThreads pool, keeping at most the thread limit running. Each worker's
 * OnDone or OnError callback finishes its file, prints its line and starts the next pending file,
 * and the event loop quits once the pool is empty. StopSignals delivers SIGINT, SIGTERM and SIGHUP
 * into the loop, where a stop aborts the pool and reports the files not yet begun.
 */
#include "uploadcommand.h"

#include "clicommon.h"
#include "error.h"
#include "fileentry.h"
#include "settingsstore.h"
#include "textutils.h"
#include "uploader.h"
#include "uploadingthreads.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace lumenbox::cli {

const char kUploadUsage[] =
    "  lumenbox-cli upload --service ID [--services FILE] [--set NAME=VALUE]...\n"
    "                      [--size WxH] [--format JPG|GIF|PNG] [--threads N]\n"
    "                      [--timeout SECONDS] [--keep-metadata]\n"
    "                      [--title TEXT] [--tags TEXT] [--comments TEXT] FILE...\n"
    "      Uploads each picture to the service; prints\n"
    "      FILE<TAB>IMAGE_URL<TAB>THUMB_URL<TAB>DELETE_URL per uploaded file (empty\n"
    "      fields where the host gives no such address) and FILE: MESSAGE on stderr per\n"
    "      failure. --services takes a services file or a plain services document;\n"
    "      --set gives a service setting for this run only (settings never saved take\n"
    "      the defaults of the service's settings page); --size, --format and --threads\n"
    "      stand in for the stored upload settings; --timeout limits each request (0: no\n"
    "      limit); --keep-metadata sends camera data and GPS position along, which are\n"
    "      stripped otherwise.\n";

namespace {

struct Options
{
    QString service;
    QString servicesFile;
    // --set pairs by name; a repeated name keeps its last value, since QMap::insert replaces.
    QMap<QString, QString> settings;
    QString title, tags, comments;
    // hasTitle tells "--title ''" from no --title, because only the title falls back to the file
    // name when absent; the other two flags are set but never read here.
    bool hasTitle = false, hasTags = false, hasComments = false;
    QStringList files;
};

Options parse(QStringList args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        // Consumes the next argument as this option's value by advancing i, so the loop skips it;
        // a value may itself begin with "--".
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(arg)};
            return args[++i];
        };
        if (arg == QLatin1String("--service")) {
            o.service = value();
        } else if (arg == QLatin1String("--services")) {
            o.servicesFile = value();
        } else if (arg == QLatin1String("--set")) {
            const QString pair = value();
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            // eq <= 0 refuses both a missing '=' (-1) and an empty name (0). "a=" sets a to empty,
            // and "a=b=c" sets a to "b=c".
            if (eq <= 0)
                throw UsageError{QStringLiteral("--set needs NAME=VALUE")};
            o.settings.insert(pair.left(eq), pair.mid(eq + 1));
        } else if (arg == QLatin1String("--size")) {
            const QString size = value();
            const QStringList sides = size.split(QLatin1Char('x'));
            bool okW = false, okH = false;
            // The split is case-sensitive, so "1024X768" is refused, and "1024x768x2" fails
            // because it yields three sides.
            if (sides.size() == 2) {
                sides[0].toInt(&okW);
                sides[1].toInt(&okH);
            }
            if (!okW || !okH)
                throw UsageError{QStringLiteral("--size must be WIDTHxHEIGHT, e.g. 1024x768")};
            // The validated text is passed on as typed, not the parsed numbers.
            OverrideOption(QStringLiteral("default_size"), size);
        } else if (arg == QLatin1String("--format")) {
            // Upper-cased before the check, so "png" is accepted and stored as "PNG".
            const QString format = value().toUpper();
            if (format != QLatin1String("JPG") && format != QLatin1String("GIF")
                && format != QLatin1String("PNG"))
                throw UsageError{QStringLiteral("--format must be JPG, GIF or PNG")};
            OverrideOption(QStringLiteral("default_format"), format);
        } else if (arg == QLatin1String("--threads")) {
            bool ok = false;
            const int n = value().toInt(&ok);
            if (!ok || n < 1 || n > 5)
                throw UsageError{QStringLiteral("--threads must be 1 to 5")};
            OverrideOption(QStringLiteral("default_threads"), QString::number(n));
        } else if (arg == QLatin1String("--timeout")) {
            bool ok = false;
            const int seconds = value().toInt(&ok);
            // 0 passes, meaning no limit per the usage text; negative numbers and non-numbers are
            // refused.
            if (!ok || seconds < 0)
                throw UsageError{QStringLiteral("--timeout must be a number of seconds")};
            OverrideOption(QStringLiteral("request_timeout"), QString::number(seconds));
        } else if (arg == QLatin1String("--keep-metadata")) {
            OverrideOption(QStringLiteral("keep_metadata"), QStringLiteral("1"));
        } else if (arg == QLatin1String("--title")) {
            o.title = value();
            o.hasTitle = true;
        } else if (arg == QLatin1String("--tags")) {
            o.tags = value();
            o.hasTags = true;
        } else if (arg == QLatin1String("--comments")) {
            o.comments = value();
            o.hasComments = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw UsageError{QStringLiteral("unknown option: %1").arg(arg)};
        } else {
            o.files.append(arg);
        }
    }
    // Checked after the loop, so options and files may come in any order.
    if (o.service.isEmpty())
        throw UsageError{QStringLiteral("upload: --service ID is required")};
    if (o.files.isEmpty())
        throw UsageError{QStringLiteral("upload: no files given")};
    return o;
}

// SIGINT, SIGTERM and SIGHUP reach the event loop through a pipe: the handler only
// writes the signal's number, and the run aborts its uploads in the loop.
class StopSignals
{
public:
    StopSignals()
    {
        // If the pipe cannot be made, no handler is installed and m_notifier stays null. Signals
        // then keep their default action, and onSignal does nothing.
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action = {};
        action.sa_handler = &StopSignals::handle;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by a signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (const int sig : kSignals)
            ::sigaction(sig, &action, nullptr);
        // The event loop watches the read end; the non-blocking flag lets the drain loop end when
        // the pipe is empty.
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    }
    ~StopSignals()
    {
        // Default actions come back before the pipe is closed, and the notifier goes before its
        // descriptor. A later signal therefore never writes to a closed pipe.
        for (const int sig : kSignals)
            ::signal(sig, SIG_DFL);
        m_notifier.reset();
        if (s_pipe[0] >= 0) {
            ::close(s_pipe[0]);
            ::close(s_pipe[1]);
            s_pipe[0] = s_pipe[1] = -1;
        }
    }
    // Calls `stop` with the signal's number when one arrives.
    void onSignal(std::function<void(int)> stop)
    {
        if (!m_notifier)
            return;
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [stop = std::move(stop)] {
                             unsigned char sig = 0;
                             // Drains every queued byte; stop is called for each one, and it
                             // ignores all but the first.
                             while (::read(s_pipe[0], &sig, 1) == 1)
                                 stop(sig);
                         });
    }

private:
    // Runs in signal context, so it does nothing but a one-byte write. It saves and restores
    // errno, so the interrupted code sees errno unchanged.
    static void handle(int sig)
    {
        const int saved = errno;
        const unsigned char byte = static_cast<unsigned char>(sig);
        // The write end is non-blocking, so a full pipe drops the byte instead of blocking the
        // handler.
        [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
        errno = saved;
    }
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // Static because the handler is a plain function without an object, so every StopSignals
    // shares this one pipe.
    static inline int s_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Runs the uploads with the worker pool, as many at once as the limit allows. Every
// file ends with exactly one line: its addresses on stdout or its failure on stderr.
class UploadRun
{
public:
    explicit UploadRun(Options options)
        : m_options(std::move(options))
        , m_limit(TUploadingThreads::ThreadLimit())
        , m_progress(isatty(STDERR_FILENO))
    {
        for (const QString &file : m_options.files) {
            auto entry = std::make_unique<TFileEntry>();
            entry->Path = QFileInfo(file).absoluteFilePath();
            // Without --title the title comes from the file name; "--title ''" gives an empty
            // title.
            entry->Title = m_options.hasTitle ? m_options.title : TitleFromFileName(file);
            entry->Tags = m_options.tags;
            entry->Comments = m_options.comments;
            entry->ServiceUrl = m_options.service;
            // Order numbers start at 1 and follow the order of the arguments.
            entry->Order = int(m_entries.size()) + 1;
            // m_names keeps each file as typed, for the output lines, while Path is absolute;
            // m_names and m_entries share indexes.
            m_names.append(file);
            m_entries.push_back(std::move(entry));
        }
    }

    int exec()
    {
        StopSignals signals;
        // The handlers live only as long as exec, so they are installed just while uploads run.
        signals.onSignal([this](int sig) { stop(sig); });
        startPending();
        // When no worker started (every file missing, or every TUploader throwing), the loop is
        // skipped; the failures are already printed.
        if (m_pool.Count() > 0)
            QCoreApplication::exec();
        clearProgress();
        // For example, SIGINT (2) gives exit 130 and SIGTERM (15) gives 143.
        if (m_signal)
            return 128 + m_signal;
        return m_failed ? kFailed : kOk;
    }

private:
    void startPending()
    {
        // A file that fails at once does not use a slot, so the loop moves on to the next one;
        // once m_signal is set, nothing new starts.
        while (!m_signal && m_next < m_entries.size() && m_pool.Count() < m_limit) {
            const size_t index = m_next++;
            TFileEntry *entry = m_entries[index].get();
            // A missing file is reported without creating a worker and marks the run as failed.
            if (!QFileInfo(entry->Path).isFile()) {
                report(index, QStringLiteral("Cannot open file %1").arg(m_names[index]));
                continue;
            }
            TUploader *worker = nullptr;
            try {
                // Each file gets its own TUploader built from --services; a throw fails only this
                // file.
                worker = new TUploader(m_options.servicesFile);
            } catch (const Error &e) {
                report(index, e.message());
                continue;
            }
            worker->SetSettingOverrides(m_options.settings);
            worker->SetFileEntry(entry);
            // The worker is the context object, so these connections are dropped when it is
            // destroyed.
            QObject::connect(worker, &TUploader::OnProgress, worker,
                             [this](TUploader *, qint64 total, qint64 done) {
                                 showProgress(total, done);
                             });
            QObject::connect(worker, &TUploader::OnDone, worker, [this, index](TUploader *w) {
                const QString image = w->GetParsedParam(QStringLiteral("IMAGE_URL"));
                // A reported success without an IMAGE_URL is turned into a failure with this
                // message.
                if (image.isEmpty())
                    return finish(w, index, QStringLiteral("Can't resolve image url."));
                clearProgress();
                // Every field is escaped, so a name or address with a tab or newline cannot split
                // the record.
                printOut(escapeField(m_names[index]) + QLatin1Char('\t') + escapeField(image)
                         + QLatin1Char('\t')
                         + escapeField(w->GetParsedParam(QStringLiteral("THUMB_URL")))
                         + QLatin1Char('\t')
                         + escapeField(w->GetParsedParam(QStringLiteral("DELETE_URL"))));
                finish(w, index, std::nullopt);
            });
            QObject::connect(worker, &TUploader::OnError, worker,
                             [this, index](TUploader *w, const QString &message) {
                                 finish(w, index, message);
                             });
            worker->start();
            m_pool.Add(worker);
        }
    }

    // A failure line: the file as given, then the message without a leading mention
    // of the file (the engine's messages may start with its full path).
    void report(size_t index, QString message)
    {
        m_failed = true;
        clearProgress();
        const QString absolute = m_entries[index]->Path;
        // Both the absolute path and the name as given are stripped, in that order. For example,
        // "/tmp/a.jpg: Timeout" for the argument a.jpg becomes "Timeout".
        for (const QString &mention : {absolute, m_names[index]}) {
            if (message.startsWith(mention + QStringLiteral(": ")))
                message.remove(0, mention.size() + 2);
        }
        // A blank message is replaced, so every failure line ends with some text.
        if (message.trimmed().isEmpty())
            message = QStringLiteral("Upload failed.");
        printErr(escapeField(m_names[index]) + QStringLiteral(": ") + escapeField(message));
    }

    // Ends one file's upload: `error` is its failure, none for a success.
    void finish(TUploader *worker, size_t index, const std::optional<QString> &error)
    {
        // m_done counts finished files, for the "N of M" in the progress line.
        ++m_done;
        if (error)
            report(index, *error);
        // The worker is removed before startPending, so its slot can take the next file; quit
        // happens only when startPending found nothing more to run.
        m_pool.Remove(worker);
        startPending();
        if (m_pool.Count() == 0)
            QCoreApplication::quit();
    }

    // A stop signal: the running uploads are aborted (each reports "Aborted by user."),
    // the files not started yet say the same, and the run ends with 128 + the signal.
    void stop(int sig)
    {
        // Only the first signal counts; later ones return here.
        if (m_signal)
            return;
        m_signal = sig;
        m_pool.AbortAll();
        // Files not yet started never got a worker, so they are reported here. Advancing m_next to
        // the end leaves nothing for startPending.
        while (m_next < m_entries.size())
            report(m_next++, QStringLiteral("Aborted by user."));
        // Leaves the event loop without waiting for the pool to empty.
        QCoreApplication::quit();
    }

    void showProgress(qint64 total, qint64 done)
    {
        // total <= 0 is skipped, which also keeps the percentage from dividing by zero.
        if (!m_progress || total <= 0)
            return;
        // The leading \r overwrites the previous progress line. For example, the third file with
        // 512 of 2048 sent and five files in all gives "Uploading 3 of 5: 25%"; the integer
        // division rounds down.
        const QString line = QStringLiteral("\rUploading %1 of %2: %3%")
                                 .arg(m_done + 1)
                                 .arg(m_entries.size())
                                 .arg(done * 100 / total);
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
        m_progressShown = true;
    }

    void clearProgress()
    {
        if (m_progress && m_progressShown) {
            // Returns to the start of the line and erases it, so the next output line starts
            // clean.
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            m_progressShown = false;
        }
    }

    Options m_options;
    int m_limit;
    bool m_progress;
    bool m_progressShown = false;
    std::vector<std::unique_ptr<TFileEntry>> m_entries;
    QStringList m_names;
    size_t m_next = 0;
    int m_done = 0;
    bool m_failed = false;
    int m_signal = 0;
    // Declared last, so it is destroyed first, before m_entries, whose TFileEntry objects the
    // workers point to.
    TUploadingThreads m_pool;
};

} // namespace

int runUploadCommand(QStringList args)
{
    // parse runs before UploadRun is built, so its setting overrides are already in place when the
    // constructor reads the thread limit.
    UploadRun run(parse(std::move(args)));
    return run.exec();
}

} // namespace lumenbox::cli
