/*
 * Pins down the JSON form of a machine inventory from both sides: the exact bytes it writes, and
 * what its reader accepts or refuses. One fixture inventory serves the tests that write, compare
 * or alter values, each on its own copy, while hand-assembled documents reach forms the writer
 * doesn't produce. Settings travel as JSON text inside strings and are parsed only when asked for,
 * so damage in one area surfaces there and not while the document is read. The remaining tests
 * cover version comparison, equality, hashing and the raw texts of the enums.
 */
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Setup/Inventory/InventoryDecodingError.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>

namespace quillmere {
namespace {

using namespace std::chrono;

// Takes milliseconds so that a test can place a time inside a second; 1'767'225'600'000 is
// midnight UTC on 1 January 2026.
Date at(std::int64_t unixMilliseconds) { return Date{milliseconds{unixMilliseconds}}; }

// The three apps differ on purpose: between them they use each of the three sources, both roots,
// an empty version and a name beyond ASCII. The container is the vendor folder for the first app
// and equals the relative path for the other two.
MachineInventory fixture() {
    std::vector<AppRecord> apps{
        AppRecord("com.example.Editor", "Editor", "2.1", AppRoot::system, "Vendor/Editor.app", "Vendor",
                  AppSource::homebrewCask("editor"), true),
        AppRecord("com.example.Notes", "Notes ✎", "", AppRoot::user, "Notes.app", "Notes.app", AppSource::appStore(),
                  false),
        AppRecord("com.example.Tool", "Tool", "1.0", AppRoot::system, "Utilities/Tool.app", "Utilities/Tool.app",
                  AppSource::direct(), false),
    };
    ToolInventory tools(true, HomebrewInfo("/opt/homebrew", "Homebrew 4.3.5"),
                        {BrewfileEntry(BrewfileEntry::Kind::tap, "homebrew/cask", "tap \"homebrew/cask\""),
                         BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\"")});
    // The values are JSON kept as text, not parsed objects. Finder is listed first, but the map
    // orders by key, so dock is written first.
    std::map<std::string, std::string> settings{{"finder", "{\"ShowPathbar\":true}"}, {"dock", "{\"a\":\"x/y\"}"}};
    // The time is a whole second because the writer drops fractions; any other value would break
    // the exact round trip.
    return MachineInventory(MachineID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), "Studio Mac", "14.5.0", "arm64",
                            at(1'767'225'600'000), std::move(apps), std::move(tools), std::move(settings),
                            {"brew --version exited with status 1"});
}

TEST(MachineInventoryTest, WritesTheGoldenBytes) {
    // Object members are in alphabetical order at each level, while arrays keep the order they
    // were given, so tap stays ahead of brew. There is no whitespace, slashes are written as \/
    // and ✎ goes out as plain UTF-8. The settings text is escaped once more as a string, which
    // turns {"a":"x/y"} into {\"a\":\"x\/y\"}. A source is an object with its case as the single
    // key, and the cask token sits under _0.
    const std::string expected =
        R"({"apps":[)"
        R"({"bundleID":"com.example.Editor","container":"Vendor","name":"Editor","needsInstaller":true,)"
        R"("relativePath":"Vendor\/Editor.app","root":"system","source":{"homebrewCask":{"_0":"editor"}},"version":"2.1"},)"
        R"({"bundleID":"com.example.Notes","container":"Notes.app","name":"Notes ✎","needsInstaller":false,)"
        R"("relativePath":"Notes.app","root":"user","source":{"appStore":{}},"version":""},)"
        R"({"bundleID":"com.example.Tool","container":"Utilities\/Tool.app","name":"Tool","needsInstaller":false,)"
        R"("relativePath":"Utilities\/Tool.app","root":"system","source":{"direct":{}},"version":"1.0"}],)"
        R"("architecture":"arm64","capturedAt":"2026-01-01T00:00:00Z","formatVersion":2,)"
        R"("machineID":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","machineName":"Studio Mac","osVersion":"14.5.0",)"
        R"("settings":{"dock":"{\"a\":\"x\/y\"}","finder":"{\"ShowPathbar\":true}"},)"
        R"("tools":{"commandLineTools":true,"entries":[)"
        R"({"kind":"tap","line":"tap \"homebrew\/cask\"","name":"homebrew\/cask"},)"
        R"({"kind":"brew","line":"brew \"wget\"","name":"wget"}],)"
        R"("homebrew":{"prefix":"\/opt\/homebrew","version":"Homebrew 4.3.5"}},)"
        R"("warnings":["brew --version exited with status 1"]})";
    EXPECT_EQ(fixture().encoded(), expected);
}

