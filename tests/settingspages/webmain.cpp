#include "htmlviewer.h"
#include "testenv.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// The viewer suites: WebEngine on the offscreen platform, in a private home, prepared
// as the program prepares it (so, run as root, they show that the engine starts).
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    auto home = std::make_unique<lumenbox::test::TestHome>();
    lumenbox::HtmlViewer::PrepareProcess();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}
