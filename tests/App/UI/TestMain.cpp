// The window's suite runs real widgets: one QApplication for the whole run, on
// the offscreen platform, so the tests need no display.
#include "App/UI/AppStyle.hpp"
#include "tests/support/TestRun.hpp"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's desktop settings play no part in what the tests see.
    qunsetenv("QT_STYLE_OVERRIDE");
    qunsetenv("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    // The app's own style over Fusion, as the app itself runs.
    quillmere::AppStyle::install();
    return quillmere::testkit::runAllTests();
}