TEST(MachineInventoryTest, WritesFractionsAwayAndControlCharactersEscaped) {
    MachineInventory inventory = fixture();
    // 999 milliseconds are cut off, not rounded: the text still ends in 00:00:00Z rather than
    // 00:00:01Z.
    inventory.capturedAt = at(1'767'225'600'999);
    inventory.warnings = {"tab\there\nline\x01"};
    const std::string bytes = inventory.encoded();
    EXPECT_NE(bytes.find(R"("capturedAt":"2026-01-01T00:00:00Z")"), std::string::npos);
    EXPECT_NE(bytes.find(R"(["tab\there\nline\u0001"])"), std::string::npos);

    const MachineInventory back = MachineInventory::decode(bytes);
    // The value in memory still has its 999 milliseconds, so the two differ until the date is
    // copied over below. The equality after that shows the fraction was the only thing lost.
    EXPECT_NE(back, inventory);
    EXPECT_EQ(back.capturedAt, at(1'767'225'600'000));
    inventory.capturedAt = back.capturedAt;
    EXPECT_EQ(back, inventory);
}

TEST(MachineInventoryTest, RoundTripIsExact) {
    const MachineInventory inventory = fixture();
    const MachineInventory back = MachineInventory::decode(inventory.encoded());
    EXPECT_EQ(back, inventory);
    // Equal inventories must hash alike, or a hashed container would miss one that was read back.
    EXPECT_EQ(std::hash<MachineInventory>{}(back), std::hash<MachineInventory>{}(inventory));
    EXPECT_EQ(back.encoded(), inventory.encoded());
}

TEST(MachineInventoryTest, WithoutHomebrewTheToolsObjectHasTwoMembers) {
    MachineInventory inventory = fixture();
    // Without Homebrew the member is left out altogether, not written as null, although the reader
    // takes null as well.
    inventory.tools = ToolInventory(false, std::nullopt, {});
    const std::string bytes = inventory.encoded();
    EXPECT_NE(bytes.find(R"("tools":{"commandLineTools":false,"entries":[]})"), std::string::npos);
    EXPECT_EQ(MachineInventory::decode(bytes).tools.homebrew, std::nullopt);
}

// A hand-written document with the required members; `extra` goes in first.
std::string document(const std::string& extra = "", const std::string& app = "",
                     const std::string& tools = R"({"commandLineTools":false,"entries":[]})",
                     const std::string& settings = "{}", const std::string& capturedAt = R"("2026-01-01T00:00:00Z")") {
    // The arguments are pasted in as raw JSON. A string has to bring its own quotes, as capturedAt
    // does, and a non-empty extra must end with a comma because "apps" follows it directly. The
    // format version is absent unless extra supplies it.
    return "{" + extra + R"("apps":[)" + app + R"(],"architecture":"x86_64","capturedAt":)" + capturedAt +
           R"(,"machineID":"M","machineName":"Mac","osVersion":"14.0.0","settings":)" + settings +
           R"(,"tools":)" + tools + R"(,"warnings":[]})";
}

// Root and source are raw JSON too, so a test can pass a misspelt root or a source of the wrong
// shape.
std::string appObject(const std::string& root = R"("system")", const std::string& source = R"({"direct":{}})") {
    return R"({"bundleID":"b","container":"c","name":"n","needsInstaller":false,"relativePath":"r","root":)" + root +
           R"(,"source":)" + source + R"(,"version":"v"})";
}

