// Uploads one picture COUNT times with the upload engine, PARALLEL at a time, and
// prints the rate and the memory it took, for bench/upload_compare.sh:
//   bench_upload URL COUNT PARALLEL FILE
// Each upload is a TUploader running a one-request script that posts the picture as
// the multipart field "file" to URL and takes the first word of the answer as the
// image address. The uploads start without the program's one-second delay; the pool
// is refilled as each one ends, as lumenbox-cli does. One upload runs first, untimed,
// so that libraries and threads are warm; the peak resident memory is measured from
// there on.
#include "fileentry.h"
#include "uploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace lumenbox;

namespace {

const char kScript[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Lumenbox><Services>
  <service DisplayName="Bench" URL="bench"><Settings/><Uploader>
    <Post><URL>%1</URL><PropFile Name="file"/></Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr" error="no address"
      ><![CDATA[^\s*(\S+)]]></ParseKeyword>
  </Uploader></service>
</Services></Lumenbox>
)";

// A /proc/self/status value in KiB ("VmRSS", "VmHWM").
long statusKiB(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Starts the peak resident size (VmHWM) afresh from the current size.
void resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

class Run
{
public:
    Run(QString services, QString file, int count, int parallel)
        : m_services(std::move(services))
        , m_count(count)
        , m_parallel(parallel)
    {
        m_entry.Path = file;
        m_entry.Title = QStringLiteral("bench");
        m_entry.ServiceUrl = QStringLiteral("bench");
    }

    // Runs the uploads in the event loop; returns the seconds from the first start
    // to the last end.
    double exec()
    {
        QElapsedTimer timer;
        timer.start();
        while (m_running < m_parallel && m_started < m_count)
            startOne();
        if (m_running > 0)
            QCoreApplication::exec();
        return timer.nsecsElapsed() / 1e9;
    }

    int failed() const { return m_failed; }
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    void startOne()
    {
        ++m_started;
        ++m_running;
        auto *worker = new TUploader(m_services, 0);
        worker->SetFileEntry(&m_entry);
        QObject::connect(worker, &TUploader::OnProgress, worker,
                         [this](TUploader *, qint64 total, qint64) { m_bodyBytes = total; });
        QObject::connect(worker, &TUploader::OnDone, worker, [this](TUploader *) { ended(); });
        QObject::connect(worker, &TUploader::OnError, worker,
                         [this](TUploader *, const QString &message) {
                             if (m_failed++ == 0)
                                 std::fprintf(stderr, "upload failed: %s\n", qPrintable(message));
                             ended();
                         });
        worker->start();
    }

    void ended()
    {
        --m_running;
        if (m_started < m_count)
            startOne();
        else if (m_running == 0)
            QCoreApplication::quit();
    }

    QString m_services;
    TFileEntry m_entry; // only read by the workers, which copy it to encode
    int m_count;
    int m_parallel;
    int m_started = 0;
    int m_running = 0;
    int m_failed = 0;
    qint64 m_bodyBytes = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const int count = args.value(1).toInt();
    const int parallel = args.value(2).toInt();
    if (args.size() != 4 || count < 1 || parallel < 1) {
        std::fprintf(stderr, "usage: bench_upload URL COUNT PARALLEL FILE\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString services = dir.filePath(QStringLiteral("bench.xml"));
    QFile doc(services);
    if (!dir.isValid() || !doc.open(QIODevice::WriteOnly)
        || doc.write(QString::fromLatin1(kScript).arg(args[0]).toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(services));
        return 1;
    }
    doc.close();

    Run warmUp(services, args[3], 1, 1);
    warmUp.exec();
    if (warmUp.failed())
        return 1;

    const long baseline = statusKiB("VmRSS");
    resetPeak();
    Run run(services, args[3], count, parallel);
    const double seconds = run.exec();
    const long peak = statusKiB("VmHWM");
    std::printf("uploads %d parallel %d failed %d seconds %.3f uploads/s %.2f body %lld bytes "
                "baseline %ld KiB peak %ld KiB growth per upload in flight %.0f KiB\n",
                count, parallel, run.failed(), seconds, count / seconds,
                qlonglong(run.bodyBytes()), baseline, peak,
                double(peak - baseline) / std::min(count, parallel));
    return run.failed() ? 1 : 0;
}
