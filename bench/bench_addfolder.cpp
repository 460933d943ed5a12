// Adds a folder of pictures to the main window through TMainForm::AddFolder, as the
// Add Directory command does, and prints what it cost, for bench/addfolder_compare.sh:
//   bench_addfolder --throughput DIR    the images of DIR: seconds, images per second,
//                                       and the longest and 99th-percentile gap between
//                                       the interface thread's events during the add
//   bench_addfolder --memory DIR COUNT  COUNT hard links to the images of DIR (in turn)
//                                       in a scratch folder of the same file system,
//                                       added at once: resident memory before and after,
//                                       per entry, and where the bytes of an entry go
// The window runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. It
// finds its services and pictures in a temporary program folder (LUMENBOX_HOME) that
// holds a copy of services.enc and data/ from beside this program; the per-user
// settings (and the runtime folder, when there is none) go to a temporary folder too.
#include "fileentry.h"
#include "imagecodecs.h"
#include "mainform.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace lumenbox;

namespace {

// Copies a folder with everything below it; false when something could not be copied.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// The program folder and per-user folders of this run, removed at the end.
class BenchHome
{
public:
    // Before the application object: the platform looks for the runtime folder.
    BenchHome()
    {
        const QString runtime = m_dir.path() + QStringLiteral("/runtime");
        if (m_dir.isValid() && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
            QDir().mkpath(runtime)) {
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
    }

    // With the application object: the program's files are taken from beside it.
    bool prepare(QString *error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("cannot make a temporary folder");
            return false;
        }
        const QString bin = QCoreApplication::applicationDirPath();
        const QString program = m_dir.path() + QStringLiteral("/program");
        const QString services = bin + QStringLiteral("/services.enc");
        if (!QFileInfo(services).isFile() || !QFileInfo(bin + QStringLiteral("/data")).isDir()) {
            *error = QStringLiteral("%1 lacks services.enc or data/: build the targets "
                                    "lumenbox_services_file and lumenbox_data")
                         .arg(bin);
            return false;
        }
        if (!copyTree(bin + QStringLiteral("/data"), program + QStringLiteral("/data")) ||
            !QFile::copy(services, program + QStringLiteral("/services.enc"))) {
            *error = QStringLiteral("cannot copy the program's files to %1").arg(program);
            return false;
        }
        const QString config = m_dir.path() + QStringLiteral("/config");
        QDir().mkpath(config);
        qputenv("LUMENBOX_HOME", QFile::encodeName(program));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        return true;
    }

private:
    QTemporaryDir m_dir;
};

// Records the gaps between the timeouts of a 1 ms timer on the interface thread: a gap
// much longer than the interval is a time in which the thread handled no events.
class GapRecorder
{
public:
    // `progress` tells how far the add has come (entries so far), for locating gaps.
    explicit GapRecorder(std::function<int()> progress)
        : m_progress(std::move(progress))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_gaps.clear();
        m_max = 0;
        m_longest = {};
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // Stops recording; the time from the last timeout to now counts as a gap too.
    void stop()
    {
        tick();
        m_timer.stop();
    }

    double maxMs() const { return m_max / 1e6; }

    double percentileMs(double p) const
    {
        if (m_gaps.empty())
            return 0;
        std::vector<qint64> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        const size_t rank = size_t(std::ceil(p / 100 * double(sorted.size())));
        return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1] / 1e6;
    }

    size_t count() const { return m_gaps.size(); }

    // Where the longest gap fell: its end in seconds from the start, and the entries
    // added before it began and when it ended.
    struct Where
    {
        double endS = 0;
        int entriesBefore = 0, entriesAfter = 0;
    };
    Where longest() const { return m_longest; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 gap = now - m_last;
        const int entries = m_progress();
        if (gap > m_max) {
            m_max = gap;
            m_longest = {now / 1e9, m_entries, entries};
        }
        m_gaps.push_back(gap);
        m_last = now;
        m_entries = entries;
    }

