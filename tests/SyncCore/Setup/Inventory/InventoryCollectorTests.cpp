/*
 * Runs a whole inventory collection against scripted commands, fake modules, two temporary
 * application folders and a hand-driven clock, then checks the fields and the order of the
 * warnings. SetUp plants two problems, a failing brew version query and an app present in both
 * folders, so even a run without modules gives warnings. Module captures come after those, and one
 * that throws costs only its own settings. The last test needs no fixture: it checks how a
 * system's version and machine field become text.
 */
#include "SyncCore/Setup/Inventory/InventoryCollector.hpp"

#include "Platform/PropertyList.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Modules/InventoryCapturing.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::ScriptedCommandRunner;
using testkit::TemporaryDirectory;

// Hands capture over to a function, so a test can make a module return a value, throw or move the
// clock. Applying does nothing, since collecting only reads.
class FakeModule : public DescribedModule {
public:
    FakeModule(std::string item, std::string name, std::function<JSONValue()> capture)
        : DescribedModule({.id = "fake", .itemID = std::move(item), .displayName = std::move(name)}),
          capture_(std::move(capture)) {}
    JSONValue capture() override { return capture_(); }
    void apply(const Snapshot&) override {}

private:
    std::function<JSONValue()> capture_;
};

// Like the Dock: the inventory sees a different capture than sync does.
class FakeInventoryModule final : public FakeModule, public InventoryCapturing {
public:
    using FakeModule::FakeModule;
    // The value is fixed here, while the function given for capture() may throw; a dock entry in
    // the settings therefore shows that this method was the one called.
    JSONValue captureForInventory() override { return JSONValue::object({{"tiles", JSONValue::array({"Mail"})}}); }
};

class FixedSystem final : public SystemVersion {
public:
    OperatingSystemVersion version{14, 5, 0};
    // The length of 15 keeps the NULs and what follows them, like a fixed-size field with
    // leftovers behind its text. Only the part before the first NUL, arm64, should come out.
    std::optional<std::string> machine = std::string("arm64\0\0\0garbage", 15);
    OperatingSystemVersion operatingSystemVersion() const override { return version; }
    std::optional<std::string> machineField() const override { return machine; }
};

class InventoryCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner->answer({"/usr/bin/xcode-select", "-p"}, 0, "/Library/Developer/CommandLineTools\n");
        // Status 1 produces the first expected warning, yet the bundle dump is still read: the
        // test later finds both of its entries.
        runner->answer({"/fake/bin/brew", "--version"}, 1, "");
        runner->answer({"/fake/bin/brew", "bundle", "dump", "--file=-", "--force"}, 0,
                       "brew \"wget\"\ncask \"editor\"\n");
        // Ties Editor.app to the token editor, from which the scanned app gets its Homebrew cask
        // source.
        runner->answer({"/fake/bin/brew", "info", "--cask", "--json=v2", "--installed"}, 0,
                       R"({"casks":[{"token":"editor","artifacts":[{"app":["Editor.app"]}]}]})");
        // The same bundle identifier goes into both folders to provoke the duplicate warning; the
        // system copy is the one kept.
        for (const auto& root : {system, user}) {
            const fs::path bundle = root / "Editor.app/Contents";
            fs::create_directories(bundle);
            testkit::writeFile(bundle / "Info.plist",
                               PropertyList::dictionary({{"CFBundleIdentifier", PropertyList::string("com.example.editor")}})
                                   .binaryData());
        }
    }

    // The probe that answers true for any path lets /fake/bin/brew count as present. The clock
    // function holds this fixture, so it sees time moved during a capture, and the collector must
    // not outlive the fixture.
    InventoryCollector collector(SyncModuleList modules) {
        return InventoryCollector(MachineID("ID-1"), "Studio", std::move(modules), AppScanner(system, user),
                                  ToolInspector(runner, {"/fake/bin/brew"}, [](const std::string&) { return true; }),
                                  [this] { return clock.now(); }, fixedSystem);
    }

    // Declared before system and user because members are initialised in declaration order and
    // both paths are built from it.
    TemporaryDirectory home;
    fs::path system = home / "system";
    fs::path user = home / "user";
    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    std::shared_ptr<FixedSystem> fixedSystem = std::make_shared<FixedSystem>();
    ManualClock clock;
};

