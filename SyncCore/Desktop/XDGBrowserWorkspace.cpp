/*
 * Answers which application opens a link by reading mimeapps.list files and looking up the desktop
 * entries they name. The constructor settles the folders and desktop names once, from the
 * environment or from its argument, and later calls use that stored order. `applicationToOpen`
 * reads the lists afresh on each call, takes the names given for the link's scheme and returns the
 * first whose entry exists in a data folder. `bundleIdentifier` turns such an entry back into a
 * name, and a request to change the default is refused without touching a file.
 */
#include "SyncCore/Desktop/XDGBrowserWorkspace.hpp"

#include "Platform/PathText.hpp"
#include "Platform/RegularFile.hpp"
#include "Platform/UserAccount.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace quillmere {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view desktopSuffix = ".desktop";
// A mimeapps.list is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t listSizeLimit = 1 << 20;

std::string_view trimmed(std::string_view text) {
    // Carriage returns count as blanks, so lists with CRLF line ends parse like the others.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The parts are views into `text`, which must outlive them. Empty parts are kept: "a;b;" gives
// "a", "b" and "", and an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // `find` returns npos when no separator is left; the minimum turns that into the end of
        // the text, and the next `start` then lies past it and ends the loop.
        const auto end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    // Only A to Z change, whatever the locale, so the result can be compared byte for byte.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return lower;
}

// Adds the folders named by an environment variable (`fallback` when it is
// unset or empty), at most `limit` of them: only absolute ones count.
void addAbsoluteFolders(std::vector<fs::path>& folders, const char* variable, std::string_view fallback,
                        std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    const char* value = std::getenv(variable);
    std::string_view list = value != nullptr && *value != '\0' ? std::string_view(value) : fallback;
    for (std::size_t added = 0; added < limit;) {
        const std::size_t end = list.find(':');
        const std::string_view part = list.substr(0, end);
        // Skipped parts don't use up the limit: with a limit of 1, "rel:/a:/b" passes over "rel",
        // adds "/a" and stops.
        if (!part.empty() && part.front() == '/') {
            folders.emplace_back(part);
            ++added;
        }
        // This must come before the next line: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would read the same part again.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

fs::path homeFolder() {
    return UserAccount::homeFolder();
}

// A desktop entry's name from a list file becomes part of a path, so only plain
// names of a desktop entry pass: no folders, no hidden or parent names.
bool isPlainDesktopID(std::string_view id) {
    // The size test refuses a bare ".desktop" and also lets `bundleIdentifier` cut off the suffix
    // without underflow.
    if (id.size() <= desktopSuffix.size() || !id.ends_with(desktopSuffix) || id.front() == '.') return false;
    // Blanks, control characters and slashes are refused; bytes above 0x7f pass, so UTF-8 names
    // work.
    return std::all_of(id.begin(), id.end(), [](unsigned char c) { return c > 0x20 && c != '/' && c != 0x7f; });
}

// The scheme of a URL, lower-cased, or nothing when the text has none.
std::optional<std::string> schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    // A leading colon is refused here because `scheme.front()` below needs at least one character.
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const auto scheme = url.substr(0, colon);
    const auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const bool valid = isLetter(static_cast<unsigned char>(scheme.front())) &&
                       std::all_of(scheme.begin(), scheme.end(), [&](unsigned char c) {
                           return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
                       });
    if (!valid) return std::nullopt;
    return asciiLowercased(scheme);
}

// The desktop entries a list file names as the default for `mimeType`, in order.
std::vector<std::string> defaultsIn(const std::string& text, std::string_view mimeType) {
    std::vector<std::string> ids;
    bool inDefaults = false;
    for (const auto rawLine : split(text, '\n')) {
        const auto line = trimmed(rawLine);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header closes the section, so the same key under another heading doesn't
            // count.
            inDefaults = line == "[Default Applications]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inDefaults || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != mimeType) continue;
        // For "a.desktop;b.desktop;" this adds two names; the empty part after the last semicolon
        // is dropped.
        for (const auto id : split(line.substr(equals + 1), ';')) {
            if (const auto name = trimmed(id); !name.empty()) ids.emplace_back(name);
        }
    }
    return ids;
}

}  // namespace

