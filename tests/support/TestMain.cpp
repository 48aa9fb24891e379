#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The main of every test executable without a main of its own.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
