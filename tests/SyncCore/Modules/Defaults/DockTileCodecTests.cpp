/*
 * Tests the translation between the Dock's tile dictionaries and the JSON objects that describe a
 * tile independently of one Mac. Capturing turns a tile into JSON or nullopt; building goes the
 * other way, finding apps through a resolver and expanding folder paths against a home. The small
 * helpers below make the dictionary form and serve both as input for capturing and as expected
 * output of building, so both directions are held to one shape. App and spacer tiles pass through
 * one pair of functions, folder and URL tiles through the other, and each builder refuses kinds
 * that belong to its counterpart.
 */
#include "SyncCore/Modules/DockTileCodec.hpp"

#include "SyncCore/Preferences/StaticAppResolver.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Dict = PreferenceValue::Dict;

// Folder, app and URL tiles all hold their location in this same record, under "file-data" or
// "url". A bare string in its place is refused when capturing.
PreferenceValue urlRecord(const std::string& url) {
    return Dict{{"_CFURLString", PreferenceValue(url)}, {"_CFURLStringType", PreferenceValue(15)}};
}

// The type sits on the outer dictionary and the rest in the nested "tile-data". Tests that need a
// malformed outer level, such as a missing "tile-data", build the dictionary by hand instead.
PreferenceValue tile(const std::string& type, Dict data) {
    return Dict{{"tile-type", PreferenceValue(type)}, {"tile-data", PreferenceValue(std::move(data))}};
}

// The extra entries come in by value so that the two fixed ones can be added to them. Because of
// insert_or_assign, the fixed "file-type" and "file-data" win over entries of the same name passed
// by a caller.
PreferenceValue directoryTile(const std::string& url, Dict extra = {}) {
    extra.insert_or_assign("file-type", PreferenceValue(2));
    extra.insert_or_assign("file-data", urlRecord(url));
    return tile("directory-tile", std::move(extra));
}

// The bundle identifier must be a non-empty string; when it is missing, empty or an integer the
// whole tile is dropped. The label is optional, so a bad one costs only the label. The tile's
// "file-type" does not appear in the JSON, since building sets it again.
TEST(DockTileCodecCapture, AppTiles) {
    EXPECT_EQ(DockTileCodec::captureAppTile(tile("file-tile", {{"bundle-identifier", PreferenceValue("com.apple.Safari")},
                                                               {"file-label", PreferenceValue("Safari")},
                                                               {"file-type", PreferenceValue(41)}})),
              JSONValue::object({{"kind", "app"}, {"bundleID", "com.apple.Safari"}, {"label", "Safari"}}));
    // A label of another type counts as absent.
    EXPECT_EQ(DockTileCodec::captureAppTile(tile("file-tile", {{"bundle-identifier", PreferenceValue("com.a")},
                                                               {"file-label", PreferenceValue(3)}})),
              JSONValue::object({{"kind", "app"}, {"bundleID", "com.a"}}));

    EXPECT_EQ(DockTileCodec::captureAppTile(tile("file-tile", {{"file-label", PreferenceValue("No ID")}})), std::nullopt);
    EXPECT_EQ(DockTileCodec::captureAppTile(tile("file-tile", {{"bundle-identifier", PreferenceValue("")}})),
              std::nullopt);
    EXPECT_EQ(DockTileCodec::captureAppTile(tile("file-tile", {{"bundle-identifier", PreferenceValue(7)}})),
              std::nullopt);
    // These three give nullopt at the outer level: a tile type that is neither app nor spacer, a
    // value that is not a dictionary, and a type that is not a string.
    EXPECT_EQ(DockTileCodec::captureAppTile(tile("recents-tile", {})), std::nullopt);
    EXPECT_EQ(DockTileCodec::captureAppTile(PreferenceValue("file-tile")), std::nullopt);
    EXPECT_EQ(DockTileCodec::captureAppTile(PreferenceValue(Dict{{"tile-type", PreferenceValue(1)}})), std::nullopt);
}

// The tile type alone decides the result, so "tile-data" may be missing or of another type. The
// "small" flag is written even when false, because building refuses a spacer without a boolean
// there.
TEST(DockTileCodecCapture, SpacersNeedNoTileData) {
    EXPECT_EQ(DockTileCodec::captureAppTile(PreferenceValue(Dict{{"tile-type", PreferenceValue("spacer-tile")}})),
              JSONValue::object({{"kind", "spacer"}, {"small", false}}));
    EXPECT_EQ(DockTileCodec::captureAppTile(Dict{{"tile-type", PreferenceValue("small-spacer-tile")},
                                                 {"tile-data", PreferenceValue("not a dict")}}),
              JSONValue::object({{"kind", "spacer"}, {"small", true}}));
}

