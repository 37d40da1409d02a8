/*
 * Runs the applying of ticked settings through an AppModel, between this Mac and a paired one
 * whose four file-backed areas hold different values. SettingsWorld fills both sides, builds the
 * model and pairs it, which gives a report to tick from. Each test then sets selectedSettings,
 * runs applySelectedSettings to its end through the fixture's finish, and reads the outcome from
 * the job batch, the activity log and the report made afterwards. The areas must be installed and
 * written before the model is built, as pairing compares what it finds there.
 */
#include "tests/App/Core/AppModelFixture.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::FlaggedModule;
using testkit::JSONFileModule;
using testkit::ModelFixture;
using testkit::OtherMac;
using testkit::ServicesHome;
using Kind = ActivityEntry::Kind;
using State = SyncJob::State;

// Three more areas beside the Dock: one needing a log-out, one needing
// administrator rights, and one whose writes fail.
struct Areas {
    std::shared_ptr<FlaggedModule> finder;
    std::shared_ptr<FlaggedModule> admin;
    std::shared_ptr<JSONFileModule> broken;

    explicit Areas(ServicesHome& home) {
        // The two flags are administrator rights, then log-out. False and true here give Finder's
        // job the sentence about logging out; the admin area has them the other way round.
        finder = std::make_shared<FlaggedModule>(
            std::make_shared<JSONFileModule>("finder", home.home.path() / "finder.json"), "Finder", false, true);
        admin = std::make_shared<FlaggedModule>(
            std::make_shared<JSONFileModule>("adminarea", home.home.path() / "admin.json"), "Admin Area", true, false);
        broken = std::make_shared<JSONFileModule>("broken", home.home.path() / "broken.json");
        // Replaces the home's module list. Jobs and report entries come in this order, so batch[0]
        // and settings[0] are the dock and batch[3] is the broken area; reordering the list breaks
        // those checks.
        home.parts.modules = {home.dock, finder, admin, broken};
    }
};

// Nests one key under a domain: domain("flag", true) gives {"com.example": {"flag": true}}, which
// the report counts as one setting.
JSONValue domain(const std::string& key, JSONValue value) {
    return JSONValue::object({{"com.example", JSONValue::object({{key, std::move(value)}})}});
}

// This Mac and a paired Mac whose four areas all differ, compared.
struct SettingsWorld {
    // Declared before studio because studio's callback fills it: members are built in declaration
    // order, so the pointer has to exist by the time the callback runs.
    std::unique_ptr<Areas> otherAreas;
    OtherMac studio{"Studio", true, [this](ServicesHome& home) {
                        otherAreas = std::make_unique<Areas>(home);
                        home.dock->write(JSONValue::object({{"tilesize", JSONValue(64)}, {"autohide", JSONValue(true)}}));
                        otherAreas->finder->file().write(domain("ShowPathbar", JSONValue(true)));
                        otherAreas->admin->file().write(domain("flag", JSONValue(true)));
                        otherAreas->broken->write(domain("x", JSONValue(1)));
                    }};
    ModelFixture f;
    // Has to follow f, since building it puts the four modules into f.home.
    Areas mine{f.home};

    SettingsWorld() {
        // Each value differs from the studio's: two keys in the dock and one in each other area,
        // so five changes in four areas.
        f.home.dock->write(JSONValue::object({{"tilesize", JSONValue(48)}, {"autohide", JSONValue(false)}}));
        mine.finder->file().write(domain("ShowPathbar", JSONValue(false)));
        mine.admin->file().write(domain("flag", JSONValue(false)));
        mine.broken->write(domain("x", JSONValue(2)));
        // The text thrown here is what the first test looks for in the failed job's detail.
        mine.broken->setBeforeApply([](const Snapshot&) { throw std::runtime_error("the area is locked"); });
        f.build();
        // A constructor can't use ASSERT_, which needs a function returning void, so a failed
        // pairing is recorded and the test carries on.
        EXPECT_TRUE(f.pairWith(studio));
    }

    // Gathers the change ids of the whole report, in the form selectedSettings takes. Call it only
    // while a report exists, since the report is dereferenced unchecked.
    std::set<std::string> allChanges() const {
        std::set<std::string> ids;
        for (const auto& item : f.model->report()->settings) {
            for (const auto& change : item.changes) ids.insert(change.id());
        }
        return ids;
    }
};

using testkit::job;

