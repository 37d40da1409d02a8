/*
 * Checks the rules by which DefaultsNormaliser turns stored preferences into a payload and a
 * payload into a plan of writes and removals. The path tests cover the text conversion between
 * absolute and home-relative forms and the test for external volumes. The capture and plan tests
 * share a fixture with a two-domain spec and a reader that serves values from a map and logs each
 * domain asked for, so they can check which domains were read as well as the result. Planning only
 * computes differences; nothing here writes to a store.
 */
#include "SyncCore/Modules/DefaultsNormaliser.hpp"

#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono;
using Plan = DefaultsNormaliser::DomainPlan;

TEST(DefaultsNormaliserPaths, CollapseToHomeRelativeForms) {
    struct Case {
        const char* value;
        const char* home;
        const char* expected;
    };
    // A home matches only at the end of a path component, so /Users/alicex is left alone, and
    // trailing slashes on the home do not count. File URLs are compared decoded, so al%20ice
    // matches the home "al ice". A localhost part disappears when the URL collapses but stays when
    // the path is outside the home. With / as home only the root itself collapses; otherwise every
    // absolute path would turn into a home path.
    const Case cases[] = {
        {"/Users/alice", "/Users/alice", "~"},
        {"/Users/alice/Pictures/Shots", "/Users/alice", "~/Pictures/Shots"},
        {"/Users/alice/Pictures/Shots", "/Users/alice/", "~/Pictures/Shots"},
        {"/Users/alice/", "/Users/alice", "~/"},
        {"file:///Users/alice/", "/Users/alice", "file://~/"},
        {"file:///Users/alice", "/Users/alice", "file://~/"},
        {"file:///Users/alice/Desktop/", "/Users/alice//", "file://~/Desktop/"},
        {"file://localhost/Users/alice/Desktop/", "/Users/alice", "file://~/Desktop/"},
        {"file://localhost/tmp/x/", "/Users/alice", "file://localhost/tmp/x/"},
        {"file:///Users/al%20ice/Desktop/", "/Users/al ice", "file://~/Desktop/"},
        {"/Users/alicex/notes", "/Users/alice", "/Users/alicex/notes"},
        {"file:///Users/alicex/", "/Users/alice", "file:///Users/alicex/"},
        {"/tmp/shots", "/Users/alice", "/tmp/shots"},
        {"/Pictures", "/", "/Pictures"},
        {"/", "/", "~"},
    };
    for (const auto& c : cases) {
        // Names the input and the home on failure, since the table rows share this one line.
        EXPECT_EQ(DefaultsNormaliser::collapse(c.value, c.home), c.expected) << c.value << " with home " << c.home;
    }
}

TEST(DefaultsNormaliserPaths, ExpandToThisMacsHome) {
    struct Case {
        const char* value;
        const char* home;
        const char* expected;
    };
    // The reverse of collapse, with this Mac's home put in. A home inside a file URL is
    // percent-encoded again, so "al ice" becomes al%20ice, whereas a plain path keeps the space.
    // With / as home no doubled slash may appear: ~/Pictures gives /Pictures. A value such as ~x
    // is not a home form and passes through.
    const Case cases[] = {
        {"~", "/Users/alice/", "/Users/alice"},
        {"~/", "/Users/alice", "/Users/alice/"},
        {"~/Pictures/Shots", "/Users/alice/", "/Users/alice/Pictures/Shots"},
        {"file://~/", "/Users/alice", "file:///Users/alice/"},
        {"file://~/Desktop/", "/Users/alice", "file:///Users/alice/Desktop/"},
        {"file://~/Desktop/", "/Users/al ice", "file:///Users/al%20ice/Desktop/"},
        {"~/Pictures", "/", "/Pictures"},
        {"~", "/", "/"},
        {"file://~/x", "/", "file:///x"},
        {"~x", "/Users/alice", "~x"},
        {"/tmp/shots", "/Users/alice", "/tmp/shots"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultsNormaliser::expand(c.value, c.home), c.expected) << c.value << " with home " << c.home;
    }
}

