#include "support/private_home.h"

#include <QApplication>
#include <gtest/gtest.h>

// Tests with windows share one QApplication, made after the private HOME so that
// nothing Qt reads at start-up comes from the user's folders.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing_support::makePrivateHome();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