TEST(AppModelSettings, EachTickedAreaIsOneJobAppliedInTurnAndAFailureStaysWithItsArea) {
    SettingsWorld w;
    AppModel& model = *w.f.model;
    ASSERT_TRUE(model.report());
    ASSERT_EQ(model.report()->settings.size(), 4u);
    model.selectedSettings = w.allChanges();

    std::vector<std::pair<std::string, std::string>> running;
    // A job's running detail is replaced when it ends, so it has to be copied while the job runs.
    // One pair can be recorded several times, which is why the checks below search the list and
    // don't count it.
    auto watch = model.jobs().observe([&](std::string_view) {
        for (const auto& j : model.jobs().jobs()) {
            if (j.state == State::running) running.emplace_back(j.title, j.detail);
        }
    });
    w.f.finish([&](auto done) { model.applySelectedSettings(done); });

    const auto batch = model.jobs().batchJobs();
    // Five ticked changes make four jobs, because changes are grouped by area.
    ASSERT_EQ(batch.size(), 4u);
    EXPECT_EQ(batch[0].title, "dock: 2 setting(s)");
    EXPECT_EQ(batch[1].title, "Finder: 1 setting(s)");
    EXPECT_EQ(batch[2].title, "Admin Area: 1 setting(s)");
    EXPECT_EQ(batch[3].title, "broken: 1 setting(s)");

    EXPECT_EQ(job(model, "dock: 2 setting(s)").state, State::done);
    EXPECT_EQ(job(model, "dock: 2 setting(s)").detail, "Applied 2.");
    EXPECT_TRUE(w.f.logged(Kind::success, "Applied 2 dock setting(s) from Studio."));
    EXPECT_EQ(job(model, "Finder: 1 setting(s)").detail, "Applied 1. Some take effect after you log out.");
    EXPECT_TRUE(w.f.logged(Kind::success, "Applied 1 Finder setting(s) from Studio. Some take effect after you log out."));
    EXPECT_EQ(job(model, "Admin Area: 1 setting(s)").state, State::done);

    const auto& failed = job(model, "broken: 1 setting(s)");
    EXPECT_EQ(failed.state, State::failed);
    EXPECT_NE(failed.detail.find("the area is locked"), std::string::npos) << failed.detail;
    EXPECT_TRUE(w.f.logged(Kind::failure, "broken: " + failed.detail));

    // Running details, in turn: the admin area asks for the password.
    const auto seen = [&](const std::string& title, const std::string& detail) {
        return std::find(running.begin(), running.end(), std::make_pair(title, detail)) != running.end();
    };
    EXPECT_TRUE(seen("dock: 2 setting(s)", "Applying\u2026"));
    EXPECT_TRUE(seen("Admin Area: 1 setting(s)", "Waiting for your admin password\u2026"));

    // The other Mac's values are now this Mac's, the ticks are gone, and the
    // comparison that followed finds only the area that failed.
    EXPECT_EQ(w.f.home.dock->read(), JSONValue::object({{"tilesize", JSONValue(64)}, {"autohide", JSONValue(true)}}));
    EXPECT_TRUE(model.selectedSettings().empty());
    EXPECT_FALSE(model.isApplyingSettings());
    ASSERT_TRUE(model.report());
    // The size falls from 4 to 1 because an area whose values now match drops out of the report.
    ASSERT_EQ(model.report()->settings.size(), 1u);
    EXPECT_EQ(model.report()->settings[0].item, "broken");
}

TEST(AppModelSettings, ASettingThatDoesNotTakeNeedsAttentionWithItsLabel) {
    SettingsWorld w;
    AppModel& model = *w.f.model;
    // The Dock puts autohide back the moment it is written.
    w.f.home.dock->setApplyTransform([](const JSONValue& payload) {
        // Changes just autohide in what is written, so tilesize becomes 64 as asked while autohide
        // stays false: one setting applied, one not.
        JSONValue::Object object = *payload.objectValue();
        object.set("autohide", JSONValue(false));
        return JSONValue(std::move(object));
    });
    std::string autohideLabel;
    std::set<std::string> ticked;
    // Index 0 is the dock, the first installed module. Ticking its changes alone leaves the other
    // three areas without a job.
    for (const auto& change : model.report()->settings[0].changes) {
        ticked.insert(change.id());
        if (change.path == std::vector<std::string>{"autohide"}) autohideLabel = change.label;
    }
    // The expected texts below are built from this label, so the test stops here if the report
    // gave none.
    ASSERT_FALSE(autohideLabel.empty());
    model.selectedSettings = ticked;
    w.f.finish([&](auto done) { model.applySelectedSettings(done); });

    const auto& dock = job(model, "dock: 2 setting(s)");
    // A partly applied area ends in attention; failed is for an area whose apply threw, as in the
    // test above.
    EXPECT_EQ(dock.state, State::attention);
    EXPECT_EQ(dock.detail, "Applied 1. Not changed \u2014 " + autohideLabel + ": didn't take effect");
    EXPECT_TRUE(w.f.logged(Kind::failure, "dock: " + autohideLabel + ": didn't take effect"));
    EXPECT_EQ(model.jobs().batchJobs().size(), 1u);
}

TEST(AppModelSettings, NothingTickedOpensAnEmptyBatchClearsStrayTicksAndCompares) {
    SettingsWorld w;
    AppModel& model = *w.f.model;
    // An id that belongs to no change in the report. It makes no job, yet it must not stay ticked
    // afterwards.
    model.selectedSettings = std::set<std::string>{"nowhere/at-all"};
    w.f.finish([&](auto done) { model.applySelectedSettings(done); });
    EXPECT_TRUE(model.jobs().currentBatch());
    EXPECT_TRUE(model.jobs().batchJobs().empty());
    EXPECT_TRUE(model.selectedSettings().empty());
}

}  // namespace
}  // namespace quillmere
