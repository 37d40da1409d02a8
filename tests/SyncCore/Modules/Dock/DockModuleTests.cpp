/*
 * Runs a Dock module end to end against an in-memory preferences store. Payloads go in through
 * apply and come back through capture, while apps the resolver cannot place are kept in a JSON
 * state file, with their payload positions, until a later apply. The fixture joins the module to a
 * store wrapper that can fail on demand, a table of installed apps, a temporary state path and a
 * recording log. Tests seed and inspect the inner store directly, so injected failures hit only
 * the module's own calls. The module is built from the fixture members as they stand when
 * makeModule runs, so replace them first.
 */
#include "Platform/Logger.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Modules/Dock/DockModule.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillmere {
namespace {

using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;
using PV = PreferenceValue;

const std::string kHome = "/Users/ann";
const std::string kDomain = "com.apple.dock";

PV urlRecord(const std::string& url) { return PV::Dict{{"_CFURLString", url}, {"_CFURLStringType", 15}}; }

PV appTile(const std::string& bundleID, const std::string& appPath, std::optional<std::string> label = {}) {
    PV::Dict data{{"bundle-identifier", bundleID}, {"file-type", 41}, {"file-data", urlRecord("file://" + appPath + "/")}};
    if (label) data.emplace("file-label", *label);
    return PV::Dict{{"tile-type", "file-tile"}, {"tile-data", data}};
}

// Matches, including the empty file-label, the tile apply builds from spacerObject.
PV spacerTile() { return PV::Dict{{"tile-type", "spacer-tile"}, {"tile-data", PV::Dict{{"file-label", ""}}}}; }

PV folderTile(const std::string& url) {
    return PV::Dict{{"tile-type", "directory-tile"},
                    {"tile-data", PV::Dict{{"file-type", 2}, {"file-data", urlRecord(url)}, {"arrangement", 1}}}};
}

// Stands for a tile kind that has no payload form: capture leaves it out, while apply keeps it in
// the Dock.
PV unknownTile() {
    return PV::Dict{{"tile-type", "recents-tile"}, {"tile-data", PV::Dict{{"list-type", 1}}}};
}

JSONValue appObject(const std::string& bundleID) { return JSONValue::object({{"kind", "app"}, {"bundleID", bundleID}}); }
JSONValue spacerObject() { return JSONValue::object({{"kind", "spacer"}, {"small", false}}); }

// Only the payload varies between tests; the rest of the snapshot is fixed filler.
Snapshot snapshotOf(JSONValue payload) {
    return Snapshot::make("dock", std::move(payload), VersionVector{}, Date{}, MachineID("MAC-A"));
}

// Passes everything to an in-memory store, but can be told to fail the Dock's
// write or synchronize the way a real preferences file can.
class FailingStore final : public PreferencesStore {
public:
    explicit FailingStore(std::shared_ptr<InMemoryPreferencesStore> inner) : inner_(std::move(inner)) {}
    PreferenceValues read(const std::string& domain) override { return inner_->read(domain); }
    void write(const std::string& domain, const PreferenceValues& values) override {
        // Throws before forwarding, so the inner store keeps its old values and the failed write
        // changes nothing there.
        if (failWrite) throw PreferencesError::unsupportedValue(domain, "persistent-apps");
        inner_->write(domain, values);
    }
    void remove(const std::string& domain, const std::vector<std::string>& keys) override {
        inner_->remove(domain, keys);
    }
    void synchronize(const std::string& domain) override {
        // Values already passed on by an earlier write stay in the inner store; a failure here
        // does not undo them.
        if (failSynchronize) throw PreferencesError::synchronizeFailed(domain);
        inner_->synchronize(domain);
    }
    // Both flags are atomic, so they may be flipped while another thread is calling the store.
    std::atomic<bool> failWrite = false;
    std::atomic<bool> failSynchronize = false;

private:
    std::shared_ptr<InMemoryPreferencesStore> inner_;
};

class DockModuleTest : public ::testing::Test {
protected:
    DockModuleTest() {
        // Seeds two plain settings and no tile lists, so tests can tell a missing list from an
        // empty one. Seeding through the constructor also leaves the store's recorded writes
        // empty.
        preferences = std::make_shared<InMemoryPreferencesStore>(std::map<std::string, PreferenceValues>{
            {kDomain, PreferenceValues{{"autohide", false}, {"tilesize", 48}}}});
        store = std::make_shared<FailingStore>(preferences);
        // Only A and C count as installed. B, D and X are used in the tests as apps that cannot be
        // resolved.
        resolver = std::make_shared<StaticAppResolver>(std::map<std::string, FileURL>{
            {"com.example.A", FileURL::directory("/Applications/A.app")},
            {"com.example.C", FileURL::directory("/Applications/C.app")}});
    }

