/*
 * Drives the settings applier through a whole run: capture the area on this Mac, merge in the
 * chosen paths from the other Mac, apply, restart the named processes, wait for them to settle,
 * then capture again and compare path by path. The fake modules and the fake restarter write into
 * one journal owned by the fixture, so the order of steps can be read from a single list. Time
 * comes from a manual clock and scheduler, so a settle wait ends only when a test advances it.
 */
#include "SyncCore/Setup/Install/SettingsApplier.hpp"

#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Setup/Comparison/FormatGuard.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <gtest/gtest.h>

#include <future>

namespace quillmere {
namespace {

using Path = SettingsApplier::Path;
using namespace std::chrono_literals;

// A settings area held in memory. It logs every step into a shared journal so
// that tests can check the order of capture, apply, restart and settle.
class FakeModule : public DescribedModule {
public:
    // The base class is initialised first and copies item, and only then is item moved into item_.
    // The journal is kept by reference, so it has to outlive the module.
    FakeModule(std::string item, JSONValue payload, std::vector<std::string>& journal)
        : DescribedModule({.id = "fake", .itemID = item, .displayName = item}), item_(std::move(item)),
          payload_(std::move(payload)), journal_(journal) {}

    // Set by the test after construction, unlike the other facts.
    bool requiresLogout() const override { return logout; }
    std::vector<std::string> restartTargets() const override { return targets; }

    JSONValue capture() override {
        journal_.push_back("capture " + item_);
        // The count goes up before the comparison, so the first capture is number 1 and the
        // default of 0 never fails. The journal line is already written by then, so a failed
        // capture still shows there.
        if (++captures == failCaptureNumber) throw std::runtime_error("read failed");
        return payload_;
    }
    // Takes over the snapshot's payload except for the stubborn top-level keys, then reports
    // skipped settings by throwing. The throw comes last, so the other values stay written, as
    // with a module that could apply only part of a snapshot.
    void apply(const Snapshot& snapshot) override {
        journal_.push_back("apply " + item_);
        applied.push_back(snapshot);
        JSONValue written = snapshot.payload;
        // Keys the system refuses to change keep their old value.
        for (const auto& key : stubborn) {
            // A stubborn key that had no old value is removed again. With "h" stubborn and absent
            // before, a snapshot holding {"h":{"c":3}} leaves no h at all.
            if (const JSONValue* old = payload_.member(key)) written.mutableObject()->set(key, *old);
            else written.mutableObject()->erase(key);
        }
        payload_ = written;
        if (!skipped.empty()) throw SystemSettingsError::notApplied(item_, skipped);
    }

    const JSONValue& payload() const { return payload_; }

    // These fields are public so that a test can set them after construction and read them after
    // the run.
    bool logout = false;
    std::vector<std::string> targets;
    std::vector<std::string> stubborn;
    std::vector<SkippedSetting> skipped;
    int captures = 0;
    int failCaptureNumber = 0;
    std::vector<Snapshot> applied;

private:
    std::string item_;
    JSONValue payload_;
    std::vector<std::string>& journal_;
};

class NotingFakeModule final : public FakeModule, public SettingNoteProviding {
public:
    using FakeModule::FakeModule;
    // A path ending in b gives "note for b", while one ending in silent gives no note, which
    // covers a failed path that ends up without any reason.
    std::optional<std::string> note(const std::vector<std::string>& path, const std::optional<JSONValue>&) override {
        if (path.back() == "silent") return std::nullopt;
        return "note for " + path.back();
    }
};

// Answers as a restarter that found the processes it was told of running, or
// as one that found none (as on a system without them).
class JournalRestarter final : public ProcessRestarter {
public:
    JournalRestarter(std::vector<std::string>& journal, bool findsProcesses)
        : journal_(journal), findsProcesses_(findsProcesses) {}
    // Logs the request whatever the answer is. The returned flag tells the applier whether
    // something was restarted that needs time to settle.
    bool restart(const std::vector<std::string>& names) override {
        std::string line = "restart";
        for (const auto& n : names) line += " " + n;
        journal_.push_back(line);
        return findsProcesses_;
    }

private:
    std::vector<std::string>& journal_;
    bool findsProcesses_;
};

JSONValue json(std::string_view text) {
    return CanonicalJSON::decode(text);
}

class SettingsApplierTests : public ::testing::Test {
protected:
    // Each area is stored as JSON text, not as a parsed value, which is how "broken" can hold text
    // that doesn't parse. The null under "gone" stands for a key without a value on the other Mac.
    SettingsApplierTests() {
        remote_.machineName = "Studio";
        remote_.settings = {{"finder", R"({"g":{"a":2,"b":true,"gone":null},"h":{"c":3}})"},
                            {"wallpaper", R"({"desktopPicture":{"main":"x"},"fill":{"c":1}})"},
                            {"menubar", R"({"ByHost:com.apple.controlcenter":{"x":1},"clock":{"c":1}})"},
                            {"broken", "{nope"}};
    }

