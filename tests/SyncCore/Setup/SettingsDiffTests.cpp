/*
 * Checks how settings payloads held as JSON are read, compared and merged along paths of object
 * keys. A value is looked up by walking a path, two optional values are compared under a tolerant
 * equality, and a merge takes a local payload, a remote payload and a list of paths. The merge
 * result is local with just the listed settings brought in line with remote. The tests share no
 * state: each builds its own payloads and compares whole results, so a member lost or added
 * outside the listed paths fails too.
 */
#include "SyncCore/Setup/SettingsDiff.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace quillmere {
namespace {

using Path = SettingsDiff::Path;

TEST(SettingsDiffTests, DepthIsOneOnlyForTheDock) {
    EXPECT_EQ(SettingsDiff::depth("dock"), 1);
    EXPECT_EQ(SettingsDiff::depth("finder"), 2);
    EXPECT_EQ(SettingsDiff::depth("energy"), 2);
    // The match is case-sensitive: "Dock" gets the 2 of the other names, not the 1 of "dock".
    EXPECT_EQ(SettingsDiff::depth("Dock"), 2);
}

TEST(SettingsDiffTests, ValueWalksObjectsOnly) {
    const JSONValue payload = JSONValue::object({
        {"com.apple.dock", JSONValue::object({{"persistent-apps", JSONValue::array({JSONValue::object({{"k", 1}})})},
                                              {"tilesize", 48}})},
        {"flag", true},
    });
    // An empty path stands for the payload itself.
    EXPECT_EQ(SettingsDiff::value({}, payload), payload);
    EXPECT_EQ(SettingsDiff::value(Path{"com.apple.dock", "tilesize"}, payload), JSONValue(48));
    // An array ends the walk. Neither a key held by one of its elements nor the index "0" leads
    // inside, and the answer is nullopt, not an error.
    EXPECT_EQ(SettingsDiff::value(Path{"com.apple.dock", "persistent-apps", "k"}, payload), std::nullopt);
    EXPECT_EQ(SettingsDiff::value(Path{"com.apple.dock", "persistent-apps", "0"}, payload), std::nullopt);
    EXPECT_EQ(SettingsDiff::value(Path{"flag", "x"}, payload), std::nullopt);
    EXPECT_EQ(SettingsDiff::value(Path{"missing"}, payload), std::nullopt);
    EXPECT_EQ(SettingsDiff::value(Path{"x"}, JSONValue(3)), std::nullopt);
}

TEST(SettingsDiffTests, SameSettingToleratesRoundTripKindChanges) {
    using Opt = std::optional<JSONValue>;
    // An absent setting differs from a stored null. Integers and doubles compare by number, but a
    // boolean matches only the integers 0 and 1: true equals 1, yet not 2 or 1.0. Arrays apply
    // this element by element in order, objects key by key in any order. The last row writes the
    // same accented letter composed and decomposed, and the two strings count as equal.
    const std::vector<std::tuple<Opt, Opt, bool>> cases = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, JSONValue(nullptr), false},
        {JSONValue(1), std::nullopt, false},
        {JSONValue(1), JSONValue(1.0), true},
        {JSONValue(1.0), JSONValue(1), true},
        {JSONValue(2), JSONValue(2.5), false},
        {JSONValue(true), JSONValue(1), true},
        {JSONValue(0), JSONValue(false), true},
        {JSONValue(false), JSONValue(1), false},
        {JSONValue(true), JSONValue(2), false},
        {JSONValue(false), JSONValue(-1), false},
        {JSONValue(true), JSONValue(1.0), false},
        {JSONValue(0.0), JSONValue(false), false},
        {JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {JSONValue::array({1, true}), JSONValue::array({1.0, 1}), true},
        {JSONValue::array({1}), JSONValue::array({1, 1}), false},
        {JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2.0}, {"a", true}}), true},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"c", 1}}), false},
        {JSONValue("1"), JSONValue(1), false},
        {JSONValue(nullptr), JSONValue(nullptr), true},
        {JSONValue(nullptr), JSONValue(0), false},
        {JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81"), true},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(SettingsDiff::sameSetting(a, b), expected)
            << (a ? "value" : "none") << " vs " << (b ? "value" : "none") << " expected " << expected;
        // The comparison must be symmetric, so each row is also run with its sides swapped.
        EXPECT_EQ(SettingsDiff::sameSetting(b, a), expected);
    }
}