TEST(DefaultsNormaliserPaths, MachineLocalMeansOnAnExternalVolume) {
    const std::map<std::string, bool> cases = {
        {"/Volumes/Backup/Shots", true},
        {"/Volumes", true},
        {"file:///Volumes/Backup/Shots/", true},
        {"FILE:///Volumes/x", true},
        {"file://localhost/Volumes/x/", true},
        {"/VolumesData/x", false},
        {"/volumes/x", false},
        {"file:///Users/alice/", false},
        {"~/Volumes", false},
        {"", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(DefaultsNormaliser::isMachineLocal(value), expected) << value;
    }
}

class DefaultsNormaliserTest : public ::testing::Test {
protected:
    // Declared before spec, which is built from it. Ownership is by these four exact keys, and
    // only NewWindowTargetPath is treated as a path.
    DomainSpec finderDomain{"com.apple.finder",
                            {"ShowPathbar", "NewWindowTargetPath", "FXPreferredViewStyle", "ShowStatusBar"},
                            {},
                            {"NewWindowTargetPath"}};
    DefaultsModuleSpec spec{"finder", "Finder",
                            {finderDomain, DomainSpec("NSGlobalDomain", {"AppleShowAllExtensions"})},
                            {"Finder"}, false, 10.0, false};
    std::map<std::string, PreferenceValues> domains;
    std::vector<std::string> reads;

    // Logs the domain before looking it up, so reads of domains without values are recorded too;
    // those return an empty map. The function holds a pointer to the fixture and must not be used
    // after the test ends.
    DefaultsNormaliser::ReadDomain reader() {
        return [this](const std::string& domain) {
            reads.push_back(domain);
            const auto it = domains.find(domain);
            return it == domains.end() ? PreferenceValues{} : it->second;
        };
    }
};

TEST_F(DefaultsNormaliserTest, CaptureKeepsOwnedKeysWithPathsHomeRelative) {
    domains["com.apple.finder"] = {
        {"ShowPathbar", PreferenceValue(true)},
        {"NewWindowTargetPath", PreferenceValue("file:///Users/alice/Desktop/")},
        {"FXPreferredViewStyle", PreferenceValue("Nlsv")},
        {"FXRecentFolders", PreferenceValue(PreferenceValue::Array{PreferenceValue(1)})},
    };
    const JSONValue payload = DefaultsNormaliser::capture(spec, reader(), "/Users/alice/");
    // NSGlobalDomain appears as an empty object although nothing is stored there. That matters to
    // the receiver: a domain that is named but empty allows owned keys to be removed, while a
    // domain that is missing is skipped.
    EXPECT_EQ(payload, JSONValue::object({{"com.apple.finder", JSONValue::object({{"FXPreferredViewStyle", "Nlsv"},
                                                                                  {"NewWindowTargetPath",
                                                                                   "file://~/Desktop/"},
                                                                                  {"ShowPathbar", true}})},
                                          {"NSGlobalDomain", JSONValue::object({})}}));
    EXPECT_EQ(reads, (std::vector<std::string>{"com.apple.finder", "NSGlobalDomain"}));
}

TEST_F(DefaultsNormaliserTest, CaptureLeavesVolumePathsOutAndNonStringPathsAlone) {
    domains["com.apple.finder"] = {{"NewWindowTargetPath", PreferenceValue("file:///Volumes/Backup/Shots/")}};
    // A path on a volume makes sense on this Mac only, so the key is dropped from the payload
    // while its domain stays.
    EXPECT_EQ(*DefaultsNormaliser::capture(spec, reader(), "/Users/alice").member("com.apple.finder"),
              JSONValue::object({}));

    // Path handling applies to strings; a number under a path key is captured as it is.
    domains["com.apple.finder"] = {{"NewWindowTargetPath", PreferenceValue(4)}};
    EXPECT_EQ(*DefaultsNormaliser::capture(spec, reader(), "/Users/alice").member("com.apple.finder"),
              JSONValue::object({{"NewWindowTargetPath", 4}}));
}

TEST_F(DefaultsNormaliserTest, CaptureDatesAndDataTravelAsText) {
    const Date date = sys_days{2024y / March / 5} + 14h + 7min + 9s + 750ms;
    // The length has to be passed explicitly: the bytes begin with a zero, and building a string
    // from the bare literal would stop there and give no bytes at all.
    domains["com.apple.finder"] = {{"ShowPathbar", PreferenceValue(date)},
                                   {"ShowStatusBar", PreferenceValue::data(std::string("\x00\xFF", 2))}};
    // The text form holds whole seconds, so the 750 ms are lost. The bytes 00 FF split into the
    // six-bit groups 0, 15 and 60, which base64 writes as A, P and 8, followed by one padding
    // sign.
    EXPECT_EQ(*DefaultsNormaliser::capture(spec, reader(), "/Users/alice").member("com.apple.finder"),
              JSONValue::object({{"ShowPathbar", "2024-03-05T14:07:09Z"}, {"ShowStatusBar", "AP8="}}));
}

TEST_F(DefaultsNormaliserTest, CaptureLaterSpecElementOfTheSameDomainWins) {
    DefaultsModuleSpec twice{"x", "X",
                             {DomainSpec("com.apple.dock", {"a"}), DomainSpec("com.apple.dock", {"b"})},
                             {}, false, 10.0, false};
    domains["com.apple.dock"] = {{"a", PreferenceValue(1)}, {"b", PreferenceValue(2)}};
    // The later entry replaces the earlier object instead of being merged into it, so "a" is
    // missing from the payload although it is stored and owned.
    EXPECT_EQ(DefaultsNormaliser::capture(twice, reader(), "/Users/alice"),
              JSONValue::object({{"com.apple.dock", JSONValue::object({{"b", 2}})}}));
}

TEST_F(DefaultsNormaliserTest, CapturePassesReadErrorsOn) {
    // The return type has to be spelled out: a lambda that only throws would be deduced to return
    // void and would not fit the reader's type.
    const DefaultsNormaliser::ReadDomain failing = [](const std::string& domain) -> PreferenceValues {
        throw PreferencesError::unsupportedValue(domain, "k");
    };
    EXPECT_THROW(DefaultsNormaliser::capture(spec, failing, "/Users/alice"), PreferencesError);
}

TEST_F(DefaultsNormaliserTest, PlanWritesOnlyDifferencesAndRemovesOwnedKeysThePayloadLacks) {
    // ShowStatusBar is owned and missing from the payload, so it is removed. NewWindowTargetPath
    // is missing as well but is kept, because its value is on a volume. NotOwned is neither
    // written nor removed, though the payload names it.
    const PreferenceValues current = {
        {"ShowPathbar", PreferenceValue(1)},
        {"FXPreferredViewStyle", PreferenceValue("Nlsv")},
        {"ShowStatusBar", PreferenceValue(true)},
        {"NewWindowTargetPath", PreferenceValue("/Volumes/Backup")},
        {"NotOwned", PreferenceValue(3)},
    };
    const JSONObject fields{
        {"ShowPathbar", 1.0},              // a double is not the int 1
        {"FXPreferredViewStyle", "Nlsv"},  // unchanged
        {"NotOwned", 9},                   // not the area's key
        {"Unset", nullptr},
    };
    // A plan lists the domain, then the writes, then the keys to remove.
    EXPECT_EQ(DefaultsNormaliser::plan(finderDomain, fields, current, "/Users/bob"),
              (Plan{"com.apple.finder", {{"ShowPathbar", PreferenceValue(1.0)}}, {"ShowStatusBar"}}));
}

TEST_F(DefaultsNormaliserTest, PlanNullNeitherWritesNorRemoves) {
    // A null still counts as naming the key, so the key is not removed, but there is no value to
    // write. The same holds when the null is buried in an array or object: the whole value is
    // skipped, not just the null part.
    const PreferenceValues current = {{"ShowPathbar", PreferenceValue(true)}, {"ShowStatusBar", PreferenceValue(true)}};
    const JSONObject fields{{"ShowPathbar", nullptr},
                            {"ShowStatusBar", JSONValue::array({1, nullptr})},
                            {"FXPreferredViewStyle", JSONValue::object({{"a", nullptr}})}};
    EXPECT_TRUE(DefaultsNormaliser::plan(finderDomain, fields, current, "/Users/bob").isEmpty());
}

TEST_F(DefaultsNormaliserTest, PlanRemovalsAreSortedAndSparePathsOnVolumes) {
    // The prefix given here makes the area own the keys not caught by the "Last" exclusion, and
    // loc and url are its path keys.
    DomainSpec all{"ByHost:com.apple.controlcenter", {}, {""}, {"loc", "url"}, {"Last"}};
    const PreferenceValues current = {
        {"b", PreferenceValue(1)},          {"A", PreferenceValue(1)},
        {"a", PreferenceValue(1)},          {"LastSeen", PreferenceValue(1)},
        {"loc", PreferenceValue("/Volumes/Disk/x")}, {"url", PreferenceValue("file:///Volumes/Disk/")},
    };
    // Uppercase sorts before lowercase, hence A, a, b. LastSeen is excluded, and loc and url are
    // spared because they are path keys with values on a volume.
    EXPECT_EQ(DefaultsNormaliser::plan(all, {}, current, "/Users/bob"),
              (Plan{"ByHost:com.apple.controlcenter", {}, {"A", "a", "b"}}));

    // A volume path that is not a path key is removed like anything else.
    DomainSpec plain{"d", {"loc"}};
    EXPECT_EQ(DefaultsNormaliser::plan(plain, {}, {{"loc", PreferenceValue("/Volumes/Disk/x")}}, "/Users/bob"),
              (Plan{"d", {}, {"loc"}}));
}

TEST_F(DefaultsNormaliserTest, PlanExpandsIncomingPathsForThisHome) {
    // The home has a trailing slash here, so the expected values also show that none is doubled.
    // Without a second argument the plan is made against an empty domain.
    const auto planFor = [&](const JSONValue& value, const PreferenceValues& current = {}) {
        return DefaultsNormaliser::plan(finderDomain, JSONObject{{"NewWindowTargetPath", value}}, current,
                                        "/Users/bob/");
    };
    EXPECT_EQ(planFor("file://~/Desktop/").writes,
              (PreferenceValues{{"NewWindowTargetPath", PreferenceValue("file:///Users/bob/Desktop/")}}));
    EXPECT_EQ(planFor("~").writes, (PreferenceValues{{"NewWindowTargetPath", PreferenceValue("/Users/bob")}}));
    // Incoming values are not tested for being on a volume.
    EXPECT_EQ(planFor("/Volumes/Disk").writes,
              (PreferenceValues{{"NewWindowTargetPath", PreferenceValue("/Volumes/Disk")}}));
    // Equal after expansion: nothing to write.
    EXPECT_TRUE(planFor("~/Desktop", {{"NewWindowTargetPath", PreferenceValue("/Users/bob/Desktop")}}).isEmpty());
    // A path key holding a number travels like any other value.
    EXPECT_EQ(planFor(7).writes, (PreferenceValues{{"NewWindowTargetPath", PreferenceValue(7)}}));
}

TEST_F(DefaultsNormaliserTest, PlanNeverWritesAHomePathThatLeavesTheHome) {
    // A local value is needed here: with an empty domain, a wrongly planned removal would not show
    // up.
    const PreferenceValues current = {{"NewWindowTargetPath", PreferenceValue("/Users/bob/Desktop")}};
    // Each of these climbs above the home. In ~/a/../../etc the first step up undoes "a" and the
    // second leaves the home. The last one spells its dots as percent escapes in both letter
    // cases, so the check has to look at the decoded path.
    for (const char* value : {"~/../alice/Private", "~/a/../../etc", "~/..", "file://~/../alice/",
                              "file://~/x/%2E%2E/%2e%2e/etc/"}) {
        // Neither written nor, since the payload names the key, removed.
        EXPECT_TRUE(DefaultsNormaliser::plan(finderDomain, JSONObject{{"NewWindowTargetPath", value}}, current,
                                             "/Users/bob")
                        .isEmpty())
            << value;
    }
    // ".." inside a name, or outside a home-relative path, is an ordinary path.
    EXPECT_EQ(DefaultsNormaliser::plan(finderDomain, JSONObject{{"NewWindowTargetPath", "~/..hidden"}}, current,
                                       "/Users/bob")
                  .writes,
              (PreferenceValues{{"NewWindowTargetPath", PreferenceValue("/Users/bob/..hidden")}}));
    // The check applies only to values that start from ~. An absolute path is written as it came,
    // with its dots unresolved.
    EXPECT_EQ(DefaultsNormaliser::plan(finderDomain, JSONObject{{"NewWindowTargetPath", "/tmp/../srv"}}, current,
                                       "/Users/bob")
                  .writes,
              (PreferenceValues{{"NewWindowTargetPath", PreferenceValue("/tmp/../srv")}}));
}

TEST_F(DefaultsNormaliserTest, PlanKeepsDatesAndDataTheirKind) {
    const Date date = sys_days{2024y / March / 5} + 14h + 7min + 9s + 750ms;
    const Date later = sys_days{2025y / January / 2} + 3h + 4min + 5s;
    const PreferenceValue bytes = PreferenceValue::data(std::string("\x00\xFF", 2));
    // One local date with a fraction of a second and one data value. Their kinds decide how
    // incoming text for these keys is read.
    const PreferenceValues current = {{"ShowPathbar", PreferenceValue(date)}, {"ShowStatusBar", bytes}};
    const auto planFor = [&](JSONObject fields) {
        return DefaultsNormaliser::plan(finderDomain, fields, current, "/Users/bob");
    };

    // The text of the local value itself: nothing changes, not even the dropped fraction.
    EXPECT_TRUE(planFor({{"ShowPathbar", "2024-03-05T14:07:09Z"}, {"ShowStatusBar", "AP8="}}).isEmpty());
    // Text that converts back is written as a date or data again.
    EXPECT_EQ(planFor({{"ShowPathbar", "2025-01-02T03:04:05Z"}, {"ShowStatusBar", "aGk="}}).writes,
              (PreferenceValues{{"ShowPathbar", PreferenceValue(later)},
                                {"ShowStatusBar", PreferenceValue::data("hi")}}));
    EXPECT_EQ(planFor({{"ShowPathbar", nullptr}, {"ShowStatusBar", ""}}).writes,
              (PreferenceValues{{"ShowStatusBar", PreferenceValue::data("")}}));
    // Text that does not convert back leaves the key as it is.
    for (const char* bad : {"soon", "2025-01-02T03:04:05.5Z", "2025-01-02T04:04:05+01:00", "2025-02-30T00:00:00Z"}) {
        // Only the exact form that capture produces is accepted. The text with +01:00 names a real
        // moment and is still refused, as are the fraction and the thirtieth of February. Writing
        // the text as a string instead would change the kind of the key.
        EXPECT_TRUE(planFor({{"ShowPathbar", bad}, {"ShowStatusBar", "AP8="}}).isEmpty()) << bad;
    }
    for (const char* bad : {"AP8", "AP9=", "A===", "AP8=AP8=", "a\ngk=", "not base64!"}) {
        // Base64 has to be strict as well. AP9= would decode to the same two bytes as AP8= if the
        // spare low bits of the 9 were ignored, but encoding those bytes again gives AP8=, so the
        // text does not survive the round trip. Missing padding, joined blocks and a line break
        // are refused too.
        EXPECT_TRUE(planFor({{"ShowPathbar", "2024-03-05T14:07:09Z"}, {"ShowStatusBar", bad}}).isEmpty()) << bad;
    }
    // Other types still replace a date, and keys absent or of another type take the string.
    EXPECT_EQ(planFor({{"ShowPathbar", true}, {"ShowStatusBar", 5}}).writes,
              (PreferenceValues{{"ShowPathbar", PreferenceValue(true)}, {"ShowStatusBar", PreferenceValue(5)}}));
    // The local value is a string, so the incoming text stays a string even though it looks like a
    // date. The payload does not say which kind it came from.
    EXPECT_EQ(DefaultsNormaliser::plan(finderDomain, JSONObject{{"ShowPathbar", "2025-01-02T03:04:05Z"}},
                                       {{"ShowPathbar", PreferenceValue("old")}}, "/Users/bob")
                  .writes,
              (PreferenceValues{{"ShowPathbar", PreferenceValue("2025-01-02T03:04:05Z")}}));
    EXPECT_EQ(DefaultsNormaliser::plan(finderDomain, JSONObject{{"ShowPathbar", "AP8="}}, {}, "/Users/bob").writes,
              (PreferenceValues{{"ShowPathbar", PreferenceValue("AP8=")}}));
}

TEST_F(DefaultsNormaliserTest, PlanOfAPayloadFollowsTheSpecOrderAndSkipsUnnamedDomains) {
    domains["NSGlobalDomain"] = {{"AppleShowAllExtensions", PreferenceValue(false)}};
    // The payload lacks com.apple.finder, which the spec lists, and names com.apple.unknown, which
    // the spec does not. Neither gets a plan.
    const auto plans = DefaultsNormaliser::plan(
        spec,
        JSONValue::object({{"NSGlobalDomain", JSONValue::object({{"AppleShowAllExtensions", true}})},
                           {"com.apple.unknown", JSONValue::object({{"x", 1}})}}),
        reader(), "/Users/bob");
    EXPECT_EQ(plans, (std::vector<Plan>{{"NSGlobalDomain", {{"AppleShowAllExtensions", PreferenceValue(true)}}, {}}}));
    // A skipped domain is not read either, so an area costs no reads for domains the payload
    // leaves out.
    EXPECT_EQ(reads, std::vector<std::string>{"NSGlobalDomain"});

    // Empties the log so that the check below sees only the second call.
    reads.clear();
    EXPECT_TRUE(DefaultsNormaliser::plan(spec, JSONValue::object({}), reader(), "/Users/bob").empty());
    EXPECT_TRUE(reads.empty());
}

TEST_F(DefaultsNormaliserTest, MalformedPayloadsAreRejectedWithTheirReason) {
    // Returns the error text, or "no error" when nothing was thrown, so a missing exception shows
    // up as a readable mismatch. An exception of another type is not caught and fails the test.
    const auto failure = [&](const JSONValue& payload) -> std::string {
        try {
            DefaultsNormaliser::plan(spec, payload, reader(), "/Users/bob");
        } catch (const ModuleError& e) {
            EXPECT_EQ(e.kind(), ModuleError::Case::malformedPayload);
            return e.description();
        }
        return "no error";
    };
    EXPECT_EQ(failure(JSONValue::array({})), "Malformed payload for item 'finder': payload is not an object");
    EXPECT_EQ(failure(JSONValue::object({{"com.apple.finder", 5}})),
              "Malformed payload for item 'finder': 'com.apple.finder' is not an object");
    // Both payloads above fail on their shape before any domain is read. The check stands ahead of
    // the next case, where the first domain is well formed and only the second is wrong.
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(failure(JSONValue::object({{"com.apple.finder", JSONValue::object({})}, {"NSGlobalDomain", "x"}})),
              "Malformed payload for item 'finder': 'NSGlobalDomain' is not an object");
}

}  // namespace
}  // namespace quillmere
