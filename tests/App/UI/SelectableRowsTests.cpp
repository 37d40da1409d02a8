/*
 * These tests check how `SelectableRows` keeps three things in step: a set of ticked keys in a
 * model, one check box per key, and a button that ticks all or none. A click on a box or on the
 * button changes the set, and showing the list again brings the boxes and the button's words into
 * line with it. The last test covers `UnframedSection`, which puts a heading over such rows.
 */
#include "App/UI/Widgets/SelectableRows.hpp"
#include "App/UI/Widgets/UnframedSection.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::click;

// The smallest model the rows can work on: a single observable set of keys.
struct Ticks : ObservableObject {
    TickedKeys::SetField ticked{*this, "ticked"};
};

// A list whose all/none button stands outside the rows (as the Apps footer
// places it), with a tick box per key.
struct ListWithFooter {
    // The order of the members matters. They are destroyed from the last to the first, so the
    // subscription ends before the counter goes, and the rows go before the window and the model
    // they refer to. The button and the box belong to the window, which deletes them.
    Ticks model;
    QWidget window;
    QPushButton* button = new QPushButton(&window);
    QWidget* box = new QWidget(&window);
    SelectableRows rows{model.ticked, box};
    int changes = 0;
    // Counts the changes to the set from any source, which lets a test prove that showing ticks
    // causes none.
    Subscription counting = model.ticked.observe([this] { ++changes; });

    ListWithFooter() {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(button);
        rows.setButton(button, {QStringLiteral("Select All"), QStringLiteral("Select None")});
        window.show();
    }

    void show(const std::vector<std::string>& keys) {
        // The rows have to be in place before `showTicks` can set their boxes from the field. The
        // tests call `show` again after changing ticks and before reading the button's words.
        rows.sync(
            keys,
            [&](std::size_t i) -> QWidget* {
                auto* box = new QCheckBox(QString::fromStdString(keys[i]));
                box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);  // a click in its middle is on it
                TickedKeys::bind(box, model.ticked, keys[i]);
                return box;
            },
            [](QWidget*, std::size_t) {});
        // The cast holds because the function passed to `sync` makes a QCheckBox for each row.
        rows.showTicks([](QWidget* row) { return static_cast<QCheckBox*>(row); });
    }
    QCheckBox* tick(const std::string& key) const { return static_cast<QCheckBox*>(rows.rows().row(key)); }
};

TEST(SelectableRows, ButtonPlacedByThePageTicksAllOrNoneAndItsWordsFollowTheTicks) {
    ListWithFooter list;
    list.show({"a", "b", "c"});
    EXPECT_EQ(list.button->text(), "Select All");

    // The user's own ticks reach the field; the words change once all are ticked.
    ASSERT_TRUE(click(list.tick("a")));
    ASSERT_TRUE(click(list.tick("b")));
    EXPECT_EQ(list.model.ticked(), (std::set<std::string>{"a", "b"}));
    list.show({"a", "b", "c"});
    EXPECT_EQ(list.button->text(), "Select All");
    // Two of three keys are ticked, so the button still means all: it adds "c" and keeps "a" and
    // "b".
    ASSERT_TRUE(click(list.button));
    EXPECT_EQ(list.model.ticked(), (std::set<std::string>{"a", "b", "c"}));
    list.show({"a", "b", "c"});
    EXPECT_EQ(list.button->text(), "Select None");
    EXPECT_TRUE(list.tick("c")->isChecked());

    // None unticks only this list's keys.
    list.model.ticked.mutate([](std::set<std::string>& keys) { keys.insert("elsewhere"); });
    // All three rows are still ticked, so this click means none. The extra key has no row here and
    // must survive it.
    ASSERT_TRUE(click(list.button));
    EXPECT_EQ(list.model.ticked(), (std::set<std::string>{"elsewhere"}));
}

TEST(SelectableRows, ShowingTicksTellsTheFieldNothingAndNoRowsOfferAllAndChangeNothing) {
    ListWithFooter list;
    list.show({"a", "b"});
    list.model.ticked = {"b"};
    // Taken after the assignment, which may itself count as a change, so that only what `show`
    // does is measured.
    const int before = list.changes;
    list.show({"a", "b"});
    EXPECT_FALSE(list.tick("a")->isChecked());
    EXPECT_TRUE(list.tick("b")->isChecked());
    EXPECT_EQ(list.changes, before);  // the boxes did not echo what they were shown

    // A filter that hides every row: the button offers to tick all, and does nothing.
    list.model.ticked = {"a", "b"};
    list.show({});
    EXPECT_EQ(list.rows.rows().count(), 0);
    // Both keys are still ticked in the model, but a list without rows does not count as all
    // ticked, so the words go back to "Select All".
    EXPECT_EQ(list.button->text(), "Select All");
    const int hidden = list.changes;
    ASSERT_TRUE(click(list.button));
    EXPECT_EQ(list.changes, hidden);
    // Hidden keys keep their ticks: the button acts on the rows shown, and there are none.
    EXPECT_EQ(list.model.ticked(), (std::set<std::string>{"a", "b"}));
}

TEST(UnframedSection, TitleOverItsRowsWithoutAButton) {
    Ticks model;
    UnframedSection section(model.ticked);
    section.setHeading(QStringLiteral("Dock & <b>Menu</b>"));
    section.rows().sync({"x"}, [](std::size_t) -> QWidget* { return new QCheckBox; }, [](QWidget*, std::size_t) {});
    section.show();
    EXPECT_EQ(section.rows().rows().count(), 1);
    // The rows have a button only when `setButton` gives them one, and the section makes none of
    // its own.
    EXPECT_EQ(section.rows().button(), nullptr);
    EXPECT_TRUE(section.findChildren<QPushButton*>().isEmpty());
    auto* title = section.findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    // The ampersand and the tags must come through as typed, neither taken as a shortcut nor read
    // as markup.
    EXPECT_EQ(title->text(), "Dock & <b>Menu</b>");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(title->font().bold());
}

}  // namespace
}  // namespace quillmere