TEST(SettingsDiffTests, MergeCopiesRemoteSettingsAndRemovesTheOnesItLacks) {
    const JSONValue local = JSONValue::object({{"a", JSONValue::object({{"x", 1}, {"y", 2}, {"z", 3}})},
                                               {"other", "kept"}});
    const JSONValue remote = JSONValue::object({{"a", JSONValue::object({{"x", 5}, {"z", 9}})}});
    const std::vector<Path> paths = {{"a", "x"}, {"a", "y"}};
    // x takes the remote 5. y is listed but missing from remote, so it goes. z differs too (3
    // against 9), but no path names it, so it keeps 3.
    EXPECT_EQ(SettingsDiff::merge(local, remote, paths),
              JSONValue::object({{"a", JSONValue::object({{"x", 5}, {"z", 3}})}, {"other", "kept"}}));
}

TEST(SettingsDiffTests, MergeCreatesMissingObjectsOnlyForAValue) {
    const JSONValue local = JSONValue::object({{"a", 1}});
    const JSONValue remote = JSONValue::object({{"b", JSONValue::object({{"k", true}})}});
    const std::vector<Path> paths = {{"b", "k"}};
    EXPECT_EQ(SettingsDiff::merge(local, remote, paths),
              JSONValue::object({{"a", 1}, {"b", JSONValue::object({{"k", true}})}}));
    // With no remote value for b/k there is nothing to set, and no empty "b" may be left behind.
    EXPECT_EQ(SettingsDiff::merge(local, JSONValue::object({}), paths), local);

    const std::vector<Path> deep = {{"p", "q", "r"}};
    const JSONValue deepRemote = JSONValue::object({{"p", JSONValue::object({{"q", JSONValue::object({{"r", 7}})}})}});
    // Neither p nor q exists locally, so both objects are built on the way to r.
    EXPECT_EQ(SettingsDiff::merge(local, deepRemote, deep),
              JSONValue::object({{"a", 1}, {"p", JSONValue::object({{"q", JSONValue::object({{"r", 7}})}})}}));
}

TEST(SettingsDiffTests, MergeReplacesANonObjectOnTheWayOnlyWhenSettingAValue) {
    const JSONValue local = JSONValue::object({{"a", 5}, {"b", JSONValue::array({1})}});
    const std::vector<Path> paths = {{"a", "x"}, {"b", "y"}};

    // Removing beneath a member that holds no object must not throw the member away.
    EXPECT_EQ(SettingsDiff::merge(local, JSONValue::object({}), paths), local);

    const JSONValue remote = JSONValue::object({{"a", JSONValue::object({{"x", "new"}})}});
    // The 5 under "a" gives way to an object because remote has a value for a/x. Remote has none
    // for b/y, so the array under "b" stays.
    EXPECT_EQ(SettingsDiff::merge(local, remote, paths),
              JSONValue::object({{"a", JSONValue::object({{"x", "new"}})}, {"b", JSONValue::array({1})}}));
}

TEST(SettingsDiffTests, MergeStartsFromAnEmptyObjectWhenLocalIsNoObject) {
    const JSONValue remote = JSONValue::object({{"d", JSONValue::object({{"k", 1}, {"j", 2}})}});
    // The empty path is skipped and does not copy the whole remote payload: "j" is missing from
    // the first result below.
    const std::vector<Path> paths = {{"d", "k"}, {}};
    EXPECT_EQ(SettingsDiff::merge(JSONValue::array({1, 2}), remote, paths),
              JSONValue::object({{"d", JSONValue::object({{"k", 1}})}}));
    // Even with nothing to copy, a local null turns into an empty object.
    EXPECT_EQ(SettingsDiff::merge(JSONValue(nullptr), JSONValue::object({}), paths), JSONValue(JSONObject()));
}

TEST(SettingsDiffTests, MergeAtDepthOneReplacesTopLevelMembers) {
    const JSONValue local = JSONValue::object({{"tilesize", 36}, {"autohide", false}});
    const JSONValue remote = JSONValue::object({{"tilesize", 64}, {"persistent-apps", JSONValue::array({})}});
    // One path for each outcome: tilesize is replaced, autohide is removed because remote lacks
    // it, and persistent-apps is added although its array is empty.
    const std::vector<Path> paths = {{"tilesize"}, {"autohide"}, {"persistent-apps"}};
    EXPECT_EQ(SettingsDiff::merge(local, remote, paths),
              JSONValue::object({{"tilesize", 64}, {"persistent-apps", JSONValue::array({})}}));
}

}  // namespace
}  // namespace quillmere