    // Each call builds a separate module over the same store, state file and log, which lets a
    // test imitate a restart. The home path is passed with a trailing slash, and the watch path
    // expected below still has no doubled slash.
    DockModule makeModule() {
        return DockModule(store, resolver, kHome + "/", stateFile,
                          Logger(std::string(DockModule::loggerLabel), LogLevel::info, log));
    }

    // Reads past the failing wrapper, straight from the inner store.
    PreferenceValues dock() { return preferences->read(kDomain); }

    TemporaryDirectory support;
    // Initialised from support, so it must stay declared after it. The modules directory is not
    // created here; one test relies on it being absent until there is something to save.
    std::filesystem::path stateFile = support / "modules" / "dock.json";
    std::shared_ptr<InMemoryPreferencesStore> preferences;
    std::shared_ptr<FailingStore> store;
    std::shared_ptr<StaticAppResolver> resolver;
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
};

TEST_F(DockModuleTest, DescribesTheDockArea) {
    DockModule module = makeModule();
    // Asks through the base-class reference, so the answers checked are those a caller holding a
    // plain SyncModule gets.
    const SyncModule& contract = module;
    EXPECT_EQ(contract.id(), "dock");
    EXPECT_EQ(contract.itemID(), "dock");
    EXPECT_EQ(contract.displayName(), "Dock");
    EXPECT_EQ(contract.watchPaths(),
              std::vector<FileURL>{FileURL::file("/Users/ann/Library/Preferences/com.apple.dock.plist")});
    EXPECT_EQ(contract.pollInterval(), std::optional<double>(10.0));
    EXPECT_FALSE(contract.requiresLogout());
    EXPECT_FALSE(contract.requiresAdmin());
    EXPECT_EQ(contract.restartTargets(), std::vector<std::string>{"Dock"});
    EXPECT_EQ(module.logger().label(), "velmora.module.dock");
}

TEST_F(DockModuleTest, CapturesPlainSettingsAndBothTileLists) {
    // Write merges into the domain rather than replacing it: the seeded autohide and tilesize are
    // not listed here, yet they appear in the expected capture.
    preferences->write(kDomain, {{"orientation", "left"},
                                 {"magnification", true},
                                 {"largesize", 64.5},
                                 {"mod-count", 12},
                                 {"persistent-apps", PV::Array{appTile("com.example.A", "/Applications/A.app", "A"),
                                                               unknownTile(), spacerTile()}},
                                 {"persistent-others", PV::Array{folderTile("file:///Users/ann/Downloads/"),
                                                                 folderTile("file:///Volumes/Backup/")}}});
    const JSONValue payload = makeModule().capture();
    // The mod-count key, the recents tile and the folder on another volume are all left out, while
    // the folder under the home directory is shortened to "~/Downloads". Comparing the canonical
    // encoding also pins key order and number form, such as 64.5 against 48.
    EXPECT_EQ(CanonicalJSON::encode(payload),
              R"({"autohide":false,"largesize":64.5,"magnification":true,"orientation":"left",)"
              R"("persistent-apps":[{"bundleID":"com.example.A","kind":"app","label":"A"},{"kind":"spacer","small":false}],)"
              R"("persistent-others":[{"arrangement":1,"kind":"folder","path":"~/Downloads"}],"tilesize":48})");
}

TEST_F(DockModuleTest, CapturesOnlyWhatTheDomainHolds) {
    preferences = std::make_shared<InMemoryPreferencesStore>(
        std::map<std::string, PreferenceValues>{{kDomain, PreferenceValues{{"autohide", true}}}});
    // The wrapper holds its own pointer to the inner store, so it must be rebuilt after
    // preferences is replaced; otherwise the module would go on reading the old one.
    store = std::make_shared<FailingStore>(preferences);
    EXPECT_EQ(makeModule().capture(), JSONValue::object({{"autohide", true}}));

    // A list that holds nothing expressible is captured as an empty array, unlike a list that is
    // absent, which gives no key at all.
    preferences->write(kDomain, {{"persistent-apps", PV::Array{unknownTile()}}});
    EXPECT_EQ(makeModule().capture(),
              JSONValue::object({{"autohide", true}, {"persistent-apps", JSONValue::Array{}}}));
}

TEST_F(DockModuleTest, AMissingAppIsCarriedAndComesBackInTheNextCaptureOnly) {
    DockModule module = makeModule();
    module.apply(snapshotOf(JSONValue::object(
        {{"persistent-apps", JSONValue::array({appObject("com.example.A"), appObject("com.example.B"), spacerObject()})}})));

    // B leaves no gap in the Dock: the spacer, third in the payload, becomes the second tile.
    EXPECT_EQ(dock().at("persistent-apps"), PV(PV::Array{appTile("com.example.A", "/Applications/A.app"), spacerTile()}));
    // The index is B's position in the payload, not in the written Dock list.
    EXPECT_EQ(readFile(stateFile),
              R"({"persistent-apps":[{"entry":{"bundleID":"com.example.B","kind":"app"},"index":1}],"version":1})");

    const auto records = log->records();
    // One apply gives a single warning, however many apps it skips.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].label, "velmora.module.dock");
    EXPECT_EQ(records[0].message, "Skipped Dock apps not installed on this Mac: com.example.B");

    const JSONValue expectedApps =
        JSONValue::array({appObject("com.example.A"), appObject("com.example.B"), spacerObject()});
    // The Dock holds A and the spacer; putting B back at index 1 restores the payload's order. The
    // inventory capture reports only what is really in the Dock, so B is missing there.
    EXPECT_EQ(*module.capture().member("persistent-apps"), expectedApps);
    EXPECT_EQ(*module.captureForInventory().member("persistent-apps"),
              JSONValue::array({appObject("com.example.A"), spacerObject()}));

    // The file outlives the program: a module built afresh over it still carries B.
    EXPECT_EQ(*makeModule().capture().member("persistent-apps"), expectedApps);
    // Copies of a module share its carried tiles.
    DockModule copy = module;
    EXPECT_EQ(copy.quillmere(), module.quillmere());
}

TEST_F(DockModuleTest, EveryPayloadElementCountsForTheCarriedIndex) {
    DockModule module = makeModule();
    // The empty object at position 0 yields no tile but still takes up an index, so B is carried
    // at 1 and D at 2. Counting only usable entries would put them back one place too early.
    module.apply(snapshotOf(JSONValue::object(
        {{"persistent-apps",
          JSONValue::array({JSONValue::object({}), appObject("com.example.B"), appObject("com.example.D"),
                            appObject("com.example.A")})}})));
    EXPECT_EQ(module.quillmere()->tiles(),
              (std::vector<CarriedTile>{{1, appObject("com.example.B")}, {2, appObject("com.example.D")}}));
    EXPECT_TRUE(log->contains(LogLevel::warning,
                              "Skipped Dock apps not installed on this Mac: com.example.B, com.example.D"));
}

TEST_F(DockModuleTest, AnAppThatArrivesIsNoLongerCarried) {
    DockModule module = makeModule();
    const Snapshot snapshot = snapshotOf(
        JSONValue::object({{"persistent-apps", JSONValue::array({appObject("com.example.A"), appObject("com.example.B")})}}));
    module.apply(snapshot);
    ASSERT_EQ(module.quillmere()->tiles().size(), 1u);

    // The module shares this resolver object, so the new table entry takes effect without building
    // another module.
    resolver->table.emplace("com.example.B", FileURL::directory("/Applications/B.app"));
    // Applying the same snapshot again replaces the carried set instead of adding to it. B now
    // resolves, so the set becomes empty and the file is rewritten with an empty list rather than
    // deleted. The capture below therefore gets B from the Dock itself, and only once.
    module.apply(snapshot);
    EXPECT_TRUE(module.quillmere()->tiles().empty());
    EXPECT_EQ(readFile(stateFile), R"({"persistent-apps":[],"version":1})");
    EXPECT_EQ(*module.capture().member("persistent-apps"),
              JSONValue::array({appObject("com.example.A"), appObject("com.example.B")}));
}

TEST_F(DockModuleTest, AppliesOnlyWhatThePayloadHolds) {
    preferences->write(kDomain, {{"persistent-apps", PV::Array{appTile("com.example.C", "/Applications/C.app"), unknownTile()}},
                                 {"persistent-others", PV::Array{folderTile("file:///Users/ann/Downloads/")}}});
    const PreferenceValues before = dock();
    // Taken after seeding, so the later check counts only what apply adds.
    const std::int64_t syncs = preferences->synchronizeCount();

    // Covers three ways a key can be passed over: autohide is null, largesize is an array
    // containing a null, and persistent-others is not mentioned. Only tilesize and persistent-apps
    // should reach the store.
    makeModule().apply(snapshotOf(JSONValue::object(
        {{"autohide", nullptr},
         {"tilesize", 64},
         {"largesize", JSONValue::array({1, nullptr})},
         {"persistent-apps", JSONValue::array({appObject("com.example.A")})}})));

    const PreferenceValues after = dock();
    EXPECT_EQ(after.at("autohide"), before.at("autohide")) << "null writes nothing";
    EXPECT_EQ(after.at("tilesize"), PV(64));
    EXPECT_FALSE(after.contains("largesize"));
    EXPECT_EQ(after.at("persistent-others"), before.at("persistent-others")) << "right-hand list untouched";
    // A tile kind the payload has no form for stays, after the tiles built from the payload.
    EXPECT_EQ(after.at("persistent-apps"), PV(PV::Array{appTile("com.example.A", "/Applications/A.app"), unknownTile()}));

    const auto writes = preferences->writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().domain, kDomain);
    // The write carries just the changed keys. Untouched settings are left out instead of being
    // written back with their old values, so apply cannot overwrite a change made to them
    // elsewhere in the meantime.
    EXPECT_EQ(writes.back().values,
              (PreferenceValues{{"tilesize", 64},
                                {"persistent-apps", PV::Array{appTile("com.example.A", "/Applications/A.app"), unknownTile()}}}));
    EXPECT_EQ(preferences->synchronizeCount(), syncs + 1);
    EXPECT_TRUE(preferences->removals().empty());
}

