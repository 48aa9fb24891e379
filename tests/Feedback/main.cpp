#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// Submissions answer through the event loop and Copy Message needs the clipboard, so the tests run inside a
// (headless) GUI application.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
