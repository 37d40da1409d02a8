/*
 * Checks the Dock conversion rules on plain values, with no store, state file or log involved.
 * DockNormaliser::apply takes a payload, the current preferences, a resolver and a home path, and
 * returns the values to write along with the entries it could not resolve. The result's skipped
 * method then reduces those entries to bundle identifiers.
 */
#include "SyncCore/Modules/Dock/DockNormaliser.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using PV = PreferenceValue;

PV fileURLRecord(const std::string& url) { return PV::Dict{{"_CFURLString", url}, {"_CFURLStringType", 15}}; }

// Has no arrangement key, matching the tile built from a payload folder that gives none.
PV folderTileAt(const std::string& url) {
    return PV::Dict{{"tile-type", "directory-tile"}, {"tile-data", PV::Dict{{"file-type", 2}, {"file-data", fileURLRecord(url)}}}};
}

TEST(DockNormaliserTest, ScalarKeysAreTheTwelvePlainSettings) {
    // Copied into a vector so that one comparison covers both the members and their order.
    const std::vector<std::string_view> keys(DockNormaliser::scalarKeys.begin(), DockNormaliser::scalarKeys.end());
    EXPECT_EQ(keys, (std::vector<std::string_view>{"orientation", "tilesize", "magnification", "largesize", "autohide",
                                                   "autohide-delay", "autohide-time-modifier", "show-recents",
                                                   "mineffect", "minimize-to-application", "show-process-indicators",
                                                   "static-only"}));
    EXPECT_EQ(DockNormaliser::appsKey, "persistent-apps");
    EXPECT_EQ(DockNormaliser::othersKey, "persistent-others");
}

TEST(DockNormaliserTest, APayloadThatIsNotAnObjectAppliesNothing) {
    const StaticAppResolver resolver;
    // The result is empty and does not echo the current autohide. Rejecting such a payload with an
    // error is done by the module, not here.
    EXPECT_EQ(DockNormaliser::apply(JSONValue::array({1}), {{"autohide", true}}, resolver, "/Users/ann"),
              DockNormaliser::ApplyResult{});
}

TEST(DockNormaliserTest, RightHandTilesAreBuiltForThisHomeAndUnknownOnesStay) {
    const StaticAppResolver resolver;
    const PV recents = PV::Dict{{"tile-type", "recents-tile"}, {"tile-data", PV::Dict{}}};
    const PV volumeFolder = folderTileAt("file:///Volumes/Backup/");
    // Old is replaced by the payload's list. The empty dictionary and the bare 5 are not
    // recognisable tiles and are dropped, while recents and the volume folder are kept, in order,
    // after the new tiles.
    const PreferenceValues current{
        {"persistent-others", PV::Array{folderTileAt("file:///Users/ann/Old/"), recents, volumeFolder, PV::Dict{}, 5}}};
    // "~/Documents" expands under the home given to apply, with no doubled slash from its trailing
    // one. The relative "Documents" yields no tile and is not reported as unresolved either.
    const JSONValue payload = JSONValue::object(
        {{"persistent-others",
          JSONValue::array({JSONValue::object({{"kind", "folder"}, {"path", "~/Documents"}}),
                            JSONValue::object({{"kind", "folder"}, {"path", "Documents"}}),
                            JSONValue::object({{"kind", "url"}, {"url", "https://example.com/"}})})}});

    const auto result = DockNormaliser::apply(payload, current, resolver, "/Users/bob/");
    EXPECT_TRUE(result.unresolved.empty());
    EXPECT_EQ(result.values,
              (PreferenceValues{{"persistent-others",
                                 PV::Array{folderTileAt("file:///Users/bob/Documents/"),
                                           PV::Dict{{"tile-type", "url-tile"},
                                                    {"tile-data", PV::Dict{{"url", fileURLRecord("https://example.com/")}}}},
                                           // Kept: kinds the payload can't express, and folders on other volumes.
                                           recents, volumeFolder}}}));
}

TEST(DockNormaliserTest, SkippedNamesOnlyTilesWithABundleIdentifier) {
    DockNormaliser::ApplyResult result;
    // Entry 1 has no identifier and entry 2 is a bare string, so neither is named. Entry 3 is
    // named although it has no kind, since only bundleID matters.
    result.unresolved = {{0, JSONValue::object({{"kind", "app"}, {"bundleID", "com.example.A"}})},
                         {1, JSONValue::object({{"kind", "app"}})},
                         {2, JSONValue("com.example.B")},
                         {3, JSONValue::object({{"bundleID", "com.example.C"}})}};
    EXPECT_EQ(result.skipped(), (std::vector<std::string>{"com.example.A", "com.example.C"}));
}

}  // namespace
}  // namespace quillmere
