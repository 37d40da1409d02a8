/*
 * Checks what arrangeForScreenshots does to the running application: it sets the style and palette
 * for a light or dark look, lays a backdrop over the primary screen, and resizes and centres the
 * visible main window. Both tests change state shared by the whole process, so each makes a
 * RestoreLook before its windows and before the arrangement.
 */
#include "App/UI/AppStyle.hpp"
#include "App/UI/UITestDemoArrangement.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere {
namespace {

// Puts the app's look back as the suite's other tests expect it.
struct RestoreLook {
    // Taken when the guard is made, so the guard must come before the arrangement or it would keep
    // the changed palette.
    QPalette palette = QApplication::palette();
    ~RestoreLook() {
        QApplication::setPalette(palette);
        // Looked up only now, because the arrangement makes the backdrop after the guard; null
        // means there is none to delete.
        if (QWidget* backdrop = UITestDemoWorld::backdrop()) delete backdrop;
    }
};

struct LookCase {
    const char* name;
    bool dark;
    QColor backdrop;
};

class UITestDemoArrangementLook : public testing::TestWithParam<LookCase> {};

TEST_P(UITestDemoArrangementLook, TheBackdropCoversTheScreenInTheLooksColourBehindTheApp) {
    RestoreLook restore;
    QMainWindow window;
    window.resize(980, 660);
    window.show();

    UITestDemoWorld::arrangeForScreenshots(GetParam().dark);

    auto* style = qobject_cast<AppStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr) << "the app's style";
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    const QColor windowColour = QApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so the halfway mark decides whether the window colour counts
    // as dark.
    EXPECT_EQ(windowColour.lightness() < 128, GetParam().dark) << windowColour.name().toStdString();

    QWidget* backdrop = UITestDemoWorld::backdrop();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_TRUE(backdrop->isVisible());
    EXPECT_EQ(backdrop->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(backdrop->palette().color(QPalette::Window), GetParam().backdrop);
    EXPECT_TRUE(backdrop->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(backdrop->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks pass through it";
}

INSTANTIATE_TEST_SUITE_P(Looks, UITestDemoArrangementLook,
                         testing::Values(LookCase{"Light", false, QColor(238, 241, 245)},
                                         LookCase{"Dark", true, QColor(20, 32, 51)}),
                         [](const testing::TestParamInfo<LookCase>& info) { return info.param.name; });

TEST(UITestDemoArrangement, TheMainWindowGetsItsFixedSizeInTheMiddleAndPanelsAndHiddenWindowsStayAsTheyAre) {
    RestoreLook restore;
    QWidget panel(nullptr, Qt::Tool);
    panel.resize(300, 200);
    panel.move(10, 10);
    panel.show();
    // Never shown, so its 500 by 400 must survive the arrangement.
    QMainWindow hidden;
    hidden.resize(500, 400);
    QMainWindow window;
    window.resize(980, 660);
    window.move(0, 0);
    window.show();

    UITestDemoWorld::arrangeForScreenshots(false);

    EXPECT_EQ(window.size(), QSize(1040, 680));
    // The frame is measured, title bar included, not just the window's contents.
    EXPECT_EQ(window.frameGeometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(panel.size(), QSize(300, 200));
    EXPECT_EQ(panel.pos(), QPoint(10, 10));
    EXPECT_EQ(hidden.size(), QSize(500, 400));
}

}  // namespace
}  // namespace quillmere
