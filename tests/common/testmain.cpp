#include "testenv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// Every suite runs in a private home, so no test reads or writes the user's files.
int main(int argc, char *argv[])
{
    auto home = std::make_unique<lumenbox::test::TestHome>();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}
