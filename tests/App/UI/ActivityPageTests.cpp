/*
 * Checks the activity page against a real AppModel: lines go in through model.log(), and the tests
 * read back the rows, labels and empty state that the page shows. No event loop is run between
 * logging and checking, so the page has to follow the model within the call. Icons and colours are
 * checked through static functions that need no page.
 */
#include "App/UI/ActivityPage.hpp"
#include "App/UI/ProgressPage.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

TEST(ActivityPage, TheEmptyStateGoesWithTheFirstLine) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    ActivityPage page(model);
    page.resize(600, 400);
    page.show();
    EXPECT_TRUE(page.emptyState()->isVisibleTo(&page));
    EXPECT_EQ(page.rowCount(), 0);

    model.log(ActivityEntry::Kind::success, "Paired with Studio");
    EXPECT_FALSE(page.emptyState()->isVisibleTo(&page));
    EXPECT_EQ(page.rowCount(), 1);
    EXPECT_EQ(testkit::textOf("activity.entry", &page), "Paired with Studio");
}

TEST(ActivityPage, RowsAreNewestFirstPlainSelectableAndTimedWithoutADate) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    ActivityPage page(model);
    page.resize(400, 400);
    page.show();
    // The tags show whether the text is taken as markup, and the 300 unbroken letters give a line
    // far wider than the 400 pixel page.
    const std::string longLine = "Couldn't compare with <b>Studio</b>: " + std::string(300, 'x') + " end";
    model.log(ActivityEntry::Kind::info, "first");
    // Just over a day apart, so the dates differ but the times of day lie three seconds apart.
    // With exactly 24 hours the two time labels would read the same, and the last check could not
    // tell the rows apart.
    fixture.main->clock()->advance(24h + 3s);
    model.log(ActivityEntry::Kind::failure, longLine);

    std::vector<std::string> order;
    // The box that holds the rows is reached through one row's parent. Its layout order is the
    // order on screen, which the model's own list could not prove.
    QWidget* rowsBox = page.row(model.activity().front().id)->parentWidget();
    for (int i = 0; i < rowsBox->layout()->count(); ++i) {
        // The cast gives null for layout items that are not activity rows, such as spacers, and
        // hidden rows are left out too.
        auto* row = qobject_cast<ActivityRow*>(rowsBox->layout()->itemAt(i)->widget());
        if (row && row->isVisibleTo(&page)) order.push_back(row->textLabel()->text().toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{longLine, "first"}));

    ActivityRow* newest = page.row(model.activity().front().id);
    QLabel* text = newest->textLabel();
    EXPECT_EQ(text->objectName(), "activity.entry");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(newest->timeLabel()->text(), ProgressPage::timeOfDay(model.activity().front().date));
    EXPECT_NE(page.row(model.activity().back().id)->timeLabel()->text(), newest->timeLabel()->text());
}

TEST(ActivityPage, KindsHaveTheirIconsAndColours) {
    QPalette palette;
    EXPECT_STREQ(ActivityPage::kindSymbol(ActivityEntry::Kind::info), "info.circle");
    EXPECT_STREQ(ActivityPage::kindSymbol(ActivityEntry::Kind::success), "checkmark.circle.fill");
    EXPECT_STREQ(ActivityPage::kindSymbol(ActivityEntry::Kind::failure), "exclamationmark.triangle.fill");
    EXPECT_EQ(ActivityPage::kindTint(ActivityEntry::Kind::success), Colours::Tint::green);
    EXPECT_EQ(ActivityPage::kindTint(ActivityEntry::Kind::failure), Colours::Tint::orange);
    EXPECT_EQ(ActivityPage::kindTint(ActivityEntry::Kind::info), Colours::Tint::secondary);
    for (auto kind : {ActivityEntry::Kind::info, ActivityEntry::Kind::success, ActivityEntry::Kind::failure}) {
        // Measured against the window background, which is what the icons are drawn on, with the
        // threshold for graphics and not the one for text.
        EXPECT_GE(Colours::contrast(ActivityPage::kindColour(kind, palette), palette.color(QPalette::Window)),
                  Colours::graphicContrast);
    }
}

}  // namespace
}  // namespace quillmere