TEST(MachineInventoryTest, ReaderIsLenientWhereTheFormAllows) {
    // Any member order, plain slashes, whitespace, unknown members at every level,
    // a time-zone offset, a null format version.
    const std::string bytes = document(
        R"("futureMember":[1,2], "formatVersion":null, )",
        R"({"version":"v","source":{"homebrewCask":{"_0":"tok","extra":1},"other":{}},"root":"user",)"
        R"("relativePath":"a/b.app","needsInstaller":true,"name":"n","container":"a","bundleID":"b","x":null})",
        R"({"entries":[{"name":"wget","line":"brew \"wget\"","kind":"brew","note":"?"}],"commandLineTools":true,)"
        R"("homebrew":null,"other":1})",
        R"({"dock":"{}"})", R"("2026-01-01T02:00:00+02:00")");
    const MachineInventory inventory = MachineInventory::decode(bytes);
    // A null here reads like a missing member. That holds for the optional members; a required one
    // such as osVersion is refused when null.
    EXPECT_EQ(inventory.formatVersion, std::nullopt);
    // Two o'clock at offset +02:00 is midnight UTC, the same instant as the fixture's.
    EXPECT_EQ(inventory.capturedAt, at(1'767'225'600'000));
    ASSERT_EQ(inventory.apps.size(), 1u);
    // The unknown key "other" beside homebrewCask isn't counted as a second source, whereas two
    // known keys are refused in the fault table.
    EXPECT_EQ(inventory.apps[0].source, AppSource::homebrewCask("tok"));
    EXPECT_EQ(inventory.apps[0].root, AppRoot::user);
    EXPECT_EQ(inventory.apps[0].relativePath, "a/b.app");
    EXPECT_EQ(inventory.tools.homebrew, std::nullopt);
    EXPECT_EQ(inventory.tools.entries, (std::vector<BrewfileEntry>{{BrewfileEntry::Kind::brew, "wget", "brew \"wget\""}}));
    EXPECT_EQ(inventory.settingsPayload("dock"), JSONValue(JSONObject{}));
    // An area that isn't in the map gives nothing, while one whose text can't be parsed throws.
    EXPECT_EQ(inventory.settingsPayload("finder"), std::nullopt);
}

// One faulty document with the full message expected from the reader. The name becomes part of the
// test's name, so it must be unique and free of spaces.
struct ReadFault {
    const char* name;
    std::string bytes;
    std::string message;
};

class MachineInventoryReadFaultTest : public ::testing::TestWithParam<ReadFault> {};

TEST_P(MachineInventoryReadFaultTest, RefusesTheDocumentWithItsText) {
    try {
        MachineInventory::decode(GetParam().bytes);
        FAIL() << "read a faulty document";
    } catch (const InventoryDecodingError& error) {
        EXPECT_EQ(error.description(), GetParam().message);
    }
}

// Replaces the first occurrence only, and piece must be present: when find gives npos, replace
// throws std::out_of_range, so a mistyped piece can't slip through as an undamaged document.
std::string replaced(std::string text, const std::string& piece, const std::string& by = "") {
    const auto at = text.find(piece);
    text.replace(at, piece.size(), by);
    return text;
}

