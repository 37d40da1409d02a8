/*
 * Checks when the first run counts as finished, and how that is remembered. The model reads one
 * flag from a preferences store when it is built; skipping sets it to done and, outside a
 * simulated world, writes the flag back. The early tests use a store in memory, the later ones
 * real files in a temporary home, where a new store and model stand for a new launch. The damaged
 * and blocked file cases compare the log, the folder and the model together: finishing must work
 * for the current launch even when nothing can be stored.
 */
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "Platform/Logger.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quillmere {
namespace {

const std::string domain(FirstRunModel::defaultsDomain);
const std::string key(FirstRunModel::doneKey);

std::shared_ptr<InMemoryPreferencesStore> defaultsWith(std::optional<PreferenceValue> done) {
    std::map<std::string, PreferenceValues> initial;
    // With no value the domain itself is missing from the store, as on a Mac where the app has
    // never run.
    if (done) initial[domain].insert_or_assign(key, *done);
    return std::make_shared<InMemoryPreferencesStore>(initial);
}

// Keeps a missing key apart from a stored false, which the tests of what was written depend on.
std::optional<PreferenceValue> stored(PreferencesStore& defaults) {
    const auto values = defaults.read(domain);
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

LaunchOptions uitest(bool skip) {
    LaunchOptions options;
    options.uitest = true;
    options.uitestSkipFirstRun = skip;
    return options;
}

struct DoneCase {
    const char* name;
    LaunchOptions options;
    std::optional<PreferenceValue> stored;
    bool done;
};

class FirstRunDoneTable : public testing::TestWithParam<DoneCase> {};

TEST_P(FirstRunDoneTable, StartsDoneOrNot) {
    FirstRunModel model(GetParam().options, defaultsWith(GetParam().stored));
    EXPECT_EQ(model.done(), GetParam().done);
    EXPECT_EQ(model.isUITest, GetParam().options.uitest);
}

// Only a missing or false flag shows the first run in an ordinary launch; the number 1 and the
// text YES count as true. In a simulated world the stored flag has no say and the skip option
// decides. The last row fills the options by position, so a field added or moved in that struct
// changes what the row tests.
INSTANTIATE_TEST_SUITE_P(
    Launches, FirstRunDoneTable,
    testing::Values(DoneCase{"FirstLaunch", LaunchOptions{}, std::nullopt, false},
                    DoneCase{"AfterAFinishedFirstRun", LaunchOptions{}, PreferenceValue(true), true},
                    DoneCase{"StoredFalse", LaunchOptions{}, PreferenceValue(false), false},
                    DoneCase{"StoredAsNumber", LaunchOptions{}, PreferenceValue(1), true},
                    DoneCase{"StoredAsText", LaunchOptions{}, PreferenceValue("YES"), true},
                    DoneCase{"WorldIgnoresTheStoredFlag", uitest(false), PreferenceValue(true), false},
                    DoneCase{"WorldSkipsWhenAsked", uitest(true), std::nullopt, true},
                    DoneCase{"SkipFlagOutsideAWorldChangesNothing",
                             LaunchOptions{false, false, false, std::nullopt, true, false, false}, std::nullopt,
                             false}),
    [](const testing::TestParamInfo<DoneCase>& info) { return std::string(info.param.name); });

TEST(FirstRunModel, StartsWithNothingChosen) {
    FirstRunModel model(LaunchOptions{}, defaultsWith(std::nullopt));
    EXPECT_EQ(model.role(), std::nullopt);
    EXPECT_EQ(model.tab(), FirstRunModel::Tab::apps);
    EXPECT_FALSE(model.isPairing());
    EXPECT_FALSE(model.pairingFailed());
    EXPECT_FALSE(model.isBringingItOver());
    EXPECT_FALSE(model.pairedThisSession());
    EXPECT_FALSE(model.selectionsSeeded());
}

TEST(FirstRunModel, SkipFinishesAndIsRememberedTwiceOver) {
    auto defaults = defaultsWith(std::nullopt);
    FirstRunModel model(LaunchOptions{}, defaults);
    std::vector<std::string> told;
    // Subscribed before the first skip, so each announced change of a field lands in the list by
    // name.
    auto subscription = model.observe([&](std::string_view field) { told.emplace_back(field); });
    model.skip();
    model.skip();
    EXPECT_TRUE(model.done());
    EXPECT_EQ(told, std::vector<std::string>{"done"}) << "the second skip changes nothing";
    EXPECT_EQ(stored(*defaults), PreferenceValue(true));
    EXPECT_TRUE(FirstRunModel(LaunchOptions{}, defaults).done());
}

TEST(FirstRunModel, ASimulatedWorldNeverWritesTheFlag) {
    auto defaults = defaultsWith(std::nullopt);
    FirstRunModel model(uitest(false), defaults);
    model.skip();
    EXPECT_TRUE(model.done());
    // The model is done in memory while the store still has no key, so an ordinary launch later
    // isn't affected by a simulated one.
    EXPECT_EQ(stored(*defaults), std::nullopt);
}

TEST(FirstRunModel, TheFlagLivesInTheAppsDefaultsFileUnderTheHome) {
    testkit::TemporaryDirectory home;
    auto defaults = std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home.path(), "00000000-0000-0000-0000-000000000001"));
    FirstRunModel(LaunchOptions{}, defaults).skip();
    EXPECT_TRUE(std::filesystem::exists(home / "Library/Preferences/com.mossgrange.quillmere.plist"));
    // Reads through a second store with its own file access, so the answer has to come from the
    // disk and not from what the first store remembers.
    EXPECT_TRUE(FirstRunModel(LaunchOptions{}, std::make_shared<CFPreferencesStore>(
                                                   std::make_shared<PreferencesFiles>(home.path(), "00000000-0000-0000-0000-000000000001")))
                    .done());

