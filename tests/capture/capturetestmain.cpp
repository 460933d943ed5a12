#include "capturetestsupport.h"
#include "testenv.h"

#ifdef LUMENBOX_CAPTURE_WIDGETS
#include <QApplication>
#else
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// The capture suites need a display: the offscreen platform unless a test run names
// a real one (the X11 runs set QT_QPA_PLATFORM=xcb). With "--pattern-window TITLE" the
// program is instead another program's window for the X11 captures to find.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef LUMENBOX_CAPTURE_WIDGETS
    if (argc == 3 && std::strcmp(argv[1], "--pattern-window") == 0) {
        QApplication app(argc, argv);
        return lumenbox::test::runPatternWindow(QString::fromLocal8Bit(argv[2]));
    }
    auto home = std::make_unique<lumenbox::test::TestHome>();
    QApplication app(argc, argv);
#else
    auto home = std::make_unique<lumenbox::test::TestHome>();
    QGuiApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}