    std::function<int()> m_progress;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
    int m_entries = 0;
    std::vector<qint64> m_gaps;
    Where m_longest;
};

// The images AddFolder takes from a folder, in its order.
QStringList imagesIn(const QString &folder)
{
    QStringList images;
    const QFileInfoList found = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : found) {
        if (!info.isDir() && imaging::isReadableImageFile(info.fileName()))
            images.append(info.absoluteFilePath());
    }
    return images;
}

// The window, shown and laid out, ready for the add.
std::unique_ptr<TMainForm> shownForm()
{
    auto form = std::make_unique<TMainForm>();
    form->setTrayAvailable(false);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::fprintf(stderr, "bench_addfolder: the window was not exposed\n");
    QCoreApplication::processEvents();
    if (!form->servicesError().isEmpty()) {
        std::fprintf(stderr, "bench_addfolder: the services could not be read: %s\n",
                     qPrintable(form->servicesError()));
        return nullptr;
    }
    return form;
}

// Lets the list lay out and paint what the add left pending.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int throughput(const QString &folder)
{
    const int expected = int(imagesIn(folder).size());
    if (expected == 0) {
        std::fprintf(stderr, "bench_addfolder: no images in %s\n", qPrintable(folder));
        return 1;
    }
    const std::unique_ptr<TMainForm> form = shownForm();
    if (!form)
        return 1;

    GapRecorder gaps([&form] { return int(form->FFileList.size()); });
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    form->AddFolder(folder);
    const double seconds = clock.nsecsElapsed() / 1e9;
    gaps.stop();

    const int added = int(form->FFileList.size());
    const GapRecorder::Where where = gaps.longest();
    std::printf("images=%d seconds=%.3f images_per_s=%.1f ui_gap_max_ms=%.1f ui_gap_p99_ms=%.2f "
                "ui_ticks=%zu ui_gap_max_end_s=%.3f ui_gap_max_entries=%d..%d\n",
                added, seconds, added / seconds, gaps.maxMs(), gaps.percentileMs(99), gaps.count(),
                where.endS, where.entriesBefore, where.entriesAfter);
    if (added != expected) {
        std::fprintf(stderr, "bench_addfolder: %d of the %d images were added\n", added, expected);
        return 1;
    }
    return 0;
}

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The heap of every malloc arena: bytes handed out, and bytes held free.
struct HeapUse
{
    double usedKiB, freeKiB;
};

HeapUse heapUse()
{
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / 1024, double(info.fordblks) / 1024};
}

qint64 stringBytes(const QString &text)
{
    // The character block with its header, when the string owns it alone; a block
    // shared between entries (the service address) is counted nowhere.
    return text.isDetached() && text.capacity() > 0 ? qint64(text.capacity() + 1) * 2 + 16 : 0;
}

void printEntryBreakdown(const TMainForm &form, double perEntryKiB)
{
    qint64 preview = 0, thumbnail = 0, strings = 0;
    QSize previewSize, thumbnailSize;
    for (const auto &entry : form.FFileList) {
        preview += entry->Preview.sizeInBytes();
        thumbnail += entry->Thumbnail.sizeInBytes();
        for (const QString *s :
             {&entry->Path, &entry->Title, &entry->ServiceUrl, &entry->FormatDescription})
            strings += stringBytes(*s);
        previewSize = entry->Preview.size();
        thumbnailSize = entry->Thumbnail.size();
    }
    const double n = double(form.FFileList.size());
    const double previewKiB = preview / n / 1024, thumbnailKiB = thumbnail / n / 1024;
    const double entryKiB = (sizeof(TFileEntry) + strings / n) / 1024;
    std::printf("per entry: preview %dx%d %.1f KiB, thumbnail %dx%d %.1f KiB, entry and its "
                "texts %.1f KiB, the rest (heap held free, allocator and image headers, the list) "
                "%.1f KiB\n",
                previewSize.width(), previewSize.height(), previewKiB, thumbnailSize.width(),
                thumbnailSize.height(), thumbnailKiB, entryKiB,
                perEntryKiB - previewKiB - thumbnailKiB - entryKiB);
}