    // Deleting the key shows the first run again.
    defaults->remove(domain, {key});
    defaults->synchronize(domain);
    // Asks the store that wrote the flag earlier, so its own view must have dropped the key too.
    EXPECT_FALSE(FirstRunModel(LaunchOptions{}, defaults).done());
}

TEST(FirstRunModel, ADamagedDefaultsFileReadsAsNotFinishedAndSkipStillFinishes) {
    testkit::TemporaryDirectory home;
    std::filesystem::create_directories(home / "Library/Preferences");
    testkit::writeFile(home / "Library/Preferences/com.mossgrange.quillmere.plist", "not a property list");
    auto defaults = std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home.path(), "00000000-0000-0000-0000-000000000001"));
    // No logger is passed, so reading the damaged file and finishing must both work without one.
    FirstRunModel model(LaunchOptions{}, defaults);
    EXPECT_FALSE(model.done());
    model.skip();
    EXPECT_TRUE(model.done());
}

// ---------------------------------------------------------------------------
// The app's own defaults file, through the real file store in a home of the
// test's own, with the lines the model logs.

constexpr const char* hostUUID = "00000000-0000-0000-0000-000000000001";

// One home and one log shared by successive launches. Errors pile up over launches until the log
// is cleared, and the tests rely on their positions: the first comes from the launch, the second
// from the skip.
struct AppDefaultsHome {
    testkit::TemporaryDirectory home;
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
    Logger logger{"velmora.app", LogLevel::info, log};

    std::filesystem::path folder() const { return home / "Library/Preferences"; }
    std::filesystem::path file() const { return folder() / "com.mossgrange.quillmere.plist"; }

    // A launch: a store of its own (nothing cached from an earlier one).
    std::unique_ptr<FirstRunModel> launch() {
        auto store = std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home.path(), hostUUID));
        // The model goes on using the logger after its construction, since skipping logs too, so
        // it must not outlive this object.
        return std::make_unique<FirstRunModel>(LaunchOptions{}, store, &logger);
    }

    std::vector<std::string> errors() const {
        std::vector<std::string> messages;
        for (const LogRecord& record : log->records()) {
            if (record.level == LogLevel::error) messages.push_back(record.message);
        }
        return messages;
    }

    // What the folder holds besides the file, by name.
    std::vector<std::string> besides() const {
        std::vector<std::string> names;
        // The iterator throws when the folder doesn't exist, so a test creates the folder before
        // it asks.
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (name != file().filename()) names.push_back(name);
        }
        // Directories are listed in no particular order; sorting lets two results be compared
        // directly.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Bytes no property-list reader makes sense of, the same on every run.
std::string randomBytes() {
    std::mt19937 generator(20240305);
    // Draws ints and narrows them afterwards, because the standard doesn't allow the distribution
    // to be used with character types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(512, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(generator));
    return bytes;
}

// Cut to whole seconds, the same unit as the number in the name of a file set aside, so the two
// can be compared directly.
std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Ends the first run where the flag can't be stored: finished all the same,
// and the second error line says where and `why`.
void expectSkipSaidNotStored(AppDefaultsHome& h, FirstRunModel& model, const std::string& why) {
    model.skip();
    EXPECT_TRUE(model.done());
    const std::vector<std::string> errors = h.errors();
    // Counts on the launch having logged exactly one error and on the log not having been cleared
    // since. If the count is off, only this helper returns early and the calling test goes on.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[1].starts_with("Couldn't store that the first run is finished in " + h.file().string()))
        << errors[1];
    EXPECT_TRUE(mentions(errors[1], why)) << errors[1];
}

