#include "GraphTestUtil.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Every test sees the registry as a running processor leaves it.
    graphtest::installRunningSystemKinds();
    return RUN_ALL_TESTS();
}