int memory(const QString &folder, int count)
{
    const QStringList images = imagesIn(folder);
    if (images.isEmpty() || count < 1) {
        std::fprintf(stderr, "bench_addfolder: no images in %s\n", qPrintable(folder));
        return 1;
    }
    // Distinct files for the entries: hard links, which take no room. They must be on
    // the file system of the images, so the scratch folder sits beside the folder.
    QTemporaryDir links(QFileInfo(QDir(folder).absolutePath()).absolutePath() +
                        QStringLiteral("/.bench_addfolder-XXXXXX"));
    if (!links.isValid()) {
        std::fprintf(stderr, "bench_addfolder: cannot make a folder beside %s\n",
                     qPrintable(folder));
        return 1;
    }
    const int digits = int(QString::number(count).size());
    for (int i = 0; i < count; ++i) {
        const QString &image = images.at(i % images.size());
        const QString name = QStringLiteral("/%1_%2")
                                 .arg(i, digits, 10, QLatin1Char('0'))
                                 .arg(QFileInfo(image).fileName());
        const QByteArray from = QFile::encodeName(image);
        const QByteArray to = QFile::encodeName(links.path() + name);
        if (::link(from.constData(), to.constData()) != 0) {
            std::perror("bench_addfolder: link");
            return 1;
        }
    }

    const std::unique_ptr<TMainForm> form = shownForm();
    if (!form)
        return 1;
    settle();
    const long before = residentKiB();
    const HeapUse heapBefore = heapUse();
    GapRecorder gaps([&form] { return int(form->FFileList.size()); });
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    form->AddFolder(links.path());
    const double seconds = clock.nsecsElapsed() / 1e9;
    gaps.stop();
    settle();
    const long after = residentKiB();
    const HeapUse heapAfter = heapUse();
    const int added = int(form->FFileList.size());
    if (added != count) {
        std::fprintf(stderr, "bench_addfolder: %d of the %d images were added\n", added, count);
        return 1;
    }
    const double perEntry = double(after - before) / added;
    const GapRecorder::Where where = gaps.longest();
    std::printf("entries=%d seconds=%.1f rss_before_kib=%ld rss_after_kib=%ld "
                "growth_kib=%ld kib_per_entry=%.1f ui_gap_max_ms=%.1f ui_gap_p99_ms=%.2f "
                "ui_gap_max_entries=%d..%d\n",
                added, seconds, before, after, after - before, perEntry, gaps.maxMs(),
                gaps.percentileMs(99), where.entriesBefore, where.entriesAfter);
    std::printf("heap: in use %+.1f KiB per entry, held free %+.1f KiB per entry\n",
                (heapAfter.usedKiB - heapBefore.usedKiB) / added,
                (heapAfter.freeKiB - heapBefore.freeKiB) / added);
    printEntryBreakdown(*form, perEntry);
    malloc_trim(0);
    std::printf("after giving free heap back to the system: %.1f KiB per entry\n",
                double(residentKiB() - before) / added);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_addfolder --throughput DIR\n"
                         "       bench_addfolder --memory DIR COUNT\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchHome home;
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool throughputRun = args.size() == 2 && args[0] == QLatin1String("--throughput");
    const bool memoryRun = args.size() == 3 && args[0] == QLatin1String("--memory");
    if (!throughputRun && !memoryRun)
        return usage();

    QString error;
    if (!home.prepare(&error)) {
        std::fprintf(stderr, "bench_addfolder: %s\n", qPrintable(error));
        return 1;
    }
    if (throughputRun)
        return throughput(args[1]);
    bool ok = false;
    const int count = args[2].toInt(&ok);
    return ok ? memory(args[1], count) : usage();
}