TEST(DockTileCodecCapture, FolderTiles) {
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("file:///Users/ann/Downloads/"), "/Users/ann/"),
              JSONValue::object({{"kind", "folder"}, {"path", "~/Downloads"}}));
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("file:///Users/ann/"), "/Users/ann"),
              JSONValue::object({{"kind", "folder"}, {"path", "~"}}));
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("file:///Applications/"), "/Users/ann"),
              JSONValue::object({{"kind", "folder"}, {"path", "/Applications"}}));
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("file:///Users/annabel/"), "/Users/ann"),
              JSONValue::object({{"kind", "folder"}, {"path", "/Users/annabel"}}));

    // Folders on other volumes stay on their Mac.
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("file:///Volumes/Backup/"), "/Users/ann"), std::nullopt);
    // The mount directory itself is refused along with what lies below it. The last two cases fail
    // earlier: one URL has another scheme, and one "file-data" is a plain string where a record is
    // needed.
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("file:///Volumes"), "/Users/ann"), std::nullopt);
    EXPECT_EQ(DockTileCodec::captureOtherTile(directoryTile("https://example.com/"), "/Users/ann"), std::nullopt);
    EXPECT_EQ(DockTileCodec::captureOtherTile(tile("directory-tile", {{"file-data", PreferenceValue("file:///x")}}),
                                              "/Users/ann"),
              std::nullopt);

    // Label and integer view options come along; options of other types do not.
    EXPECT_EQ(DockTileCodec::captureOtherTile(
                  directoryTile("file:///Users/ann/My%20Files/", {{"file-label", PreferenceValue("My Files")},
                                                                  {"arrangement", PreferenceValue(1)},
                                                                  {"displayas", PreferenceValue(1.0)},
                                                                  {"showas", PreferenceValue(true)}}),
                  "/Users/ann"),
              JSONValue::object(
                  {{"kind", "folder"}, {"path", "~/My Files"}, {"label", "My Files"}, {"arrangement", 1}}));
}

// The URL text is carried as it stands, with no decoding and no use of the home. The label comes
// from "label" here, where folder and app tiles use "file-label". The tile type decides first: a
// "file-tile" yields nothing even when it holds a usable "url" record.
TEST(DockTileCodecCapture, URLTiles) {
    EXPECT_EQ(DockTileCodec::captureOtherTile(
                  tile("url-tile", {{"url", urlRecord("https://example.com/")}, {"label", PreferenceValue("Ex")}}),
                  "/Users/ann"),
              JSONValue::object({{"kind", "url"}, {"url", "https://example.com/"}, {"label", "Ex"}}));
    EXPECT_EQ(DockTileCodec::captureOtherTile(tile("url-tile", {{"label", PreferenceValue("Ex")}}), "/Users/ann"),
              std::nullopt);
    EXPECT_EQ(DockTileCodec::captureOtherTile(tile("file-tile", {{"url", urlRecord("https://e/")}}), "/Users/ann"),
              std::nullopt);
}

// GoogleTest constructs a fresh fixture for each test, so no resolver state passes between them.
// The second app has a space in both its identifier and its location: the identifier must match as
// it is, while the location must be escaped in the built URL.
class DockTileCodecBuild : public ::testing::Test {
protected:
    StaticAppResolver resolver{{{"com.apple.Safari", FileURL::directory("/Applications/Safari.app")},
                                {"org.example.Two Words", FileURL::directory("/Applications/Two Words.app")}}};
};