// Messages locate the fault with a path of member names and array indexes, as in
// tools.entries[0].kind. A missing member and a null one read differently: "No member" against
// "found null". A 1 is called an integer and 2.5 a number. The trailing data is reported at the
// document's size plus 1 because the space before the x is skipped. A source without exactly one
// known case has a fixed message with no path.
INSTANTIATE_TEST_SUITE_P(
    Faults, MachineInventoryReadFaultTest,
    ::testing::Values(
        ReadFault{"NotJSON", "{\"apps\":", "Malformed JSON: Unexpected end of input"},
        ReadFault{"TrailingData", document() + " x",
                  "Malformed JSON: Unexpected trailing data at offset " + std::to_string(document().size() + 1)},
        ReadFault{"TopLevelArray", "[]", "Expected an object at the inventory but found an array"},
        ReadFault{"MissingMember", replaced(document(), R"("machineName":"Mac",)"),
                  "No member \"machineName\" in the inventory"},
        ReadFault{"NullMember", replaced(document(), R"("14.0.0")", "null"),
                  "Expected a string at osVersion but found null"},
        ReadFault{"WrongKind", document("", "", R"({"commandLineTools":1,"entries":[]})"),
                  "Expected a boolean at tools.commandLineTools but found an integer"},
        ReadFault{"SettingsValueNotString", document("", "", R"({"commandLineTools":true,"entries":[]})",
                                                     R"({"dock":{"a":1}})"),
                  "Expected a string at settings.dock but found an object"},
        ReadFault{"SettingsValueNull", document("", "", R"({"commandLineTools":true,"entries":[]})",
                                                R"({"dock":null})"),
                  "Expected a string at settings.dock but found null"},
        ReadFault{"UnknownRoot", document("", appObject(R"("System")")),
                  "Unknown root \"System\" at apps[0].root"},
        ReadFault{"AppMemberMissing", document("", replaced(appObject(), R"(,"version":"v")")),
                  "No member \"version\" in apps[0]"},
        ReadFault{"AppElementNull", document("", "null"), "Expected an object at apps[0] but found null"},
        ReadFault{"CapitalKind", document("", "", R"({"commandLineTools":true,"entries":[{"kind":"Brew","line":"l","name":"n"}]})"),
                  "Unknown kind \"Brew\" at tools.entries[0].kind"},
        ReadFault{"EntryMemberMissing", document("", "", R"({"commandLineTools":true,"entries":[{"kind":"brew","line":"l"}]})"),
                  "No member \"name\" in tools.entries[0]"},
        ReadFault{"HomebrewWithoutVersion", document("", "", R"({"commandLineTools":true,"entries":[],"homebrew":{"prefix":"p"}})"),
                  "No member \"version\" in tools.homebrew"},
        ReadFault{"HomebrewNotObject", document("", "", R"({"commandLineTools":true,"entries":[],"homebrew":"p"})"),
                  "Expected an object at tools.homebrew but found a string"},
        ReadFault{"DateWithFraction", document("", "", R"({"commandLineTools":true,"entries":[]})", "{}",
                                               R"("2026-01-01T00:00:00.5Z")"),
                  "Expected a date-time with whole seconds and a time zone at capturedAt but found "
                  "\"2026-01-01T00:00:00.5Z\""},
        ReadFault{"DateWithoutZone", document("", "", R"({"commandLineTools":true,"entries":[]})", "{}",
                                              R"("2026-01-01T00:00:00")"),
                  "Expected a date-time with whole seconds and a time zone at capturedAt but found "
                  "\"2026-01-01T00:00:00\""},
        ReadFault{"DateNotString", document("", "", R"({"commandLineTools":true,"entries":[]})", "{}", "0"),
                  "Expected a string at capturedAt but found an integer"},
        ReadFault{"FormatVersionString", document(R"("formatVersion":"2",)"),
                  "Expected an integer at formatVersion but found a string"},
        ReadFault{"FormatVersionFraction", document(R"("formatVersion":2.5,)"),
                  "Expected an integer at formatVersion but found a number"},
        ReadFault{"EmptySource", document("", appObject(R"("user")", "{}")),
                  "Invalid number of keys found, expected one."},
        ReadFault{"TwoSources", document("", appObject(R"("user")", R"({"appStore":{},"direct":{}})")),
                  "Invalid number of keys found, expected one."},
        ReadFault{"SourceCaseNotObject", document("", appObject(R"("user")", R"({"direct":true})")),
                  "Expected an object at apps[0].source.direct but found a boolean"},
        ReadFault{"CaskWithoutToken", document("", appObject(R"("user")", R"({"homebrewCask":{}})")),
                  "No member \"_0\" in apps[0].source.homebrewCask"},
        ReadFault{"WarningNotString", replaced(document(), R"("warnings":[])", R"("warnings":["w",[]])"),
                  "Expected a string at warnings[1] but found an array"}),
    [](const ::testing::TestParamInfo<ReadFault>& info) { return std::string(info.param.name); });

