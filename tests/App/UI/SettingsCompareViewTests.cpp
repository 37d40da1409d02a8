/*
 * Drives the settings comparison page over a real AppModel and checks what its widgets show and
 * what clicks on them store. SetUp builds the model, gives it a report with three areas and shows
 * the view, because isVisible stays false for widgets whose window was never shown. From there a
 * test either assigns to a model property and reads the widgets straight afterwards, or clicks a
 * widget and reads the model's selection. Tick boxes are found by object names built from an
 * area's item and a change's path, as in setting:dock/tilesize.
 */
#include "App/UI/SettingsCompareView.hpp"

#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/NeedsPeerView.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testkit;

// An empty local or remote means the setting isn't set on that Mac, which the page words as "Not
// set (macOS default)". Item and path together give the id used for ticks: item "dock" with path
// {"tilesize"} becomes dock/tilesize.
SettingChange change(std::string item, std::vector<std::string> path, std::string label,
                     std::optional<JSONValue> local, std::optional<JSONValue> remote,
                     std::optional<std::string> note = std::nullopt) {
    return SettingChange{std::move(item), std::move(path), std::move(label), std::move(local), std::move(remote),
                         std::move(note)};
}

// Three areas with four changes in all: two in dock, one in each of the others. The two booleans
// of an area stand, in order, for needing a log out and needing the admin password; dock has
// neither, so it must show no badge. Counts, badges and texts in the tests below depend on these
// values.
SetupReport settingsReport() {
    SetupReport report = reportFrom("Studio");
    report.settings = {
        SettingsItemDiff{"dock", "Dock", false, false,
                         {change("dock", {"tilesize"}, "Icon size", JSONValue(48.0), JSONValue(64.0)),
                          change("dock", {"autohide"}, "Hide automatically", std::nullopt, JSONValue(true),
                                 "Hidden Docks come back when you point at the edge")}},
        SettingsItemDiff{"uitest-admin", "Admin Setting (fixture)", false, true,
                         {change("uitest-admin", {"com.velmora.uitest.admin", "flag"}, "flag", JSONValue(false),
                                 JSONValue(true))}},
        SettingsItemDiff{"keyboard", "Keyboard", true, false,
                         {change("keyboard", {"NSGlobalDomain", "KeyRepeat"}, "Key repeat", JSONValue(2),
                                 JSONValue(std::string(95, 'k')))}},
    };
    return report;
}

class SettingsPage : public testing::Test {
protected:
    void SetUp() override {
        model = &fixture.build();
        model->report = settingsReport();
        view = std::make_unique<SettingsCompareView>(*model);
        view->resize(1000, 700);
        view->show();
    }
    // The cast is not checked at run time, so item must name an area of the report whose row is a
    // group box.
    QGroupBox* area(const char* item) { return static_cast<QGroupBox*>(view->areas().row(item)); }
    // An area has one toggle button whose text depends on its ticks, so it is looked up under both
    // texts. The result is null when the area has neither.
    QPushButton* select(const char* item) {
        QAbstractButton* button = findButtonByText("Select All", area(item));
        if (button == nullptr) button = findButtonByText("Select None", area(item));
        return static_cast<QPushButton*>(button);
    }
    // Goes from the tick box up to its row, then down into the column named "local" or "remote"
    // and to the label named "value" there. No step tests for null, so id and side must both exist
    // on the page.
    QLabel* value(const char* id, const char* side) {
        return find<QCheckBox>(QString("setting:") + id, view.get())->parentWidget()->findChild<QWidget*>(side)->findChild<QLabel*>("value");
    }

    // Declared before view, so it is destroyed after it: members go in reverse order, and the view
    // works on the model this fixture built.
    ModelFixture fixture;
    AppModel* model = nullptr;
    std::unique_ptr<SettingsCompareView> view;
};

TEST(SettingsCompareViewRules, TextsOfThePage) {
    EXPECT_EQ(SettingsCompareView::pathText({"NSGlobalDomain", "KeyRepeat"}), "NSGlobalDomain \u203A KeyRepeat");
    EXPECT_EQ(SettingsCompareView::pathText({}), "");
    EXPECT_EQ(SettingsCompareView::applyLabel(0), "Apply 0 to This Mac");
    EXPECT_EQ(SettingsCompareView::footerText(reportFrom("Studio")),
              "Ticked settings are copied from Studio to this Mac. Unticked ones stay as they are. Changing the Dock, "
              "Finder or menu bar briefly restarts them.");
    // An area without changes counts as fully ticked even though nothing is selected, as there is
    // no change left unticked.
    const SettingsItemDiff empty{"dock", "Dock", false, false, {}};
    EXPECT_TRUE(SettingsCompareView::allTicked(empty, {}));
}

TEST_F(SettingsPage, PlaceholdersWithoutReportOrDifferences) {
    model->report = std::nullopt;
    EXPECT_TRUE(view->needsPeer()->isVisible());
    EXPECT_FALSE(view->applyButton()->isVisible());

    // A report without differences is another state than no report: it brings the "settings match"
    // text instead of the placeholder, and both states hide the Apply button.
    SetupReport same = reportFrom("Studio");
    model->report = same;
    EXPECT_TRUE(view->settingsMatch()->isVisible());
    EXPECT_EQ(view->settingsMatchText()->text(), "Every setting Quillmere knows about is the same as on Studio.");
    EXPECT_FALSE(view->applyButton()->isVisible());
}

