#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The update checker answers through the event loop, so the tests run inside an application object.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
