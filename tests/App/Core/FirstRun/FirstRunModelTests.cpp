#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

const std::string domain(FirstRunModel::defaultsDomain);
const std::string key(FirstRunModel::doneKey);

std::shared_ptr<InMemoryPreferencesStore> defaultsWith(std::optional<PreferenceValue> done) {
    std::map<std::string, PreferenceValues> initial;
    if (done) initial[domain].insert_or_assign(key, *done);
    return std::make_shared<InMemoryPreferencesStore>(initial);
}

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
    EXPECT_EQ(stored(*defaults), std::nullopt);
}

TEST(FirstRunModel, TheFlagLivesInTheAppsDefaultsFileUnderTheHome) {
    testkit::TemporaryDirectory home;
    auto defaults = std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home.path(), "00000000-0000-0000-0000-000000000001"));
    FirstRunModel(LaunchOptions{}, defaults).skip();
    EXPECT_TRUE(std::filesystem::exists(home / "Library/Preferences/com.mossgrange.quillmere.plist"));
    EXPECT_TRUE(FirstRunModel(LaunchOptions{}, std::make_shared<CFPreferencesStore>(
                                                   std::make_shared<PreferencesFiles>(home.path(), "00000000-0000-0000-0000-000000000001")))
                    .done());

    // Deleting the key shows the first run again.
    defaults->remove(domain, {key});
    defaults->synchronize(domain);
    EXPECT_FALSE(FirstRunModel(LaunchOptions{}, defaults).done());
}

TEST(FirstRunModel, ADamagedDefaultsFileReadsAsNotFinishedAndSkipStillFinishes) {
    testkit::TemporaryDirectory home;
    std::filesystem::create_directories(home / "Library/Preferences");
    testkit::writeFile(home / "Library/Preferences/com.mossgrange.quillmere.plist", "not a property list");
    auto defaults = std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home.path(), "00000000-0000-0000-0000-000000000001"));
    FirstRunModel model(LaunchOptions{}, defaults);
    EXPECT_FALSE(model.done());
    model.skip();
    EXPECT_TRUE(model.done());
}

TEST(FirstRunModel, TabsHaveTheirRawValuesInPickerOrder) {
    std::vector<std::string> raw;
    for (auto tab : FirstRunModel::allTabs) raw.emplace_back(FirstRunModel::rawValue(tab));
    EXPECT_EQ(raw, (std::vector<std::string>{"apps", "tools", "settings"}));
    EXPECT_EQ(FirstRunModel::tabFromRawValue("tools"), FirstRunModel::Tab::tools);
    EXPECT_EQ(FirstRunModel::tabFromRawValue("Tools"), std::nullopt);
}

}  // namespace
}  // namespace quillmere
