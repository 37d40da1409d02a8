#include "App/UI/AutoSyncSection.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using ItemRow = AutoSyncController::ItemRow;

// The widget of one part of an area's row.
template <class W>
W* rowPart(AutoSyncSection& section, const std::string& item, const char* role) {
    QWidget* row = section.row(item);
    if (!row) return nullptr;
    for (W* child : row->findChildren<W*>()) {
        if (child->property("autosyncPart").toString() == QLatin1String(role)) return child;
    }
    return nullptr;
}

bool publishButtonShown(AutoSyncSection& section) {
    return rowPart<QPushButton>(section, "dock", "publish")->isVisible();
}

struct SectionFixture {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    std::unique_ptr<AutoSyncSection> section;

    SectionFixture() {
        // The forwarder into the model's activity log, as the app has it.
        model.autoSync().log = [this](ActivityEntry::Kind kind, const std::string& text) { model.log(kind, text); };
        bool restarted = false;
        model.autoSync().restart([&] { restarted = true; });
        EXPECT_TRUE(testkit::driveUntil(*fixture.main, [&] { return restarted; }));
        section = std::make_unique<AutoSyncSection>(model);
        section->show();
    }
    ~SectionFixture() { section.reset(); }

    AutoSyncController& controller() { return model.autoSync(); }
    bool statusShown(const std::string& item) { return rowPart<QLabel>(*section, item, "status")->isVisible(); }
    std::string status(const std::string& item) {
        return rowPart<QLabel>(*section, item, "status")->text().toStdString();
    }
    bool publishShown(const std::string& item) {
        return rowPart<QPushButton>(*section, item, "publish")->isVisible();
    }
};

TEST(AutoSyncSection, RelativeTimesOfTheStatusLine) {
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        {0s, "0 sec"},          {42s, "42 sec"},           {60s, "1 min"},
        {125s, "2 min, 5 sec"}, {3600s, "1 hr"},           {8100s, "2 hr, 15 min"},
        {86400s, "1 day"},      {273600s, "3 days, 4 hr"}, {-5s, "0 sec"},
    };
    for (const auto& [elapsed, text] : cases) {
        EXPECT_EQ(AutoSyncSection::relative(elapsed), text) << elapsed.count();
    }
}

TEST(AutoSyncSection, WithoutICloudDriveSaysSoAndEveryControlStaysUsable) {
    SectionFixture f;
    ASSERT_FALSE(f.controller().iCloudAvailable());
    EXPECT_TRUE(f.section->unavailableNote()->isVisible());
    EXPECT_EQ(f.section->title().toStdString(), "Keep in sync automatically (iCloud Drive)");
    auto* dock = rowPart<QCheckBox>(*f.section, "dock", "toggle");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->text().toStdString(), "dock");  // the module's display name, as it is
    EXPECT_TRUE(dock->isChecked());                 // a first launch's configuration
    EXPECT_TRUE(dock->isEnabled());
    EXPECT_TRUE(f.section->pauseToggle()->isEnabled());

    // Switching the area off goes to config.json and the activity log.
    ASSERT_TRUE(testkit::click(dock));
    ASSERT_TRUE(testkit::driveUntil(*f.fixture.main, [&] {
        return f.fixture.logged(ActivityEntry::Kind::info, "Stopped auto-syncing dock") && !f.controller().rows()[0].enabled;
    }));
    EXPECT_FALSE(dock->isChecked());
    EXPECT_TRUE(ConfigStore(f.fixture.home.support()).loadOrCreate().enabledItems.empty());

    // The pause switch pauses; the controller's field drives what it shows.
    ASSERT_TRUE(testkit::click(f.section->pauseToggle()));
    ASSERT_TRUE(testkit::driveUntil(*f.fixture.main, [&] { return f.controller().isPaused(); }));
    EXPECT_TRUE(f.section->pauseToggle()->isChecked());
    f.controller().isPaused = false;
    EXPECT_FALSE(f.section->pauseToggle()->isChecked());

    f.controller().iCloudAvailable = true;
    EXPECT_FALSE(f.section->unavailableNote()->isVisible());
}