// Only the identifier and label come from the JSON. The location is the resolver's answer, so the
// same JSON can give a different "file-data" on a Mac that keeps the app elsewhere.
TEST_F(DockTileCodecBuild, AppTileNamesTheAppFoundHere) {
    const auto result = DockTileCodec::buildAppTile(
        JSONValue::object({{"kind", "app"}, {"bundleID", "com.apple.Safari"}, {"label", "Safari"}}), resolver);
    // This has to be an ASSERT: the tile is dereferenced next, and only a result of kind "built"
    // is expected to hold one.
    ASSERT_EQ(result.kind, DockTileCodec::BuildResult::Kind::built);
    EXPECT_EQ(*result.tile, tile("file-tile", {{"bundle-identifier", PreferenceValue("com.apple.Safari")},
                                               {"file-type", PreferenceValue(41)},
                                               {"file-data", urlRecord("file:///Applications/Safari.app/")},
                                               {"file-label", PreferenceValue("Safari")}}));

    const auto spaced = DockTileCodec::buildAppTile(
        JSONValue::object({{"kind", "app"}, {"bundleID", "org.example.Two Words"}}), resolver);
    ASSERT_EQ(spaced.kind, DockTileCodec::BuildResult::Kind::built);
    // Indexing a value gives a pointer, null for an absent key, so each level is dereferenced
    // before the next lookup. The label check relies on that null: without a label in the JSON the
    // key is left out, not set to an empty string.
    EXPECT_EQ(*(*(*spaced.tile)["tile-data"])["file-data"], urlRecord("file:///Applications/Two%20Words.app/"));
    EXPECT_EQ((*(*spaced.tile)["tile-data"])["file-label"], nullptr);
}

// A well-formed app that the resolver does not know is reported apart from bad input and carries
// its identifier, so a caller can tell "not on this Mac" from "not a tile".
TEST_F(DockTileCodecBuild, AppTileOutcomes) {
    using Result = DockTileCodec::BuildResult;
    EXPECT_EQ(DockTileCodec::buildAppTile(JSONValue::object({{"kind", "app"}, {"bundleID", "com.missing"}}), resolver),
              Result::notInstalled("com.missing"));

    // These fail on their form alone, whatever the resolver knows: an identifier that is empty,
    // missing or a number, a spacer whose "small" is missing or 1 instead of a boolean, a folder,
    // which belongs to the other builder, a kind that is absent or not a string, and a value that
    // is no object.
    const JSONValue invalid[] = {
        JSONValue::object({{"kind", "app"}, {"bundleID", ""}}),
        JSONValue::object({{"kind", "app"}}),
        JSONValue::object({{"kind", "app"}, {"bundleID", 5}}),
        JSONValue::object({{"kind", "spacer"}}),
        JSONValue::object({{"kind", "spacer"}, {"small", 1}}),
        JSONValue::object({{"kind", "folder"}, {"path", "~"}}),
        JSONValue::object({{"kind", 3}}),
        JSONValue::object({}),
        JSONValue("app"),
    };
    for (const auto& object : invalid) EXPECT_EQ(DockTileCodec::buildAppTile(object, resolver), Result::invalid());

    // A built spacer carries an empty "file-label" and no "file-type". Capturing it again gives
    // the same JSON, because capture reads only the type.
    EXPECT_EQ(DockTileCodec::buildAppTile(JSONValue::object({{"kind", "spacer"}, {"small", true}}), resolver),
              Result::built(tile("small-spacer-tile", {{"file-label", PreferenceValue("")}})));
    EXPECT_EQ(DockTileCodec::buildAppTile(JSONValue::object({{"kind", "spacer"}, {"small", false}}), resolver),
              Result::built(tile("spacer-tile", {{"file-label", PreferenceValue("")}})));
}