TEST_F(DockModuleTest, APayloadThatIsNotAnObjectChangesNothing) {
    DockModule module = makeModule();
    // Null, a string and an array are each refused. The array names an uninstalled app, which
    // would be carried if it came inside an object, so the missing modules directory below shows
    // that the refusal comes before any state is saved.
    for (const JSONValue& payload : {JSONValue(), JSONValue("dock"), JSONValue::array({appObject("com.example.B")})}) {
        testkit::expectThrows<ModuleError>([&] {
            module.apply(snapshotOf(payload));
        }, [&](const ModuleError& error) {
            EXPECT_EQ(error, ModuleError::malformedPayload("dock", "payload is not an object"));
            EXPECT_EQ(error.description(), "Malformed payload for item 'dock': payload is not an object");
        });
    }
    EXPECT_TRUE(preferences->writes().empty());
    EXPECT_EQ(preferences->synchronizeCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(support / "modules"));
}

struct FailureCase {
    const char* name;
    bool failWrite;
    bool failSynchronize;
    PreferencesError expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Failure output then shows the case name instead of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DockWriteFailureTest : public DockModuleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DockWriteFailureTest, RestoresTheFormerCarriedTiles) {
    DockModule module = makeModule();
    // Runs with both failure flags still off, so that X, which is not installed, is carried at
    // index 0 and saved to the file.
    module.apply(snapshotOf(JSONValue::object({{"persistent-apps", JSONValue::array({appObject("com.example.X")})}})));
    const std::vector<CarriedTile> before = module.quillmere()->tiles();
    const std::string fileBefore = readFile(stateFile);
    ASSERT_EQ(before, (std::vector<CarriedTile>{{0, appObject("com.example.X")}}));

    store->failWrite = GetParam().failWrite;
    store->failSynchronize = GetParam().failSynchronize;
    testkit::expectThrows<PreferencesError>([&] {
        // If this succeeded, B would be carried at index 1 in place of X. Both the tiles in memory
        // and the file must go back to X, whichever of the two store calls fails.
        module.apply(snapshotOf(JSONValue::object(
            {{"persistent-apps", JSONValue::array({appObject("com.example.A"), appObject("com.example.B")})}})));
    }, [&](const PreferencesError& error) {
        EXPECT_EQ(error, GetParam().expected);
    });
    EXPECT_EQ(module.quillmere()->tiles(), before);
    EXPECT_EQ(readFile(stateFile), fileBefore);
    // The next capture still puts the formerly carried app back.
    const JSONValue apps = *makeModule().capture().member("persistent-apps");
    // Guards the dereference below. Only the first element is compared because the rest can differ
    // by case: a failed synchronize may leave A in the inner store, while a failed write cannot.
    ASSERT_TRUE(apps.element(0));
    EXPECT_EQ(*apps.element(0), appObject("com.example.X"));
}

