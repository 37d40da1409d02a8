/*
 * Checks pieces that don't belong to a single page: the mapping between sidebar sections and their
 * raw strings, the error banner, and the view shown while there is nothing to compare. The two
 * widgets are built on their own, without a model. Callbacks handed to them count calls or act on
 * the widget, so a test clicks a button and then reads what happened.
 */
#include "App/Core/Model/SidebarSection.hpp"
#include "App/UI/ErrorBanner.hpp"
#include "App/UI/NeedsPeerView.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere {
namespace {

using testkit::click;
using testkit::findButtonByText;

TEST(SidebarSection, RawValuesRoundTripAndStrangersYieldNothing) {
    for (SidebarSection section : allSidebarSections) {
        EXPECT_EQ(sidebarSection(rawValue(section)), section) << rawValue(section);
    }
    EXPECT_EQ(rawValue(allSidebarSections.front()), "overview");
    EXPECT_EQ(rawValue(allSidebarSections.back()), "activity");
    // The lookup is exact: a capital letter, a trailing space or a newline is enough to get no
    // section.
    for (const char* stranger : {"", "Overview", "tool", "apps ", "settings\n"}) {
        EXPECT_FALSE(sidebarSection(stranger).has_value()) << stranger;
    }
}

TEST(ErrorBanner, ShowsOutsideTextAsPlainTextAndDismisses) {
    int dismissed = 0;
    const std::string hostile = "couldn't reach <b>Evil</b> <img src=x>";
    ErrorBanner banner(hostile, [&] { ++dismissed; });
    banner.show();
    auto* label = banner.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    QLabel* text = nullptr;
    // The first label found may carry no text, so the loop keeps the last one that has some.
    for (QLabel* l : banner.findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) text = l;
    }
    ASSERT_NE(text, nullptr);
    // With QLabel's default format, Qt would detect the tags and render them; as plain text they
    // appear literally.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text().toStdString(), hostile);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);

    ASSERT_TRUE(click(findButtonByText("Dismiss", &banner)));
    EXPECT_EQ(dismissed, 1);
    banner.setText("second");
    EXPECT_EQ(banner.text(), "second");
}

TEST(ErrorBanner, DismissMayDeleteTheBanner) {
    auto* holder = new QWidget;
    QPointer<ErrorBanner> banner = new ErrorBanner("gone", {}, holder);
    // The handler destroys the banner whose button is being clicked, so the banner must not touch
    // its own members once the callback returns. The QPointer turns null on deletion, and holder
    // no longer has the banner as a child when it is deleted in turn.
    banner->setDismiss([&] { delete banner.data(); });
    holder->show();
    click(banner->dismissButton());
    EXPECT_TRUE(banner.isNull());
    delete holder;
}

TEST(NeedsPeerView, TextsAndActionFollowWhetherAMacIsPaired) {
    struct Case {
        bool paired;
        const char* title;
        const char* description;
        const char* button;
        int overview;
        int compare;
    };
    const Case cases[] = {
        {false, "No Mac paired yet",
         "Pair with your other Mac on the Overview page to see what this Mac is missing.", "Go to Overview", 1, 0},
        {true, "Not compared yet",
         "Couldn't read the other Mac. Make sure Quillmere is running there, then compare again.", "Compare Again", 0,
         1},
    };
    for (const auto& c : cases) {
        // New counters and a new view for each case; checking both counters shows that the other
        // action didn't run.
        int overview = 0;
        int compare = 0;
        NeedsPeerView view({[&] { ++overview; }, [&] { ++compare; }});
        view.setPaired(c.paired);
        view.show();
        EXPECT_EQ(view.title(), c.title);
        EXPECT_EQ(view.description(), c.description);
        ASSERT_TRUE(click(findButtonByText(c.button, &view))) << c.button;
        EXPECT_EQ(overview, c.overview) << c.button;
        EXPECT_EQ(compare, c.compare) << c.button;
    }
}

}  // namespace
}  // namespace quillmere
