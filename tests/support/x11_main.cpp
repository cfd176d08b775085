#include "support/private_home.h"
#include "support/x_server.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// Tests of what the window system is told: one QApplication on Qt's xcb platform,
// connected to an X server of the test's own.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing_support::makePrivateHome();
    testing_support::XServer server;
    if (const std::string error = server.start(); !error.empty()) {
        std::fprintf(stderr, "no X server for the test: %s\n", error.c_str());
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
