#include "htmlviewer.h"
#include "testenv.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// The viewer suites: WebEngine on the offscreen platform, in a private home. As
// root, Chromium runs only without its sandbox.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    auto home = std::make_unique<lumenbox::test::TestHome>();
    lumenbox::HtmlViewer::RegisterSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}
