/*
 * Checks how two payloads of one item become a list of changes, and how a single setting is
 * written or removed at a path. Payloads are written as JSON text, decoded, and handed to the diff
 * with an optional depth. The resulting changes are cut down to rows of path, local and remote
 * value, so that a whole walk can be compared at once, order included. The remaining fields of the
 * diff and its changes are checked separately for each case.
 */
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Setup/SettingLabels.hpp"
#include "SyncCore/Setup/SettingsDiff.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Path = SettingsDiff::Path;
using Opt = std::optional<JSONValue>;

Opt json(std::string_view text) {
    return CanonicalJSON::decode(text);
}

// The part of a change that differs from case to case. An empty local or remote means that side
// lacks the setting, which is not the same as a JSON null.
struct Row {
    Path path;
    Opt local;
    Opt remote;
};

// A missing diff and a diff without changes both give no rows, so the walk test checks has_value()
// separately.
std::vector<Row> rows(const std::optional<SettingsItemDiff>& diff) {
    std::vector<Row> out;
    if (!diff) return out;
    for (const auto& change : diff->changes) out.push_back({change.path, change.local, change.remote});
    return out;
}

// Uses the values' own equality, not SettingsDiff::sameSetting. It sits in the namespace of Row so
// that comparing two vectors of rows can find it.
bool operator==(const Row& a, const Row& b) {
    return a.path == b.path && a.local == b.local && a.remote == b.remote;
}

// GoogleTest calls this to show rows in a failure message. A member found only locally prints like
// "[g/here/] 1 -> none".
void PrintTo(const Row& row, std::ostream* os) {
    *os << "[";
    for (const auto& key : row.path) *os << key << "/";
    *os << "] " << (row.local ? CanonicalJSON::encode(*row.local) : "none") << " -> "
        << (row.remote ? CanonicalJSON::encode(*row.remote) : "none");
}

struct WalkCase {
    std::string name;
    std::string item;
    Opt local;
    Opt remote;
    // When empty, the item's own depth applies: 1 for "dock", 2 for "finder".
    std::optional<int> depth;
    std::vector<Row> expected;
};