// "~" expands only when it stands alone or before a slash, so "~x" is refused like the relative
// "Documents". ".." is judged as a whole component: "~/a/../../etc" would climb out of the home
// and is refused, while "..hidden" merely starts with two dots and passes. With home "/" the join
// must not double the slash. Folders under "/Volumes" are refused here as they are when capturing.
TEST(DockTileCodecBuildOther, FolderPathsExpandAgainstThisHome) {
    struct Case {
        const char* path;
        const char* home;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"~/Downloads", "/Users/bob/", "file:///Users/bob/Downloads/"},
        {"~", "/Users/bob", "file:///Users/bob/"},
        {"~", "/", "file:///"},
        {"~/Pictures", "/", "file:///Pictures/"},
        {"/Applications", "/Users/bob", "file:///Applications/"},
        {"~/My Files", "/Users/bob", "file:///Users/bob/My%20Files/"},
        {"Documents", "/Users/bob", std::nullopt},
        {"~x", "/Users/bob", std::nullopt},
        {"/Volumes/Backup", "/Users/bob", std::nullopt},
        {"/Volumes", "/Users/bob", std::nullopt},
        {"~/../alice/Private", "/Users/bob", std::nullopt},
        {"~/a/../../etc", "/Users/bob", std::nullopt},
        {"~/..hidden", "/Users/bob", "file:///Users/bob/..hidden/"},
    };
    for (const auto& c : cases) {
        const auto built =
            DockTileCodec::buildOtherTile(JSONValue::object({{"kind", "folder"}, {"path", c.path}}), c.home);
        // An absent expected URL means that the path must be refused. The loop moves on here
        // because there is then neither a tile nor a URL to dereference.
        if (!c.url) {
            EXPECT_EQ(built, std::nullopt) << c.path;
            continue;
        }
        ASSERT_TRUE(built) << c.path;
        EXPECT_EQ(*built, tile("directory-tile", {{"file-type", PreferenceValue(2)}, {"file-data", urlRecord(*c.url)}}))
            << c.path;
    }    // A path with a NUL names no folder: built, it pointed at "/a%00b/" and never captured back.
    // The explicit lengths keep the NUL inside the string. Built from the literal alone, the first
    // would end at "/a", an ordinary path, and the case would not test a NUL at all.
    for (const std::string& path : {std::string("/a\0b", 4), std::string("~/a\0b", 5)}) {
        EXPECT_EQ(DockTileCodec::buildOtherTile(JSONValue::object({{"kind", "folder"}, {"path", path}}), "/Users/bob"),
                  std::nullopt);
    }
}

// An option of the wrong type is left out while the tile is still built: 1.0 is a floating-point
// number and "2" is text, so only the integer "displayas" survives. Capturing applies the same
// rule to 1.0 and true.
TEST(DockTileCodecBuildOther, FolderOptionsAndLabel) {
    const auto built = DockTileCodec::buildOtherTile(JSONValue::object({{"kind", "folder"},
                                                                        {"path", "~/Downloads"},
                                                                        {"label", "Downloads"},
                                                                        {"arrangement", 1.0},
                                                                        {"displayas", 1},
                                                                        {"showas", "2"}}),
                                                     "/Users/bob");
    ASSERT_TRUE(built);
    EXPECT_EQ(*built, tile("directory-tile", {{"file-type", PreferenceValue(2)},
                                              {"file-data", urlRecord("file:///Users/bob/Downloads/")},
                                              {"file-label", PreferenceValue("Downloads")},
                                              {"displayas", PreferenceValue(1)}}));

    // What one Mac captures, another builds back for its own home.
    const auto folder = JSONValue::object({{"kind", "folder"}, {"path", "~/Work 100%"}, {"arrangement", 2}});
    // "~/Work 100%" becomes a URL below "/home/carol" with the space and percent sign escaped.
    // Capture decodes it, drops the closing slash and shortens the home again, so the object
    // returns equal, with its integer "arrangement" and without the builder's own "file-type".
    const auto rebuilt = DockTileCodec::buildOtherTile(folder, "/home/carol");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(DockTileCodec::captureOtherTile(*rebuilt, "/home/carol"), folder);
}

// Each refusal has its own cause: a URL tile without a URL, a folder path that is a number, an
// app, which belongs to the other builder, and an array where an object is needed.
TEST(DockTileCodecBuildOther, URLsAndOtherKinds) {
    EXPECT_EQ(DockTileCodec::buildOtherTile(
                  JSONValue::object({{"kind", "url"}, {"url", "https://example.com/"}, {"label", "Ex"}}), "/Users/b"),
              tile("url-tile", {{"url", urlRecord("https://example.com/")}, {"label", PreferenceValue("Ex")}}));
    EXPECT_EQ(DockTileCodec::buildOtherTile(JSONValue::object({{"kind", "url"}}), "/Users/b"), std::nullopt);
    EXPECT_EQ(DockTileCodec::buildOtherTile(JSONValue::object({{"kind", "folder"}, {"path", 3}}), "/Users/b"),
              std::nullopt);
    EXPECT_EQ(DockTileCodec::buildOtherTile(JSONValue::object({{"kind", "app"}, {"bundleID", "x"}}), "/Users/b"),
              std::nullopt);
    EXPECT_EQ(DockTileCodec::buildOtherTile(JSONValue::array({}), "/Users/b"), std::nullopt);
}

}  // namespace
}  // namespace quillmere
