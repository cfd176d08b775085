/*
 * Sets up the private home before any test runs.
 */
#include "support/private_home.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing_support::makePrivateHome();
    return RUN_ALL_TESTS();
}