TEST(AutoSyncSection, EachRowShowsItsStatusAndThePublishButtonOnlyWhereItApplies) {
    SectionFixture f;
    const Date now = f.fixture.main->now();
    struct Case {
        const char* name;
        ItemRow row;
        std::optional<std::string> status;  // nothing: no status text
        bool publish;
    };
    const std::vector<Case> cases = {
        {"never synced, no conflict", {"dock", "Dock", true, false, std::nullopt, false}, std::nullopt, false},
        {"synced a while ago", {"dock", "Dock", true, false, now - 125s, false}, "Synced 2 min, 5 sec ago", false},
        {"a conflict wins over the last sync", {"dock", "Dock", true, false, now - 125s, true}, "Conflict", false},
        {"on and awaiting its first copy", {"dock", "Dock", true, true, std::nullopt, false}, std::nullopt, true},
        {"off though awaiting its first copy", {"dock", "Dock", false, true, std::nullopt, false}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.controller().rows = std::vector<ItemRow>{c.row};
        EXPECT_EQ(f.statusShown("dock"), c.status.has_value());
        if (c.status) {
            EXPECT_EQ(f.status("dock"), *c.status);
        }
        EXPECT_EQ(rowPart<QLabel>(*f.section, "dock", "conflictIcon")->isVisible(), c.row.hasConflict);
        EXPECT_EQ(f.publishShown("dock"), c.publish);
        EXPECT_EQ(rowPart<QCheckBox>(*f.section, "dock", "toggle")->isChecked(), c.row.enabled);
    }

    // The time since the last sync keeps itself current.
    f.controller().rows = std::vector<ItemRow>{{"dock", "Dock", true, false, now - 125s, false}};
    f.fixture.main->advance(60s);
    EXPECT_EQ(f.status("dock"), "Synced 3 min, 5 sec ago");
}

TEST(AutoSyncSection, PublishingFromTheRowGoesThroughTheController) {
    SectionFixture f;
    f.controller().rows = std::vector<ItemRow>{{"dock", "dock", true, true, std::nullopt, false}};
    auto* publish = rowPart<QPushButton>(*f.section, "dock", "publish");
    ASSERT_TRUE(publish && publish->isVisible());
    EXPECT_EQ(publish->text().toStdString(), "Publish this Mac\u2019s copy");
    ASSERT_TRUE(testkit::click(publish));
    ASSERT_TRUE(testkit::driveUntil(*f.fixture.main, [&] {
        for (const auto& entry : f.model.activity()) {
            if (entry.text.starts_with("Published this Mac's dock: ")) return true;
        }
        return false;
    }));
    // The area has its published copy now: the offer goes when the rows reload.
    ASSERT_TRUE(testkit::driveUntil(*f.fixture.main, [&] { return f.controller().rows()[0].lastSynced.has_value(); }));
    EXPECT_FALSE(f.controller().rows()[0].awaitingSeed);
    EXPECT_FALSE(f.publishShown("dock"));
}

JSONValue tileSize(std::int64_t size) { return JSONValue::object({{"tilesize", JSONValue(size)}}); }

// Two Macs whose engines share one cloud folder; this one shows its section.
// The area's name holds "&", which must show as written and be no shortcut;
// every outcome that reaches this Mac reloads its row at once.
TEST(AutoSyncSection, RowsFollowEachOutcomeOfTwoMacsSharingAFolderAndNamesStayText) {
    testkit::ModelFixture here;
    testkit::ServicesHome office("Office");
    office.parts.iCloudRoot = here.home.parts.iCloudRoot;  // one shared folder
    std::filesystem::create_directories(here.home.home.path() / "Library/Mobile Documents/com~apple~CloudDocs");
    const auto area = [](testkit::ServicesHome& home) -> SyncModuleList {
        return {std::make_shared<testkit::FlaggedModule>(home.dock, "Desktop & Windows", false, false)};
    };
    here.home.parts.modules = area(here.home);
    office.parts.modules = area(office);
    here.home.dock->write(tileSize(48));
    office.dock->write(tileSize(64));

    AppModel& model = here.build();
    here.services->setAutoSync("dock", true);
    const auto officeServices = office.make();
    officeServices->setAutoSync("dock", true);
    AutoSyncController& controller = model.autoSync();
    controller.log = [&model](ActivityEntry::Kind kind, const std::string& text) { model.log(kind, text); };
    bool restarted = false;
    controller.restart([&] { restarted = true; });
    ASSERT_TRUE(testkit::driveUntil(*here.main, [&] { return restarted; }));
    ASSERT_TRUE(controller.isRunning());
    AutoSyncSection section(model);
    section.show();

    auto* toggle = rowPart<QCheckBox>(section, "dock", "toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text().toStdString(), "Desktop && Windows");  // drawn as "Desktop & Windows"
    EXPECT_TRUE(QKeySequence::mnemonic(toggle->text()).isEmpty());
    QTest::keyClick(&section, Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(toggle->isChecked());

    // No Mac has published the area yet: this Mac offers to.
    ASSERT_TRUE(testkit::driveUntil(*here.main, [&] { return controller.rows().at(0).awaitingSeed; }));
    EXPECT_TRUE(publishButtonShown(section));
    EXPECT_FALSE(rowPart<QLabel>(section, "dock", "status")->isVisible());

    // The folder watchers hold each change for half a second on the manual
    // scheduler: once the real file events have armed them, time moves on.
    const auto& scheduler = here.home.scheduler;
    auto afterFileEvents = [&](std::size_t armed, const std::function<void()>& change) {
        const std::size_t before = scheduler->sleeperCount();
        change();
        ASSERT_TRUE(scheduler->waitForSleepers(before + armed, std::chrono::seconds(20)));
        scheduler->advance(std::chrono::milliseconds(500));
    };
    auto status = [&] { return rowPart<QLabel>(section, "dock", "status")->text().toStdString(); };

    // The other Mac publishes its copy; this one adopts it, and the offer goes.
    const std::shared_ptr<SyncEngine> officeEngine = officeServices->makeEngine();
    afterFileEvents(1, [&] { ASSERT_EQ(officeEngine->seed("dock").kind(), LocalOutcome::Kind::pushed); });
    ASSERT_TRUE(testkit::driveUntil(*here.main, [&] { return controller.rows().at(0).lastSynced.has_value(); }))
        << controller.lastEvent().value_or("no event") << " | " << ::testing::PrintToString(here.lines());
    EXPECT_FALSE(controller.rows().at(0).awaitingSeed);
    EXPECT_FALSE(publishButtonShown(section));
    EXPECT_EQ(status(), "Synced 0 sec ago");
    EXPECT_EQ(here.home.dock->read(), tileSize(64));

    // Twelve minutes on, the other Mac publishes again: the row shows the new sync.
    // (The status line is redrawn each whole second since the section opened.)
    here.main->advance(std::chrono::minutes(12) + std::chrono::milliseconds(500));
    office.clock->advance(std::chrono::minutes(12));
    EXPECT_EQ(status(), "Synced 12 min ago");
    afterFileEvents(1, [&] {
        office.dock->write(tileSize(32));
        ASSERT_EQ(officeEngine->localChanged("dock").kind(), LocalOutcome::Kind::pushed);
    });
    ASSERT_TRUE(testkit::driveUntil(*here.main, [&] { return status() == "Synced 0 sec ago"; })) << status();
    EXPECT_EQ(here.home.dock->read(), tileSize(32));

    // Both Macs change the area and the other one publishes first: the
    // conflict shows as soon as this Mac records it. (This Mac's own change
    // waits out its five-second quiet time, which the test never lets pass.)
    afterFileEvents(2, [&] {
        here.home.dock->write(tileSize(16));
        office.dock->write(tileSize(8));
        ASSERT_EQ(officeEngine->localChanged("dock").kind(), LocalOutcome::Kind::pushed);
    });
    ASSERT_TRUE(testkit::driveUntil(*here.main, [&] { return controller.rows().at(0).hasConflict; }))
        << controller.lastEvent().value_or("no event");
    EXPECT_EQ(status(), "Conflict");
    EXPECT_FALSE(publishButtonShown(section));
    for (const auto& entry : model.activity()) {
        EXPECT_FALSE(entry.text.starts_with("Published this Mac's")) << entry.text;
    }
}

}  // namespace
}  // namespace quillmere
