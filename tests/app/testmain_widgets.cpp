#include "testenv.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// Widget suites run on the offscreen platform in a private home.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto home = std::make_unique<lumenbox::test::TestHome>();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}