// A missing version counts as 1: the fixture's 2 is newer than it, an explicit 1 isn't, and it is
// itself newer than -5. The comparison is strict, so an inventory isn't newer than itself.
TEST(MachineInventoryTest, FormatVersionDecidesWhichIsNewer) {
    MachineInventory current = fixture();
    MachineInventory old = fixture();
    old.formatVersion.reset();
    EXPECT_TRUE(current.isNewer(old));
    EXPECT_FALSE(old.isNewer(current));
    EXPECT_FALSE(old.isNewer(old));
    MachineInventory explicitOne = fixture();
    explicitOne.formatVersion = 1;
    EXPECT_FALSE(explicitOne.isNewer(old));
    MachineInventory negative = fixture();
    negative.formatVersion = -5;
    EXPECT_TRUE(old.isNewer(negative));
}

TEST(MachineInventoryTest, SettingsPayloadParsesOnDemand) {
    MachineInventory inventory = fixture();
    // Empty text is present but isn't valid JSON, so it throws like the other two instead of
    // counting as no settings.
    inventory.settings["empty"] = "";
    inventory.settings["broken"] = "{\"a\":";
    inventory.settings["trailing"] = "{} x";
    EXPECT_EQ(inventory.settingsPayload("finder"), JSONValue::object({{"ShowPathbar", true}}));
    for (const char* item : {"empty", "broken", "trailing"}) {
        try {
            inventory.settingsPayload(item);
            FAIL() << item;
        } catch (const SnapshotError& error) {
            EXPECT_EQ(error.kind(), SnapshotError::Case::malformedJSON);
            // With a start position of 0, rfind can match only at the very beginning, which makes
            // this a test for the prefix.
            EXPECT_EQ(error.description().rfind("Malformed JSON: ", 0), 0u) << error.description();
        }
    }
    // A broken area spoils only itself: the document still reads.
    EXPECT_EQ(MachineInventory::decode(inventory.encoded()), inventory);
}

TEST(MachineInventoryTest, EqualityAndHashFollowEveryField) {
    const BrewfileEntry a(BrewfileEntry::Kind::brew, "wget", "brew \"wget\"");
    // Differs from a only in the quotes of its line. The id is built from kind and name alone, so
    // both give brew:wget although the entries are unequal; an id can't stand in for equality.
    const BrewfileEntry b(BrewfileEntry::Kind::brew, "wget", "brew 'wget'");
    EXPECT_EQ(a.id(), "brew:wget");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_NE(AppSource::homebrewCask("a"), AppSource::homebrewCask("b"));
    // Homebrew with empty texts is still Homebrew, and differs from having none.
    EXPECT_NE(ToolInventory(true, std::nullopt, {}), ToolInventory(true, HomebrewInfo("", ""), {}));

    std::unordered_set<AppRecord> records;
    for (const AppRecord& app : fixture().apps) records.insert(app);
    // This record comes from a fresh fixture, so it is equal to one already in the set but a
    // separate object. The size stays at 3 only if hash and equality agree.
    records.insert(fixture().apps[0]);
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(fixture().apps[0].id(), "com.example.Editor");
}

TEST(MachineInventoryTest, RawTextsConvertExactly) {
    std::vector<std::string> names;
    // Converts each case to its text and back. The list compared below fixes the order of allCases
    // as well as the spelling, so a new or moved case has to be added there.
    for (const auto kind : BrewfileEntry::allCases) {
        names.emplace_back(rawValue(kind));
        EXPECT_EQ(brewfileKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"tap", "brew", "cask", "mas", "vscode", "other"}));
    // Raw texts match exactly, case included; an unknown one gives nothing here, and the document
    // reader turns that into its "Unknown kind" or "Unknown root" error.
    EXPECT_EQ(brewfileKindFromRaw("Tap"), std::nullopt);
    EXPECT_EQ(appRootFromRaw("user"), AppRoot::user);
    EXPECT_EQ(appRootFromRaw("User"), std::nullopt);
    EXPECT_EQ(rawValue(AppRoot::system), "system");
}

}  // namespace
}  // namespace quillmere