    // Against the other Mac's values, a differs, b is equal, keep exists only here, and gone has a
    // value here but null there.
    std::shared_ptr<FakeModule> finder(std::string_view payload = R"({"g":{"a":1,"b":true,"keep":1,"gone":5}})") {
        return std::make_shared<FakeModule>("finder", json(payload), journal_);
    }

    // The restarter's answer is read at this call, so a test has to set restarterFindsProcesses_
    // before it. The clock function holds a pointer to the fixture and must not be used after the
    // test ends.
    SettingsApplier applier(const SyncModuleList& modules, double settle = 0, int major = 15) {
        return SettingsApplier(modules, std::make_shared<JournalRestarter>(journal_, restarterFindsProcesses_),
                               MachineID("THIS-MAC"), settle, major, [this] { return clock_->now(); }, scheduler_);
    }

    std::vector<std::string> journal_;
    bool restarterFindsProcesses_ = true;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    // Has to follow clock_, from which it is built, as members are initialised in the order of
    // declaration.
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>(clock_);
    MachineInventory remote_;
};

TEST_F(SettingsApplierTests, EmptyPathListTouchesNothing) {
    auto module = finder();
    module->logout = true;
    // The true in the expected result goes with the logout flag set above: the need to log out is
    // reported even when no path was asked for.
    const auto result = applier({module}).apply("finder", {}, remote_);
    EXPECT_EQ(result, (SettingsApplier::Result{"finder", {}, {}, true, {}, {}, std::nullopt}));
    EXPECT_TRUE(journal_.empty());
}

TEST_F(SettingsApplierTests, HeldBackPathsAreNeverWrittenAndComeLast) {
    auto wallpaper = std::make_shared<FakeModule>("wallpaper", json(R"({"desktopPicture":{"main":"y"},"fill":{"c":0}})"),
                                                  journal_);
    // A restart target is set so that an unwanted restart would show up in the journal.
    wallpaper->targets = {"WallpaperAgent"};
    wallpaper->stubborn = {"fill"};

    // On macOS 15 the wallpaper's picture format is unverified.
    auto result = applier({wallpaper}).apply("wallpaper", {{"desktopPicture", "main"}}, remote_);
    EXPECT_TRUE(result.applied.empty());
    EXPECT_EQ(result.notApplied, (std::vector<Path>{{"desktopPicture", "main"}}));
    EXPECT_EQ(result.reasons, (std::map<std::string, std::string>{
                                  {"desktopPicture/main", std::string(FormatGuard::unsupportedNote)}}));
    EXPECT_TRUE(journal_.empty());

    // Only the guarded group is held back; the failed written path comes first.
    auto menubar = std::make_shared<FakeModule>(
        "menubar", json(R"({"ByHost:com.apple.controlcenter":{"x":0},"clock":{"c":0}})"), journal_);
    menubar->targets = {"ControlCenter"};
    menubar->stubborn = {"clock"};
    // The guarded path is asked for first but reported last. The clock path is written, refused by
    // the stubborn key and so listed before it, and since something was written the restart still
    // takes place.
    result = applier({menubar}, 0, 13).apply("menubar", {{"ByHost:com.apple.controlcenter", "x"}, {"clock", "c"}},
                                               remote_);
    EXPECT_EQ(result.notApplied, (std::vector<Path>{{"clock", "c"}, {"ByHost:com.apple.controlcenter", "x"}}));
    EXPECT_EQ(result.restarted, std::vector<std::string>{"ControlCenter"});
    // The snapshot carries this Mac's own x of 0, not the other Mac's 1, so the guarded group
    // passes through the write unchanged.
    EXPECT_EQ(*menubar->applied.at(0).payload.member("ByHost:com.apple.controlcenter"), json(R"({"x":0})"));
}

TEST_F(SettingsApplierTests, MergesAppliesRestartsAndChecksEachPathAgainstTheOtherMac) {
    auto module = finder();
    module->targets = {"Finder"};
    module->stubborn = {"h"};
    clock_->advance(5s);
    // The five paths cover a changed value (1 to 2), a value replaced by null, an equal value, one
    // the module refuses, and one that neither side has. The last counts as applied because both
    // sides agree that it is absent.
    const auto result =
        applier({module}).apply("finder", {{"g", "a"}, {"g", "gone"}, {"g", "b"}, {"h", "c"}, {"g", "none"}}, remote_);
    EXPECT_EQ(result.applied, (std::vector<Path>{{"g", "a"}, {"g", "gone"}, {"g", "b"}, {"g", "none"}}));
    EXPECT_EQ(result.notApplied, (std::vector<Path>{{"h", "c"}}));
    EXPECT_TRUE(result.reasons.empty()) << "no skipped setting and no note provider";
    EXPECT_EQ(result.restarted, std::vector<std::string>{"Finder"});
    EXPECT_EQ(journal_, (std::vector<std::string>{"capture finder", "apply finder", "restart Finder", "capture finder"}));
    ASSERT_EQ(module->applied.size(), 1u);
    const Snapshot& snapshot = module->applied[0];
    // Paths that weren't asked for keep their local value, so keep stays at 1. The null for gone
    // is written as a null and not left out.
    EXPECT_EQ(snapshot.payload, json(R"({"g":{"a":2,"b":true,"keep":1,"gone":null},"h":{"c":3}})"));
    EXPECT_EQ(snapshot.writtenBy, MachineID("THIS-MAC"));
    // The clock was moved 5 seconds before the run, so a time taken from elsewhere would not
    // match.
    EXPECT_EQ(snapshot.writtenAt, clock_->now());
    EXPECT_EQ(snapshot.vector, VersionVector{});
    EXPECT_EQ(snapshot.hash, payloadHash(snapshot.payload));
}

TEST_F(SettingsApplierTests, SameValuesAreStillAppliedAndRestarted) {
    auto module = finder(R"({"g":{"a":2}})");
    module->targets = {"Finder", "cfprefsd"};
    const auto result = applier({module}).apply("finder", {{"g", "a"}}, remote_);
    EXPECT_EQ(result.applied, (std::vector<Path>{{"g", "a"}}));
    EXPECT_EQ(module->applied.size(), 1u);
    // Index 2 follows the capture and the apply. Both names appear on one line, so they were
    // passed in a single restart call.
    EXPECT_EQ(journal_[2], "restart Finder cfprefsd");
}

TEST_F(SettingsApplierTests, SettleWaitGoesThroughTheSchedulerAfterTheRestart) {
    auto module = finder();
    module->targets = {"Finder"};
    const SettingsApplier slow = applier({module}, 1.5);
    // Runs on another thread because apply blocks in the scheduler until this thread moves the
    // time on.
    auto pending = std::async(std::launch::async, [&] { return slow.apply("finder", {{"g", "a"}}, remote_); });
    // Waiting for the sleeper comes before the capture count is read. Without it the worker might
    // not have reached the settle wait yet.
    ASSERT_TRUE(scheduler_->waitForSleepers(1));
    EXPECT_EQ(module->captures, 1) << "the second capture waits for the settle time";
    // One millisecond short of the 1.5 seconds the worker must still sleep, and the next
    // millisecond releases it.
    scheduler_->advance(1499ms);
    EXPECT_EQ(scheduler_->sleeperCount(), 1u);
    scheduler_->advance(1ms);
    const auto result = pending.get();
    EXPECT_EQ(module->captures, 2);
    EXPECT_EQ(result.applied.size(), 1u);
}

// Where the named processes don't exist (as on this system, where there is
// no Finder), nothing restarted has anything to settle: the area is read back
// at once.
TEST_F(SettingsApplierTests, NothingRestartedMeansNoWait) {
    auto module = finder();
    module->targets = {"Finder"};
    restarterFindsProcesses_ = false;
    const SettingsApplier app = applier({module}, 1.5);
    auto pending = std::async(std::launch::async, [&] { return app.apply("finder", {{"g", "a"}}, remote_); });
    // No time passes here: a wait for the settle time would never end by itself.
    const bool atOnce = pending.wait_for(10s) == std::future_status::ready;
    // Releases a worker that did wait, so that the get below returns and the test fails instead of
    // hanging.
    if (!atOnce) scheduler_->advance(1500ms);
    EXPECT_TRUE(atOnce) << "the applier waited the settle time with nothing restarted";
    const auto result = pending.get();
    EXPECT_EQ(journal_,
              (std::vector<std::string>{"capture finder", "apply finder", "restart Finder", "capture finder"}));
    // The names asked for are reported even though the restarter found none of them running.
    EXPECT_EQ(result.restarted, std::vector<std::string>{"Finder"});
    EXPECT_EQ(result.applied, (std::vector<Path>{{"g", "a"}}));
}

TEST_F(SettingsApplierTests, NoRestartTargetsMeansNoRestartAndNoWait) {
    auto module = finder();
    // Called on the test's own thread with nobody to advance the scheduler, so a settle wait here
    // would never return.
    const auto result = applier({module}, 1.5).apply("finder", {{"g", "a"}}, remote_);
    EXPECT_TRUE(result.restarted.empty());
    EXPECT_EQ(journal_, (std::vector<std::string>{"capture finder", "apply finder", "capture finder"}));
}

TEST_F(SettingsApplierTests, SkippedSettingReasonBeatsANoteAndGivesTheSettingsLink) {
    auto module = std::make_shared<NotingFakeModule>("finder", json(R"({"g":{"a":1,"b":false,"silent":1}})"), journal_);
    module->stubborn = {"g"};
    // The first entry concerns a path nobody asked for and is still reported. The other two share
    // a path: the later text replaces the earlier one, but the first link found is the one that is
    // kept.
    module->skipped = {SkippedSetting{"finder", {"g", "x"}, "first", std::nullopt},
                       SkippedSetting{"finder", {"g", "a"}, "needs you", std::string("x-apple.systempreferences:a")},
                       SkippedSetting{"finder", {"g", "a"}, "needs you, really", std::string("x-apple.b")}};
    // All of g keeps its old values. The path a gets its skipped text in place of a note, b has
    // only a note, and silent has neither, so it appears in notApplied without a reason.
    const auto result = applier({module}).apply("finder", {{"g", "a"}, {"g", "b"}, {"g", "silent"}}, remote_);
    EXPECT_EQ(result.notApplied, (std::vector<Path>{{"g", "a"}, {"g", "b"}, {"g", "silent"}}));
    EXPECT_EQ(result.reasons, (std::map<std::string, std::string>{
                                  {"g/x", "first"}, {"g/a", "needs you, really"}, {"g/b", "note for b"}}));
    EXPECT_EQ(result.settingsURL, "x-apple.systempreferences:a");
}

TEST_F(SettingsApplierTests, LaterModuleOfTheSameAreaIsUsed) {
    auto first = finder();
    auto second = finder();
    applier({first, second}).apply("finder", {{"g", "a"}}, remote_);
    // Zero captures show that the first module was passed over completely, not merely overwritten
    // by the second.
    EXPECT_EQ(first->captures, 0);
    EXPECT_EQ(second->captures, 2);
}

TEST_F(SettingsApplierTests, RefusalsBeforeAnythingIsWritten) {
    auto broken = std::make_shared<FakeModule>("broken", json("{}"), journal_);
    auto silent = std::make_shared<FakeModule>("keyboard", json("{}"), journal_);
    const auto app = applier({finder(), broken, silent});
    // Three causes in turn: no module here for the area, no report of it from the other Mac, and a
    // report that doesn't parse. The last text is only a prefix, as the parser adds its own
    // details after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"energy", "energy settings couldn't be compared: no such settings area on this Mac"},
        {"keyboard", "keyboard settings couldn't be compared: Studio didn't report these settings"},
        {"broken", "broken settings couldn't be compared: Malformed JSON: "},
    };
    for (const auto& [item, text] : cases) {
        try {
            app.apply(item, {{"g", "a"}}, remote_);
            FAIL() << item;
        } catch (const SetupError& e) {
            EXPECT_EQ(e.kind(), SetupErrorCase::settingsMalformed);
            EXPECT_EQ(e.description().substr(0, text.size()), text);
        }
    }
    // Not even a capture was logged, so these checks come before the module is touched.
    EXPECT_TRUE(journal_.empty());
}

TEST_F(SettingsApplierTests, FailedReadBackSaysTheSettingsMayHaveBeenWritten) {
    auto module = finder();
    // By the second capture the write has already happened, so the message must not suggest that
    // nothing changed.
    module->failCaptureNumber = 2;
    try {
        applier({module}).apply("finder", {{"g", "a"}}, remote_);
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.description(),
                  "finder settings couldn't be compared: the settings may have been written but were not verified, "
                  "because reading them back failed: read failed");
    }
    EXPECT_EQ(module->applied.size(), 1u);

    // A failing first capture writes nothing and passes through as it is.
    auto first = finder();
    first->failCaptureNumber = 1;
    EXPECT_THROW(applier({first}).apply("finder", {{"g", "a"}}, remote_), std::runtime_error);
    EXPECT_TRUE(first->applied.empty());
}

TEST(NoRestarterTests, RestartsNothing) {
    NoRestarter restarter;
    // False means that nothing was restarted, and the applier skips the settle wait on that
    // answer.
    EXPECT_FALSE(restarter.restart({"Dock"}));
}

}  // namespace
}  // namespace quillmere