TEST_F(SettingsPage, AreasCarryTheirBadges) {
    ASSERT_EQ(view->areas().count(), 3);
    // Collects the badge texts an area shows, told from its other labels by their first word.
    // Hidden labels are passed over, so a badge that exists but isn't shown doesn't count.
    const auto badges = [&](const char* item) {
        std::vector<std::string> shown;
        for (QLabel* label : area(item)->findChildren<QLabel*>()) {
            if (label->isVisible() && (label->text().startsWith("asks") || label->text().startsWith("takes")))
                shown.push_back(label->text().toStdString());
        }
        return shown;
    };
    EXPECT_EQ(badges("dock"), std::vector<std::string>{});
    EXPECT_EQ(badges("uitest-admin"), std::vector<std::string>{"asks for your admin password"});
    EXPECT_EQ(badges("keyboard"), std::vector<std::string>{"takes effect after log out"});
}

TEST_F(SettingsPage, TicksAndAreaButtons) {
    EXPECT_EQ(view->applyButton()->text(), "Apply 0 to This Mac");
    EXPECT_FALSE(view->applyButton()->isEnabled());

    click("setting:dock/tilesize", view.get());
    EXPECT_EQ(model->selectedSettings(), std::set<std::string>{"dock/tilesize"});
    EXPECT_EQ(select("dock")->text(), "Select All");
    // Ticking the last unticked row of the area turns its button.
    click("setting:dock/autohide", view.get());
    EXPECT_EQ(select("dock")->text(), "Select None");
    // This area has a single change, so its button adds one tick to the two in dock, which makes
    // the 3 expected below.
    click(select("uitest-admin"));
    EXPECT_EQ(model->selectedSettings().size(), 3u);
    EXPECT_EQ(view->applyButton()->text(), "Apply 3 to This Mac");
    EXPECT_TRUE(view->applyButton()->isEnabled());

    // Select None unticks that area only.
    click(select("dock"));
    EXPECT_EQ(model->selectedSettings(), std::set<std::string>{"uitest-admin/com.velmora.uitest.admin/flag"});
    EXPECT_FALSE(find<QCheckBox>("setting:dock/tilesize", view.get())->isChecked());

    // One setting is still ticked here, so the button is disabled by the running apply and not by
    // a count of zero.
    model->isApplyingSettings = true;
    EXPECT_TRUE(view->applyButton()->isBusy());
    EXPECT_FALSE(view->applyButton()->isEnabled());
}

TEST_F(SettingsPage, ValuesNotesAndCuts) {
    // Values are worded for reading: the number 48.0 loses its decimals, and true becomes "On"
    // further down.
    EXPECT_EQ(value("dock/tilesize", "local")->text(), "48");
    EXPECT_EQ(value("dock/tilesize", "remote")->text(), "64");
    EXPECT_EQ(value("dock/autohide", "local")->text(), "Not set (macOS default)");
    EXPECT_EQ(value("dock/autohide", "local")->toolTip(), "Not set (macOS default)");
    EXPECT_EQ(value("dock/autohide", "remote")->text(), "On");

    // 95 characters: 90 shown and an ellipsis; the tooltip has them all.
    QLabel* longValue = value("keyboard/NSGlobalDomain/KeyRepeat", "remote");
    EXPECT_EQ(longValue->text().toStdString(), std::string(90, 'k') + "\u2026");
    EXPECT_EQ(longValue->toolTip().toStdString(), std::string(95, 'k'));

    // The remote column is titled with the other Mac's name.
    QWidget* remote = find<QCheckBox>("setting:dock/tilesize", view.get())->parentWidget()->findChild<QWidget*>("remote");
    EXPECT_EQ(remote->findChild<QLabel*>("title")->text(), "Studio");

    // A note shows under the path; a change without one has no note line.
    QWidget* noted = find<QCheckBox>("setting:dock/autohide", view.get())->parentWidget();
    QWidget* plain = find<QCheckBox>("setting:dock/tilesize", view.get())->parentWidget();
    const auto visibleTexts = [](QWidget* row) {
        std::vector<std::string> texts;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
        }
        return texts;
    };
    const auto notedTexts = visibleTexts(noted);
    EXPECT_NE(std::find(notedTexts.begin(), notedTexts.end(), "Hidden Docks come back when you point at the edge"),
              notedTexts.end());
    // The whole list is compared, in the order findChildren returns the labels, so a stray note
    // line or an extra label in the row fails here.
    EXPECT_EQ(visibleTexts(plain), (std::vector<std::string>{"Icon size", "tilesize", "This Mac", "48", "Studio", "64"}));
}


// The page is as wide as the window leaves it: a long name or key wraps rather
// than pushing the values out of sight behind a sideways scroll.
TEST_F(SettingsPage, LongNamesAndKeysWrapWithinThePage) {
    // Adds a change with a long label and a long path to the dock area; the window is then made
    // narrower than SetUp's 1000 pixels.
    SetupReport report = settingsReport();
    report.settings[0].changes.push_back(change("dock", {"com.apple.finder.preferences.window", "_FXSortFoldersFirstOnDesktop"},
                                                "Keep folders on top in windows and on the desktop",
                                                JSONValue(false), JSONValue(true)));
    model->report = report;
    view->resize(780, 600);
    // Lets the pending resize and layout work run, as the widths read below are settled only after
    // it.
    QApplication::processEvents();

    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // A missing scroll bar alone proves little, since one turned off by policy is invisible too.
    // Comparing the widths shows that the content really fits.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
}

}  // namespace
}  // namespace quillmere
