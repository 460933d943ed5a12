// The editor's resident memory after twenty full-picture steps on a 12-megapixel
// picture: the real window (offscreen) on an in-memory entry. Prints the resident
// and the peak resident size in MB; editor_compare.sh checks them against 400 MB.
#include "fileentry.h"
#include "imageeditform.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

using namespace lumenbox;

namespace {

// Finds the first line of the process status file that starts with field, such as "VmRSS:", and
// returns the first number after it, which the kernel gives in kB. For "VmRSS:   123456 kB" the
// text after the prefix is trimmed to "123456 kB" and split on spaces, giving 123456. It returns
// -1 when the file can't be opened or no line matches.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // A platform the caller already chose is kept. The variable is only read when QApplication is
    // built, so it must be set before the next line.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImage picture(4000, 3000, QImage::Format_RGB888);
    QRandomGenerator rng(5);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *row = picture.scanLine(y);
        // Each byte is a slow diagonal gradient plus noise below 64, cast to uchar so values past
        // 255 wrap. The fixed seed gives the same picture on every run.
        for (int x = 0; x < picture.width() * 3; ++x)
            row[x] = uchar((x / 3 + y) / 30 + rng.bounded(64));
    }
    TFileEntry entry;
    entry.Path = TFileEntry::kScreenshotPath;
    entry.SourcePicture = picture;
    // Dropping this local reference leaves the entry holding the pixels, so the measured memory
    // doesn't include a second copy made here.
    picture = QImage();
    {
        TImageEditForm form;
        form.SetEntry(&entry);
        form.show();
        // Waits up to 60 s for the form to finish loading; when it doesn't, the benchmark exits
        // with 1 and prints nothing.
        if (!QTest::qWaitFor([&] { return form.isLoaded(); }, 60000))
            return 1;
        QAction *steps[] = {form.actEffGreyscale, form.actEffNegative, form.actEffSepia,
                            form.actFlipH, form.actAutoFix};
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        // Auto fix counts as two steps, so one round of the five actions adds 6. Three rounds
        // reach 18, then greyscale and negative bring done to 20, for 17 triggers in all.
        for (int i = 0; done < 20; ++i) {
            QAction *a = steps[i % 5];
            a->trigger();
            done += a == form.actAutoFix ? 2 : 1;
        }
        std::printf("steps %d, %lld ms, history %lld KB\n", form.history().undoCount(),
                    timer.elapsed(), form.history().storedBytes() / 1024);
        // VmHWM is the peak resident size of the process so far. Dividing kB by 1024 gives whole
        // MB.
        std::printf("VmRSS %ld MB, VmHWM %ld MB\n", statusKb("VmRSS:") / 1024,
                    statusKb("VmHWM:") / 1024);
    }
    return 0;
}