XDGBrowserWorkspace::XDGBrowserWorkspace() {
    const fs::path home = homeFolder();
    Locations found;
    // Room for the defaults; the folders go straight to their places, as
    // every launch makes this.
    found.configDirs.reserve(2);
    // One home folder and the two default system folders.
    found.dataDirs.reserve(3);
    // Each home variable names one folder, never a list.
    addAbsoluteFolders(found.configDirs, "XDG_CONFIG_HOME", PathText::joinedText(home.native(), ".config"), 1);
    // Appended after the home folder, so the user's own lists are consulted before the system's.
    addAbsoluteFolders(found.configDirs, "XDG_CONFIG_DIRS", "/etc/xdg");
    addAbsoluteFolders(found.dataDirs, "XDG_DATA_HOME", PathText::joinedText(home.native(), ".local/share"), 1);
    addAbsoluteFolders(found.dataDirs, "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP"); desktops != nullptr) {
        for (const auto name : split(desktops, ':')) {
            // The name becomes the start of a file name in `listFiles`, so one with a slash is
            // dropped; "Foo" leads to "foo-mimeapps.list".
            if (!name.empty() && name.find('/') == std::string_view::npos) found.desktops.push_back(asciiLowercased(name));
        }
    }
    locations_ = std::move(found);
}

XDGBrowserWorkspace::XDGBrowserWorkspace(Locations locations) : locations_(std::move(locations)) {}

// With config folder /c, data folder /d and desktop "foo" the order is /c/foo-mimeapps.list,
// /c/mimeapps.list, then the same two names in /d/applications. The files need not exist.
std::vector<fs::path> XDGBrowserWorkspace::listFiles() const {
    std::vector<fs::path> files;
    const auto addFolder = [&](const fs::path& folder) {
        for (const auto& desktop : locations_.desktops) files.push_back(folder / (desktop + "-mimeapps.list"));
        files.push_back(folder / "mimeapps.list");
    };
    for (const auto& folder : locations_.configDirs) addFolder(folder);
    for (const auto& folder : locations_.dataDirs) addFolder(folder / "applications");
    return files;
}

std::optional<FileURL> XDGBrowserWorkspace::desktopEntry(const std::string& desktopID) const {
    if (!isPlainDesktopID(desktopID)) return std::nullopt;
    for (const auto& folder : locations_.dataDirs) {
        const fs::path entry = folder / "applications" / desktopID;
        std::error_code error;
        // With the error code a folder that can't be examined doesn't throw; the next data folder
        // is tried.
        if (fs::is_regular_file(entry, error)) return FileURL::file(entry);
    }
    return std::nullopt;
}

std::optional<FileURL> XDGBrowserWorkspace::applicationToOpen(std::string_view url) {
    const auto scheme = schemeOf(url);
    if (!scheme) return std::nullopt;
    const std::string mimeType = "x-scheme-handler/" + *scheme;
    for (const auto& file : listFiles()) {
        std::string text;
        try {
            text = RegularFile::read(file, listSizeLimit);
        } catch (const std::exception&) {
            continue;  // missing, unreadable or not a regular file: the next list decides
        }
        for (const auto& id : defaultsIn(text, mimeType)) {
            // A name without an installed entry is passed over, first for the next name in this
            // list, then for the next list.
            if (auto entry = desktopEntry(id)) return entry;
        }
    }
    return std::nullopt;
}

std::optional<std::string> XDGBrowserWorkspace::bundleIdentifier(const FileURL& appURL) {
    const std::string name = appURL.path.filename().string();
    std::error_code error;
    if (!isPlainDesktopID(name) || !fs::is_regular_file(appURL.path, error)) return std::nullopt;
    return name.substr(0, name.size() - desktopSuffix.size());
}

void XDGBrowserWorkspace::setDefaultApplication(const FileURL&, const std::string&, Completion completion) {
    // The completion runs before this method returns, so
    // `WorkspaceBrowserBackend::waitForCompletion` has its answer before it starts to sleep.
    completion(std::string(refusal));
}

}  // namespace quillmere