// The lambda's result becomes part of the test name, so each case name must be unique and limited
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, DockWriteFailureTest,
    ::testing::Values(FailureCase{"write", true, false, PreferencesError::unsupportedValue(kDomain, "persistent-apps")},
                      FailureCase{"synchronize", false, true, PreferencesError::synchronizeFailed(kDomain)}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(DockModuleTest, ACorruptCarriedTilesFileStopsApplyBeforeTheDockIsWritten) {
    // Well formed apart from the version: the module itself writes version 1.
    writeFile(stateFile, R"({"persistent-apps":[],"version":2})");
    DockModule module = makeModule();
    const ModuleError expected = ModuleError::corruptState(stateFile.string());
    testkit::expectThrows<ModuleError>([&] {
        // The payload has no tile list at all, yet apply still fails, so the state file is checked
        // whatever the payload contains.
        module.apply(snapshotOf(JSONValue::object({{"tilesize", 30}})));
    }, [&](const ModuleError& error) {
        EXPECT_EQ(error, expected);
    });
    EXPECT_TRUE(preferences->writes().empty());
    EXPECT_THROW(module.capture(), ModuleError);
    // The inventory reads the Dock itself and never touches the carried tiles.
    EXPECT_EQ(module.captureForInventory(), JSONValue::object({{"autohide", false}, {"tilesize", 48}}));
}

TEST_F(DockModuleTest, InventoryCaptureRunsAlongsideApplyAndCapture) {
    DockModule module = makeModule();
    const Snapshot withB = snapshotOf(
        JSONValue::object({{"persistent-apps", JSONValue::array({appObject("com.example.A"), appObject("com.example.B")})}}));
    const Snapshot withoutB =
        snapshotOf(JSONValue::object({{"persistent-apps", JSONValue::array({appObject("com.example.A")})}}));

    // Both threads borrow module by reference, so it must be declared before them. A jthread joins
    // when destroyed, so leaving the test early cannot let a thread outlive the module.
    std::jthread inventory([&] {
        for (int i = 0; i < 200; ++i) {
            const JSONValue payload = module.captureForInventory();
            // Until the first apply writes the list the key is missing, which counts as 1 here.
            // After that the Dock holds just A under either payload; a size of 2 would mean that
            // carried B had leaked into the inventory.
            EXPECT_EQ(payload.member("persistent-apps") ? payload.member("persistent-apps")->arrayValue()->size() : 1u,
                      1u);
        }
    });
    std::jthread captures([&] {
        for (int i = 0; i < 200; ++i) module.capture();
    });
    // Even rounds carry B and odd rounds drop it. The last round, i = 99, is odd, so the loop ends
    // with nothing carried.
    for (int i = 0; i < 100; ++i) module.apply(i % 2 ? withoutB : withB);
    inventory.join();
    captures.join();
    // Runs after both joins, so the final check has one known outcome: B carried at index 1.
    module.apply(withB);
    EXPECT_EQ(module.quillmere()->tiles(), (std::vector<CarriedTile>{{1, appObject("com.example.B")}}));
}

}  // namespace
}  // namespace quillmere