TEST(SettingsDifferencesTests, WalkFindsEachDifferingSettingInKeyOrder) {
    // At depth 2 only groups present on both sides are entered. Inside a shared group, a member on
    // one side is still a change, with the other side empty. Where either side is no object, the
    // walk stops and the values there form one change: {"a":1} against 5 under "g" is reported at
    // path g. An absent payload acts as an object without members, so at depth 1 each remote
    // member is new, while at depth 2 no group is shared and nothing is reported.
    const std::vector<WalkCase> cases = {
        {"dock flat keys, 48 equals 48.0", "dock", json(R"({"autohide":true,"tilesize":48})"),
         json(R"({"autohide":false,"tilesize":48.0})"), std::nullopt,
         {{{"autohide"}, JSONValue(true), JSONValue(false)}}},
        {"only shared groups compared", "finder", json(R"({"one":{"a":1},"two":{"b":2}})"),
         json(R"({"two":{"b":2},"three":{"c":3}})"), std::nullopt, {}},
        {"member on one side only", "finder", json(R"({"g":{"here":1,"both":2}})"),
         json(R"({"g":{"both":2,"there":3}})"), std::nullopt,
         {{{"g", "here"}, JSONValue(1), std::nullopt}, {{"g", "there"}, std::nullopt, JSONValue(3)}}},
        {"arrays differ as a whole", "finder", json("[1,2]"), json("[2,1]"), std::nullopt,
         {{{}, json("[1,2]"), json("[2,1]")}}},
        {"string against object", "finder", json(R"("x")"), json(R"({"a":1})"), std::nullopt,
         {{{}, json(R"("x")"), json(R"({"a":1})")}}},
        {"missing local at depth 1", "dock", std::nullopt, json(R"({"b":1,"a":2})"), std::nullopt,
         {{{"a"}, std::nullopt, JSONValue(2)}, {{"b"}, std::nullopt, JSONValue(1)}}},
        {"missing local at depth 2", "finder", std::nullopt, json(R"({"b":{"x":1}})"), std::nullopt, {}},
        {"upper case sorts first", "dock", json(R"({"apple":1,"Zebra":1})"), json(R"({"apple":2,"Zebra":2})"),
         std::nullopt, {{{"Zebra"}, JSONValue(1), JSONValue(2)}, {{"apple"}, JSONValue(1), JSONValue(2)}}},
        {"group object here, scalar there", "finder", json(R"({"g":{"a":1}})"), json(R"({"g":5})"), std::nullopt,
         {{{"g"}, json(R"({"a":1})"), JSONValue(5)}}},
        {"depth 2 goes group by group", "finder", json(R"({"b":{"y":1,"x":1},"a":{"k":1}})"),
         json(R"({"b":{"y":2,"x":2},"a":{"k":2}})"), std::nullopt,
         {{{"a", "k"}, JSONValue(1), JSONValue(2)},
          {{"b", "x"}, JSONValue(1), JSONValue(2)},
          {{"b", "y"}, JSONValue(1), JSONValue(2)}}},
        {"deeper values are one setting", "finder", json(R"({"g":{"k":{"deep":1}}})"),
         json(R"({"g":{"k":{"deep":2}}})"), std::nullopt, {{{"g", "k"}, json(R"({"deep":1})"), json(R"({"deep":2})")}}},
        {"depth 0 walks like 1", "finder", json(R"({"a":1})"), json(R"({"a":2})"), 0,
         {{{"a"}, JSONValue(1), JSONValue(2)}}},
        {"explicit depth 2 on the dock drops lone groups", "dock", json(R"({"a":{"x":1},"b":1})"),
         json(R"({"a":{"x":2}})"), 2, {{{"a", "x"}, JSONValue(1), JSONValue(2)}}},
        {"same payloads", "finder", json(R"({"g":{"a":true}})"), json(R"({"g":{"a":1}})"), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto diff = SettingsDiff::diff(c.item, "Area", true, c.local, c.remote, c.depth);
        EXPECT_EQ(rows(diff), c.expected);
        // Payloads that count as the same give no diff at all, not one with an empty change list.
        EXPECT_EQ(diff.has_value(), !c.expected.empty());
        if (diff) {
            EXPECT_EQ(diff->item, c.item);
            EXPECT_EQ(diff->displayName, "Area");
            EXPECT_TRUE(diff->requiresLogout);
            EXPECT_FALSE(diff->requiresAdmin);
            for (const auto& change : diff->changes) {
                EXPECT_EQ(change.item, c.item);
                EXPECT_EQ(change.label, SettingLabels::label(c.item, change.path));
                EXPECT_EQ(change.note, std::nullopt);
            }
        }
    }
}

TEST(SettingsDifferencesTests, ChangeIdentityJoinsItemAndPath) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((SettingChange{"dock", {"persistent-apps"}, "", {}, {}, {}}.id()), "dock/persistent-apps");
    // An empty path leaves the item name alone, without a trailing slash.
    EXPECT_EQ((SettingChange{"finder", {}, "", {}, {}, {}}.id()), "finder");
    EXPECT_EQ((SettingChange{"finder", {"com.apple.finder", "ShowPathbar"}, "", {}, {}, {}}.id()),
              "finder/com.apple.finder/ShowPathbar");
}

TEST(SettingsDifferencesTests, SettingReplacesOrRemovesAtAPath) {
    const JSONValue object = *json(R"({"a":1,"g":5})");
    // At the empty path a value replaces everything, while a removal leaves the payload as it is.
    EXPECT_EQ(SettingsDiff::setting(object, {}, std::nullopt), object);
    EXPECT_EQ(SettingsDiff::setting(object, {}, JSONValue(3)), JSONValue(3));
    EXPECT_EQ(SettingsDiff::setting(object, Path{"missing"}, std::nullopt), object);
    EXPECT_EQ(SettingsDiff::setting(object, Path{"a"}, std::nullopt), *json(R"({"g":5})"));
    // Setting beneath the scalar 5 replaces it with an object. The next line builds the missing
    // parent "n" instead.
    EXPECT_EQ(SettingsDiff::setting(object, Path{"g", "k"}, JSONValue(true)), *json(R"({"a":1,"g":{"k":true}})"));
    EXPECT_EQ(SettingsDiff::setting(object, Path{"n", "k"}, JSONValue(2)), *json(R"({"a":1,"g":5,"n":{"k":2}})"));
    // A payload that is no object is dropped for a new one holding just the setting.
    EXPECT_EQ(SettingsDiff::setting(JSONValue(7), Path{"k"}, JSONValue(2)), *json(R"({"k":2})"));
}

}  // namespace
}  // namespace quillmere