TEST_F(InventoryCollectorTest, CapturesEverythingInOrderAndWarnsForFailures) {
    std::vector<std::string> captured;
    // Notes the item before running the body, so modules that throw are listed too. The module
    // keeps its own copies of item and body, while captured is shared by reference and must
    // outlive the modules.
    const auto module = [&](std::string item, std::string name, std::function<JSONValue()> body) {
        return std::make_shared<FakeModule>(item, name, [&captured, item, body] {
            captured.push_back(item);
            return body();
        });
    };
    SyncModuleList modules{
        module("finder", "Finder", [] { return JSONValue::object({{"b", 1}, {"a", "x/y"}}); }),
        module("sound", "Sound", []() -> JSONValue { throw SnapshotError::malformedJSON("bad"); }),
        std::make_shared<FakeInventoryModule>("dock", "Dock", []() -> JSONValue { throw std::logic_error("sync capture"); }),
        module("mouse", "Mouse", []() -> JSONValue { throw std::runtime_error("device gone"); }),
        module("finder", "Finder again", [this] {
            // Moves time on during the last capture. A capturedAt taken before the modules ran
            // would be 1.5 seconds behind the clock when it is compared below.
            clock.advance(1500ms);
            return JSONValue::object({{"later", true}});
        }),
    };

    const MachineInventory inventory = collector(modules).collect();

    // Dock is absent because it isn't built by the helper above, and its plain capture isn't
    // called.
    EXPECT_EQ(captured, (std::vector<std::string>{"finder", "sound", "mouse", "finder"}));
    // The second finder replaces the first, and the two modules that threw leave no entry at all.
    EXPECT_EQ(inventory.settings, (std::map<std::string, std::string>{{"dock", R"({"tiles":["Mail"]})"},
                                                                      {"finder", R"({"later":true})"}}));
    // Tool warnings come first, then those about apps, then modules in list order. An ordinary
    // exception is reported by its message just as a SnapshotError is by its description.
    EXPECT_EQ(inventory.warnings,
              (std::vector<std::string>{"brew --version exited with status 1",
                                        "com.example.editor is installed twice (Editor.app and Editor.app); using Editor.app",
                                        "couldn't read Sound settings: Malformed JSON: bad",
                                        "couldn't read Mouse settings: device gone"}));
    EXPECT_EQ(inventory.capturedAt, clock.now());
    EXPECT_EQ(inventory.machineID, MachineID("ID-1"));
    EXPECT_EQ(inventory.machineName, "Studio");
    EXPECT_EQ(inventory.osVersion, "14.5.0");
    EXPECT_EQ(inventory.architecture, "arm64");
    EXPECT_EQ(inventory.formatVersion, 2);
    EXPECT_TRUE(inventory.tools.commandLineTools);
    EXPECT_EQ(inventory.tools.entries.size(), 2u);
    ASSERT_EQ(inventory.apps.size(), 1u);
    EXPECT_EQ(inventory.apps[0].source, AppSource::homebrewCask("editor"));
    EXPECT_EQ(inventory.apps[0].root, AppRoot::system);
}

TEST_F(InventoryCollectorTest, NoModulesGiveNoSettings) {
    const MachineInventory inventory = collector({}).collect();
    EXPECT_TRUE(inventory.settings.empty());
    // These are the two problems planted in SetUp: the brew status and the app installed twice.
    EXPECT_EQ(inventory.warnings.size(), 2u);
}

TEST(InventoryCollectorSystemTest, VersionAndArchitecture) {
    FixedSystem fixed;
    fixed.version = {15, 0, 0};
    EXPECT_EQ(InventoryCollector::osVersion(fixed), "15.0.0");
    fixed.machine.reset();
    EXPECT_EQ(InventoryCollector::architecture(fixed), "unknown");
    fixed.machine = std::string(300, 'x');
    // With no NUL in 300 bytes, the text is cut at 256.
    EXPECT_EQ(InventoryCollector::architecture(fixed), std::string(256, 'x'));
    fixed.machine = std::string("x86\xFF", 4);
    // The invalid byte 0xFF is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(InventoryCollector::architecture(fixed), "x86\xEF\xBF\xBD");

    // Missing parts count as 0, surrounding quotes are dropped, 04 reads as 4 and a fourth part is
    // ignored. Text that isn't a number, or a number too large for 64 bits, gives 0.0.0 instead of
    // an error.
    EXPECT_EQ(UnameSystemVersion::parseVersionID("12"), (OperatingSystemVersion{12, 0, 0}));
    EXPECT_EQ(UnameSystemVersion::parseVersionID("\"22.04\""), (OperatingSystemVersion{22, 4, 0}));
    EXPECT_EQ(UnameSystemVersion::parseVersionID("3.19.1.7"), (OperatingSystemVersion{3, 19, 1}));
    EXPECT_EQ(UnameSystemVersion::parseVersionID("rolling"), (OperatingSystemVersion{0, 0, 0}));
    EXPECT_EQ(UnameSystemVersion::parseVersionID("99999999999999999999"), (OperatingSystemVersion{0, 0, 0}));

    TemporaryDirectory folder;
    testkit::writeFile(folder / "os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    EXPECT_EQ(UnameSystemVersion(folder / "os-release").operatingSystemVersion(), (OperatingSystemVersion{12, 0, 0}));
    EXPECT_EQ(UnameSystemVersion(folder / "missing").operatingSystemVersion(), (OperatingSystemVersion{0, 0, 0}));
    // This asks the machine running the test, so only a non-empty answer can be expected.
    EXPECT_FALSE(InventoryCollector::architecture(UnameSystemVersion()).empty());
}

}  // namespace
}  // namespace quillmere
