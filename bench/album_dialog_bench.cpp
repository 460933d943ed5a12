// Makes the album of a project through the album dialog, as a user pressing
// "Make Album" does, and prints what it took, for bench/album_dialog_compare.sh:
//
//   bench_album_dialog PROJECT.lbp OUT_DIR
//
// The dialog opens on the project's stored album settings (template, its settings,
// sizes, format, images folder) with OUT_DIR as the album folder; once its settings
// page has loaded, the clock runs from the click on Make Album to the end of the run.
// Prints the seconds of the run and the longest pause of the window's event loop
// during it (a 5 ms timer's largest gap). Runs on any platform plugin; as root,
// WebEngine needs QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox".
#include "albumform.h"
#include "fileentry.h"
#include "htmlviewer.h"
#include "projectfile.h"
#include "templatemaker.h"
#include "textutils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace lumenbox;

namespace {

constexpr int kPageTimeoutMs = 60000;
constexpr int kRunTimeoutMs = 600000;
constexpr int kTickMs = 5;

std::unique_ptr<TFileEntry> entryFrom(const ProjectImage &image)
{
    auto entry = std::make_unique<TFileEntry>();
    entry->Path = image.Path;
    entry->Title = image.Title.isEmpty() ? TitleFromFileName(image.Path) : image.Title;
    entry->ImageUrl = image.ImageUrl;
    entry->ThumbUrl = image.ThumbUrl;
    entry->ServiceUrl = image.ServiceUrl;
    entry->Order = image.Order;
    return entry;
}

} // namespace

int main(int argc, char *argv[])
{
    HtmlViewer::PrepareProcess();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_album_dialog PROJECT.lbp OUT_DIR\n");
        return 2;
    }
    ProjectContents project = ReadProjectFile(QString::fromLocal8Bit(argv[1]));
    std::vector<std::unique_ptr<TFileEntry>> entries;
    TAlbumForm form;
    form.FAlbumSettings = &project.album;
    for (const ProjectImage &image : project.images) {
        entries.push_back(entryFrom(image));
        form.FFileList.append(entries.back().get());
    }
    form.show();
    QSignalSpy ready(form.HTMLSettings, &HtmlViewer::pageReady);
    if (!form.HTMLSettings->isReady() && !ready.wait(kPageTimeoutMs)) {
        std::fprintf(stderr, "bench_album_dialog: the settings page did not load\n");
        return 1;
    }
    form.eOutput->setText(QString::fromLocal8Bit(argv[2]));

    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestPause = std::max(longestPause, sinceTick.restart()); });
    QSignalSpy done(&form, &TAlbumForm::albumDone);
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    tick.start(kTickMs);
    form.btnCreate->click();
    if (!form.Generating() || !done.wait(kRunTimeoutMs)) {
        std::fprintf(stderr, "bench_album_dialog: the run did not start or end\n");
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    if (!form.Maker()->failure().isEmpty() || form.Maker()->pages().isEmpty()) {
        std::fprintf(stderr, "bench_album_dialog: the album was not made: %s\n",
                     qPrintable(form.Maker()->failure()));
        return 1;
    }
    std::printf("%.3f %lld\n", seconds, static_cast<long long>(longestPause));
    return 0;
}
