/*
 * Translates one Dock tile at a time, in either direction. The capture methods read a tile's
 * "tile-type" and copy the portable parts of its "tile-data" into an object with a "kind"; the
 * build methods branch on that "kind" and write the dictionaries again. Locations are what change
 * on the way: an app is reduced to its bundle identifier and located again through the resolver,
 * while a folder path is collapsed against one home and expanded against another. Input of the
 * wrong shape yields an empty or invalid result, so a caller can skip that tile and go on with the
 * rest.
 */
#include "SyncCore/Modules/DockTileCodec.hpp"

#include "SyncCore/Modules/DockPaths.hpp"

namespace quillmere {

namespace {

// These numbers are only written into built tiles; capture does not look at them, so a tile
// holding other values is still captured.
constexpr std::int64_t appFileType = 41;
constexpr std::int64_t directoryFileType = 2;
constexpr std::int64_t urlStringType = 15;

// A missing member and one that is not a string both give null, so callers handle the two cases
// with one test.
const std::string* stringMember(const PreferenceValue& dict, std::string_view key) {
    const PreferenceValue* member = dict[key];
    return member ? member->stringValue() : nullptr;
}

const std::string* stringMember(const JSONValue& object, std::string_view key) {
    const JSONValue* member = object.member(key);
    return member ? member->stringValue() : nullptr;
}

// The tile's "tile-data" when it is a dictionary; an empty one otherwise.
const PreferenceValue& tileData(const PreferenceValue& tile) {
    // Static because the function returns a reference, which has to outlive the call. With the
    // empty dictionary standing in, callers can look up members without a check of their own.
    static const PreferenceValue empty{PreferenceValue::Dict{}};
    const PreferenceValue* data = tile["tile-data"];
    return data && data->dictValue() ? *data : empty;
}

// The "_CFURLString" of a URL record held under `key`.
const std::string* urlString(const PreferenceValue& data, std::string_view key) {
    const PreferenceValue* record = data[key];
    if (!record || !record->dictValue()) return nullptr;
    return stringMember(*record, "_CFURLString");
}

bool isOnOtherVolume(std::string_view path) {
    // The prefix "/Volumes/" is 9 characters long, and its closing slash keeps a folder such as
    // "/VolumesOld" from matching.
    return path == "/Volumes" || path.substr(0, 9) == "/Volumes/";
}

bool isNonEmptyString(const std::string* s) { return s && !s->empty(); }

// The object's "kind" when it is a (necessarily non-empty) object with a string kind.
const std::string* kindOf(const JSONValue& object) {
    if (!object.objectValue()) return nullptr;
    return stringMember(object, "kind");
}

}  // namespace

std::optional<JSONValue> DockTileCodec::captureAppTile(const PreferenceValue& tile) {
    if (!tile.dictValue()) return std::nullopt;
    const std::string* type = stringMember(tile, "tile-type");
    if (!type) return std::nullopt;
    // Spacers return before "tile-data" is read, since the type alone says everything the portable
    // object holds.
    if (*type == "spacer-tile") return JSONValue::object({{"kind", "spacer"}, {"small", false}});
    if (*type == "small-spacer-tile") return JSONValue::object({{"kind", "spacer"}, {"small", true}});
    if (*type != "file-tile") return std::nullopt;

    const PreferenceValue& data = tileData(tile);
    const std::string* bundleID = stringMember(data, "bundle-identifier");
    // The bundle identifier is the sole link to the app on another Mac, so a tile without one is
    // dropped, whatever its "file-data" says.
    if (!isNonEmptyString(bundleID)) return std::nullopt;
    JSONObject object{{"kind", "app"}, {"bundleID", *bundleID}};
    // The label is optional: when it is absent the member is left out and the tile is still
    // captured.
    if (const std::string* label = stringMember(data, "file-label")) object.set("label", *label);
    return JSONValue(std::move(object));
}

std::optional<JSONValue> DockTileCodec::captureOtherTile(const PreferenceValue& tile, std::string_view home) {
    const std::string* type = stringMember(tile, "tile-type");
    if (!type) return std::nullopt;
    const PreferenceValue& data = tileData(tile);

    if (*type == "directory-tile") {
        const std::string* url = urlString(data, "file-data");
        if (!url) return std::nullopt;
        const auto path = DockPaths::path(*url);
        // The volume test needs the decoded path, because in the URL the same folder could be
        // written with escapes. It also runs before collapse, while the path is still absolute.
        if (!path || isOnOtherVolume(*path)) return std::nullopt;
        JSONObject object{{"kind", "folder"}, {"path", DockPaths::collapse(*path, home)}};
        if (const std::string* label = stringMember(data, "file-label")) object.set("label", *label);
        for (const auto key : folderOptionKeys) {
            const PreferenceValue* option = data[key];
            // This tests whether an integer is present, not its value, so an option of 0 is copied
            // too. Options that are missing or of another type are skipped without losing the
            // tile.
            if (const auto value = option ? option->intValue() : std::nullopt) object.set(std::string(key), *value);
        }
        return JSONValue(std::move(object));
    }
    if (*type == "url-tile") {
        const std::string* url = urlString(data, "url");
        if (!url) return std::nullopt;
        // The URL text travels unchanged, without the decoding or home shortening that folders
        // get. Its label also sits under "label" here, not "file-label".
        JSONObject object{{"kind", "url"}, {"url", *url}};
        if (const std::string* label = stringMember(data, "label")) object.set("label", *label);
        return JSONValue(std::move(object));
    }
    return std::nullopt;
}

// Keeps two failures apart: invalid means the object itself is unusable, notInstalled means it is
// well formed but the resolver found no app for it. The second carries the bundle identifier, so a
// caller can tell which app is missing.
DockTileCodec::BuildResult DockTileCodec::buildAppTile(const JSONValue& object, const AppResolver& resolver) {
    const std::string* kind = kindOf(object);
    if (!kind) return BuildResult::invalid();

    if (*kind == "spacer") {
        const JSONValue* small = object.member("small");
        const auto flag = small ? small->boolValue() : std::nullopt;
        // "small" is required and must be a boolean; a spacer without it is rejected, not given a
        // default size.
        if (!flag) return BuildResult::invalid();
        return BuildResult::built(spacerTile(*flag));
    }
    if (*kind != "app") return BuildResult::invalid();

    const std::string* bundleID = stringMember(object, "bundleID");
    if (!isNonEmptyString(bundleID)) return BuildResult::invalid();
    const auto app = resolver.url(*bundleID);
    if (!app) return BuildResult::notInstalled(*bundleID);

    PreferenceValue::Dict data{
        {"bundle-identifier", PreferenceValue(*bundleID)},
        {"file-type", PreferenceValue(appFileType)},
        {"file-data", fileData(DockPaths::fileURLString(app->path.string(), app->isDirectory))},
    };
    if (const std::string* label = stringMember(object, "label")) data.insert_or_assign("file-label", *label);
    return BuildResult::built(PreferenceValue::Dict{{"tile-type", PreferenceValue("file-tile")},
                                                    {"tile-data", PreferenceValue(std::move(data))}});
}

std::optional<PreferenceValue> DockTileCodec::buildOtherTile(const JSONValue& object, std::string_view home) {
    const std::string* kind = kindOf(object);
    if (!kind) return std::nullopt;

    if (*kind == "folder") {
        const std::string* path = stringMember(object, "path");
        if (!path) return std::nullopt;
        // The trimmed home avoids a doubled slash: "/Users/me/" with "~/Docs" gives
        // "/Users/me/Docs", not "/Users/me//Docs".
        const std::string h = DockPaths::normalisedHome(home);
        std::string expanded;
        if (*path == "~") {
            expanded = h;
        } else if (path->starts_with("~/")) {
            // A folder that climbs out of the home folder is not this user's to
            // point at; it stays on the Mac it came from, like a volume path.
            if (DockPaths::hasParentComponent(std::string_view(*path).substr(2))) return std::nullopt;
            // substr(1) drops the "~" but keeps its slash. A home of "/" therefore contributes
            // nothing, and "~/Docs" becomes "/Docs" instead of "//Docs".
            expanded = (h == "/" ? std::string() : h) + path->substr(1);
        } else {
            expanded = *path;
        }
        // Checked on the expanded text so that both forms meet the same rule: relative paths,
        // "~name" forms and folders on other volumes are refused.
        if (!expanded.starts_with("/") || isOnOtherVolume(expanded)) return std::nullopt;
        // No file's path holds a NUL: such a tile would point nowhere and never capture back.
        if (expanded.find('\0') != std::string::npos) return std::nullopt;

        PreferenceValue::Dict data{
            {"file-type", PreferenceValue(directoryFileType)},
            {"file-data", fileData(DockPaths::fileURLString(expanded, true))},
        };
        if (const std::string* label = stringMember(object, "label")) data.insert_or_assign("file-label", *label);
        for (const auto key : folderOptionKeys) {
            const JSONValue* option = object.member(key);
            // Applies the same rule as capture: an integer is copied even when it is 0, and
            // anything else is ignored.
            if (const auto value = option ? option->intValue() : std::nullopt) {
                data.insert_or_assign(std::string(key), PreferenceValue(*value));
            }
        }
        return PreferenceValue(PreferenceValue::Dict{{"tile-type", PreferenceValue("directory-tile")},
                                                     {"tile-data", PreferenceValue(std::move(data))}});
    }
    if (*kind == "url") {
        const std::string* url = stringMember(object, "url");
        if (!url) return std::nullopt;
        PreferenceValue::Dict data{{"url", fileData(*url)}};
        if (const std::string* label = stringMember(object, "label")) data.insert_or_assign("label", *label);
        return PreferenceValue(PreferenceValue::Dict{{"tile-type", PreferenceValue("url-tile")},
                                                     {"tile-data", PreferenceValue(std::move(data))}});
    }
    return std::nullopt;
}

// The two type names match those captureAppTile recognises, so a built spacer captures back to the
// same object.
PreferenceValue DockTileCodec::spacerTile(bool small) {
    return PreferenceValue::Dict{
        {"tile-type", PreferenceValue(small ? "small-spacer-tile" : "spacer-tile")},
        {"tile-data", PreferenceValue(PreferenceValue::Dict{{"file-label", PreferenceValue("")}})},
    };
}

// Shared by app, folder and URL tiles. The text goes under "_CFURLString", the member that
// urlString reads during capture.
PreferenceValue DockTileCodec::fileData(std::string url) {
    return PreferenceValue::Dict{
        {"_CFURLString", PreferenceValue(std::move(url))},
        {"_CFURLStringType", PreferenceValue(urlStringType)},
    };
}

}  // namespace quillmere