TEST(TheAppsDefaultsFile, DamagedBytesAreSaidAtLaunchAndSetAsideWhenTheFirstRunEnds) {
    AppDefaultsHome h;
    std::filesystem::create_directories(h.folder());
    const std::string damaged = randomBytes();
    testkit::writeFile(h.file(), damaged);

    auto model = h.launch();
    EXPECT_FALSE(model->done()) << "the first run shows";
    std::vector<std::string> errors = h.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(mentions(errors[0], h.file().string())) << errors[0];
    EXPECT_TRUE(mentions(errors[0], "is not a dictionary")) << errors[0];
    // Only saying so: the bytes stay as they are until the flag is written.
    EXPECT_EQ(testkit::readFile(h.file()), damaged);
    EXPECT_TRUE(h.besides().empty());

    // The clock is read on both sides of the skip, so the time in the new name must lie between
    // the two, however slowly the test runs.
    const std::int64_t before = unixSeconds();
    model->skip();
    const std::int64_t after = unixSeconds();
    EXPECT_TRUE(model->done());
    const std::vector<std::string> asides = h.besides();
    ASSERT_EQ(asides.size(), 1u);
    const std::string prefix = "com.mossgrange.quillmere.plist.corrupt-";
    ASSERT_TRUE(asides[0].starts_with(prefix)) << asides[0];
    // What follows the prefix is read as a decimal number of seconds; text that doesn't start with
    // a number would throw and fail the test.
    const std::int64_t seconds = std::stoll(asides[0].substr(prefix.size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // The damaged content is kept byte for byte under the new name, so nothing is lost when the
    // flag is written to a fresh file.
    EXPECT_EQ(testkit::readFile(h.folder() / asides[0]), damaged);
    errors = h.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(mentions(errors[1], h.file().string()) && mentions(errors[1], asides[0])) << errors[1];

    // The next launch finds the first run finished, and has nothing to say.
    h.log->clear();
    // The cleared log leaves only what this launch says, and the file it reads is the one the skip
    // wrote.
    EXPECT_TRUE(h.launch()->done());
    EXPECT_TRUE(h.errors().empty());
    EXPECT_EQ(h.besides(), asides);
}

// Nothing that is no damaged file is moved: the flag isn't stored, the log
// says where and why, and the first run stays finished for this launch.
TEST(TheAppsDefaultsFile, AFolderInItsPlaceIsLeftAsItIsAndTheFlagIsSaidNotStored) {
    AppDefaultsHome h;
    // Makes a directory under the very name the defaults file should have. The file placed inside
    // shows afterwards whether it was moved or emptied.
    std::filesystem::create_directories(h.file());
    testkit::writeFile(h.file() / "kept", "someone's");

    auto model = h.launch();
    EXPECT_FALSE(model->done());
    ASSERT_EQ(h.errors().size(), 1u);
    EXPECT_TRUE(mentions(h.errors()[0], h.file().string())) << h.errors()[0];
    EXPECT_TRUE(mentions(h.errors()[0], "not a regular file")) << h.errors()[0];

    expectSkipSaidNotStored(h, *model, "not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(h.file()));
    EXPECT_EQ(testkit::readFile(h.file() / "kept"), "someone's");
    EXPECT_TRUE(h.besides().empty());
    // The flag never reached the disk, so the finished state ends with the model that was skipped
    // and a new launch shows the first run again.
    EXPECT_FALSE(h.launch()->done());
}

TEST(TheAppsDefaultsFile, InAFolderThatCantBeWrittenTheDamagedFileStaysAndTheFlagIsSaidNotStored) {
    // Permissions don't bind the superuser: as root, run as an ordinary user.
    if (testkit::rerunAsOrdinaryUser()) return;
    AppDefaultsHome h;
    std::filesystem::create_directories(h.folder());
    const std::string damaged = randomBytes();
    testkit::writeFile(h.file(), damaged);
    // Read and search permission let the store open the damaged file, but without write permission
    // nothing in the folder can be renamed or created. Setting the file aside and storing the flag
    // are therefore both refused.
    std::filesystem::permissions(h.folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    auto model = h.launch();
    EXPECT_FALSE(model->done());
    expectSkipSaidNotStored(h, *model, "Permission denied");
    EXPECT_EQ(testkit::readFile(h.file()), damaged);
    EXPECT_TRUE(h.besides().empty());
}

TEST(FirstRunModel, TabsHaveTheirRawValuesInPickerOrder) {
    std::vector<std::string> raw;
    for (auto tab : FirstRunModel::allTabs) raw.emplace_back(FirstRunModel::rawValue(tab));
    EXPECT_EQ(raw, (std::vector<std::string>{"apps", "tools", "settings"}));
    EXPECT_EQ(FirstRunModel::tabFromRawValue("tools"), FirstRunModel::Tab::tools);
    // The match is exact, including case, and an unknown text gives nothing instead of a default
    // tab.
    EXPECT_EQ(FirstRunModel::tabFromRawValue("Tools"), std::nullopt);
}

}  // namespace
}  // namespace quillmere
