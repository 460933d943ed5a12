// How fast the services settings dialog shows its pages: the first opening in a
// session (WebEngine starts), later openings, and switching hosts in the tree.
// Goals: 400 ms, 150 ms and 100 ms. Prints one line per measurement in ms.
//
//   bench_settingsdialog [services.xml or services.enc] [rounds]
//
// Runs on any platform plugin; as root, WebEngine needs
// QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox".
#include "htmlviewer.h"
#include "ssettingsform.h"
#include "uploadservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

using namespace lumenbox;

namespace {

constexpr int kTimeoutMs = 30000;

// Milliseconds until the viewer's page is shown with its form known.
double untilReady(HtmlViewer *viewer, const QElapsedTimer &clock)
{
    QSignalSpy ready(viewer, &HtmlViewer::pageReady);
    if (!viewer->isReady() && !ready.wait(kTimeoutMs))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    HtmlViewer::PrepareProcess();
    QApplication app(argc, argv);
    const QString source = argc > 1
                               ? QString::fromLocal8Bit(argv[1])
                               : QStringLiteral(LUMENBOX_SOURCE_DIR "/data/services/services.xml");
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    TUploadServices services = TUploadServices::fromFileOrDocument(source);
    const int count = int(services.ServicesList().size());

    std::vector<double> opens, switches;
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        TSSettingsForm form(&services);
        form.show();
        const double open = untilReady(form.HTMLSettings, clock);
        if (round == 0)
            std::printf("first open: %.1f ms (goal 400)\n", open);
        else
            opens.push_back(open);
        for (int i = 1; i < count; ++i) {
            clock.restart();
            form.tvOptions->setCurrentItem(form.tvOptions->topLevelItem(i));
            switches.push_back(untilReady(form.HTMLSettings, clock));
        }
    }
    std::printf("later opens: median %.1f ms, worst %.1f ms (goal 150)\n", median(opens),
                *std::max_element(opens.begin(), opens.end()));
    std::printf("host switches: median %.1f ms, worst %.1f ms (goal 100)\n", median(switches),
                *std::max_element(switches.begin(), switches.end()));
    return 0;
}
