#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// Text layout needs the font database of a GUI application.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
