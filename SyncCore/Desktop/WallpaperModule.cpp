/*
 * Carries the wallpaper between this Mac and the snapshot payload. capture encodes what the
 * backend reports; apply decodes the payload's picture, stops if it already matches, and hands a
 * provider to the store writer or a file to the backend. note runs the same decoding and checks
 * without changing anything, so its text must be kept in step with what apply does. File paths
 * under the home folder travel in a "~" form, which encode writes and decode expands for this Mac.
 */
#include "SyncCore/Desktop/WallpaperModule.hpp"

#include "SyncCore/Modules/DockPaths.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Setup/SettingsDiff.hpp"

#include <filesystem>

namespace quillmere {

namespace {

// Shared by apply and note, so the failure and the advance note read the same.
const char* const unsupportedProvider = "Aerial and dynamic wallpapers aren't supported in this edition.";

// The order, group then key, mirrors the nesting that capture writes.
const std::vector<std::string>& wallpaperSettingPath() {
    static const std::vector<std::string> path{WallpaperModule::group, WallpaperModule::key};
    return path;
}

// "~" and "~/…" against this Mac's home; any other path as it is.
std::string expand(const std::string& path, const std::string& home) {
    const std::string h = DockPaths::normalisedHome(home);
    if (path == "~") return h;
    // With home "/Users/me", "~/Pictures/a.jpg" becomes "/Users/me/Pictures/a.jpg". A home of "/"
    // is handled apart, since joining it would give "//Pictures/a.jpg".
    if (path.starts_with("~/")) return h == "/" ? path.substr(1) : h + path.substr(1);
    return path;
}

}  // namespace

// The writer may be null; provider wallpapers are then refused by apply and explained by note.
WallpaperModule::WallpaperModule(std::shared_ptr<WallpaperBackend> backend, std::string home,
                                 std::shared_ptr<WallpaperStoreWriting> writer)
    : DescribedModule({.id = moduleID, .displayName = "Wallpaper", .pollInterval = 60.0}), backend_(std::move(backend)),
      home_(std::move(home)), writer_(std::move(writer)) {}

std::vector<FileURL> WallpaperModule::watchPaths() const {
    // A folder created after the list was built must still be watched whole.
    return {FileURL::directory(std::filesystem::path(home_) / "Library/Application Support/com.apple.wallpaper/Store")};
}

// Members are written only for values that are present. A fill colour travels only beside a
// scaling, as both sit in the file's options.
JSONValue WallpaperModule::encode(const WallpaperChoice& choice) const {
    JSONObject picture;
    if (const auto* file = choice.fileValue()) {
        picture.set("file", JSONValue(DockPaths::collapse(file->path, home_)));
        if (file->options) {
            picture.set("scaling", JSONValue(file->options->scaling));
            if (file->options->fillColour) picture.set("fillColour", JSONValue(*file->options->fillColour));
        }
    } else if (const auto* provider = choice.providerValue()) {
        picture.set("provider", JSONValue(provider->id));
        if (provider->configuration) picture.set("configuration", *provider->configuration);
        if (provider->options) picture.set("options", *provider->options);
    }
    return JSONValue(std::move(picture));
}

WallpaperChoice WallpaperModule::decode(const JSONValue& picture) const {
    const JSONObject* object = picture.objectValue();
    if (!object) throw ModuleError::malformedPayload(moduleID, "desktopPicture is not an object");

    const JSONValue* file = object->find("file");
    // A file takes precedence over a provider when both are present. A member of the wrong kind
    // counts as absent, so a numeric "file" leads on to the provider check rather than straight to
    // an error.
    if (file && file->stringValue()) {
        std::optional<WallpaperImageOptions> options;
        const JSONValue* scaling = object->find("scaling");
        // Without a scaling text the options stay empty and a fill colour in the payload is
        // ignored.
        if (scaling && scaling->stringValue()) {
            const JSONValue* fill = object->find("fillColour");
            options = WallpaperImageOptions{*scaling->stringValue(),
                                            fill && fill->stringValue() ? std::optional(*fill->stringValue())
                                                                        : std::nullopt};
        }
        return WallpaperChoice::file(expand(*file->stringValue(), home_), std::move(options));
    }
    const JSONValue* provider = object->find("provider");
    if (provider && provider->stringValue()) {
        const JSONValue* configuration = object->find("configuration");
        const JSONValue* options = object->find("options");
        return WallpaperChoice::provider(*provider->stringValue(),
                                         configuration ? std::optional(*configuration) : std::nullopt,
                                         options ? std::optional(*options) : std::nullopt);
    }
    throw ModuleError::malformedPayload(moduleID, "desktopPicture has neither file nor provider");
}

JSONValue WallpaperModule::capture() {
    JSONObject desktop;
    // With nothing to report the group is still written, as an empty object.
    if (const auto choice = backend_->current()) desktop.set(key, encode(*choice));
    return JSONValue::object({{group, JSONValue(std::move(desktop))}});
}

// The path test runs first, so a path with a parent component never reaches the backend.
bool WallpaperModule::usable(const std::string& path) {
    return !DockPaths::hasParentComponent(path) && backend_->fileExists(path);
}

void WallpaperModule::apply(const Snapshot& snapshot) {
    const auto value = SettingsDiff::value(wallpaperSettingPath(), snapshot.payload);
    // A snapshot without this setting leaves the wallpaper as it is.
    if (!value) return;
    // Decoding comes before the backend is asked for anything, so a malformed picture throws with
    // nothing changed.
    const WallpaperChoice choice = decode(*value);

    // Both sides are compared in their encoded form, where home paths are already collapsed. If
    // the current wallpaper can't be read, the error leaves apply here and nothing is set.
    if (const auto current = backend_->current(); current && SettingsDiff::sameSetting(encode(*current), value)) {
        return;
    }

    if (const auto* provider = choice.providerValue()) {
        if (!writer_) {
            throw SystemSettingsError::notApplied(
                moduleID, {SkippedSetting{moduleID, wallpaperSettingPath(), unsupportedProvider, std::nullopt}});
        }
        writer_->writeProvider(provider->id, provider->configuration, provider->options);
        return;
    }
    const auto* file = choice.fileValue();
    // A picture that isn't usable here is passed over without an error; note is where the user
    // learns why.
    if (usable(file->path)) backend_->setFile(file->path, file->options);
}

std::optional<std::string> WallpaperModule::note(const std::vector<std::string>& path,
                                                 const std::optional<JSONValue>& remote) {
    if (path != wallpaperSettingPath() || !remote) return std::nullopt;
    std::optional<WallpaperChoice> choice;
    try {
        choice = decode(*remote);
    } catch (const ModuleError&) {
        // A malformed value gets no note; apply is what reports it, by throwing.
        return std::nullopt;
    }

    if (const auto* provider = choice->providerValue()) {
        // Tested before the aerial text, which would otherwise promise a download that apply
        // refuses to start.
        if (!writer_) return unsupportedProvider;
        if (provider->id.ends_with(".aerials")) {
            return "An aerial wallpaper. macOS downloads it the first time it's shown, which can take a few minutes.";
        }
        return std::nullopt;
    }
    const auto* file = choice->fileValue();
    if (usable(file->path)) return std::nullopt;
    const std::string collapsed = DockPaths::collapse(file->path, home_);
    // A path still starting with "~/" after collapsing lies in the home folder, so the user can
    // copy the picture over. For a path elsewhere the note only says that it can't be used.
    if (collapsed.starts_with("~/")) {
        return "Your wallpaper is a personal image (" + collapsed + ") that isn't on this Mac yet. "
               "Copy it to the same place here, then apply again.";
    }
    return "The other Mac's wallpaper (" + collapsed + ") isn't on this Mac, so it can't be used here.";
}

}  // namespace quillmere
