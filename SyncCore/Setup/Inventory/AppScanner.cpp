/*
 * Turns the contents of two Applications folders into one sorted list of apps, with one record per
 * bundle identifier. For each folder, scan() has bundlePaths() collect candidates by name, then
 * record() reads each one's Info.plist and either builds a record or drops it. Only after both
 * folders are read does scan() choose among copies and sort by name, since a copy in one folder
 * may compete with one in the other. A single list of warnings is passed through all these steps
 * and ends up in the result.
 */
#include "SyncCore/Setup/Inventory/AppScanner.hpp"

#include "Platform/ContainedDirectory.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <tuple>
#include <unordered_set>

namespace quillmere {

namespace {

// One of these folders below Contents is enough to set needsInstaller.
constexpr std::array<const char*, 3> installerMarkers{"Library/SystemExtensions", "Library/LaunchServices",
                                                      "Library/Extensions"};

bool endsWithApp(std::string_view name) { return name.ends_with(".app"); }

// The text order of this scanner: Unicode scalar order (UTF-8 byte order) of
// the canonically composed form, case-sensitive, no locale.
std::string orderKey(std::string_view text) { return UnicodeText::nfc(text); }

// Works out each key once instead of at every comparison. Names with equal keys, such as composed
// and decomposed spellings of one text, are then ordered by their own bytes, because pairs compare
// their second member next.
void sortInTextOrder(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) keyed.emplace_back(orderKey(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
}

// Drops empty pieces, so "/a//b/" gives "a" and "b". The views point into the caller's text and
// must not outlive it.
std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

using PreferenceKey = std::tuple<int, std::size_t, std::size_t>;

// The smaller key is the copy to keep. "Foo.app" gives {0, 1, 7} in the system folder and {1, 1,
// 7} in the user's, while "Utilities/Foo.app" in the system folder gives {0, 2, 7}; the root
// therefore outweighs depth, and depth outweighs name length.
PreferenceKey preferenceKey(const AppRecord& record) {
    const auto parts = pieces(record.relativePath);
    return {record.root == AppRoot::system ? 0 : 1, parts.size(), parts.empty() ? 0 : UnicodeText::graphemeCount(parts.back())};
}

const std::string* stringMember(const PropertyList::Dictionary& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.stringValue();
}

}  // namespace

const std::set<std::string>& AppScanner::bundledWithMacOS() {
    static const std::set<std::string> identifiers{"com.apple.Safari"};
    return identifiers;
}

AppScanner::AppScanner(std::filesystem::path systemRoot, std::filesystem::path userRoot)
    : systemRoot_(std::move(systemRoot)), userRoot_(std::move(userRoot)) {}

AppScanner AppScanner::live(const std::filesystem::path& home) { return AppScanner("/Applications", home / "Applications"); }

std::optional<std::string> AppScanner::nonEmpty(const PropertyList* value) {
    const std::string* text = value != nullptr ? value->stringValue() : nullptr;
    if (text == nullptr) return std::nullopt;
    // Trimming comes last: a format character outside a space would otherwise shield that space
    // from it.
    std::string cleaned = UnicodeText::trimWhitespace(UnicodeText::removingFormatCharacters(UnicodeText::repairUTF8(*text)));
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

// "Vendor/Foo.app" gives "Vendor", but "Utilities/Foo.app" gives the whole path, because Utilities
// is a shared folder and doesn't belong to one app.
std::string AppScanner::container(std::string_view relativePath) {
    const auto parts = pieces(relativePath);
    if (parts.size() >= 2 && parts.front() != "Utilities") return std::string(parts.front());
    return std::string(relativePath);
}

// Follows the same order as the sort in scan(), which works on precomputed keys; a change to one
// has to be made in the other.
bool AppScanner::duplicatePreference(const AppRecord& a, const AppRecord& b) {
    const PreferenceKey ka = preferenceKey(a);
    const PreferenceKey kb = preferenceKey(b);
    if (ka != kb) return ka < kb;
    return orderKey(a.relativePath) < orderKey(b.relativePath);
}

// A depth of 1 lists only bundles directly in the folder; 2 also looks one level into its
// sub-folders. Failing to list the folder itself leaves a warning, while a sub-folder that can't
// be opened or listed is passed over silently.
std::vector<std::string> AppScanner::bundlePaths(const std::filesystem::path& root, const ContainedDirectory* directory,
                                                 int depth, std::vector<std::string>& warnings) const {
    std::vector<std::string> paths;
    if (directory == nullptr) return paths;
    std::error_code error;
    std::optional<std::vector<std::string>> names = directory->entryNames(error);
    if (!names) {
        warnings.push_back("couldn't list " + root.string() + ": " + error.message());
        return paths;
    }
    // A name that isn't UTF-8 can't be written into an inventory (and can't
    // exist on the Mac's own file systems); such entries are passed over.
    std::erase_if(*names, [](const std::string& n) { return UnicodeText::repairUTF8(n) != n; });
    sortInTextOrder(*names);
    for (const std::string& name : *names) {
        if (name.starts_with('.')) continue;
        // Taken by name alone and never searched for further apps inside; record() later drops it
        // if there is no usable Info.plist.
        if (endsWithApp(name)) {
            paths.push_back(name);
            continue;
        }
        if (depth < 2) continue;
        // A link back to the Applications folder itself would list it again.
        const std::optional<ContainedDirectory> sub = directory->folder(name);
        if (!sub || sub->isSameFolder(*directory)) continue;
        std::optional<std::vector<std::string>> children = sub->entryNames(error);
        if (!children) continue;
        std::erase_if(*children, [](const std::string& n) {
            return n.starts_with('.') || !endsWithApp(n) || UnicodeText::repairUTF8(n) != n;
        });
        sortInTextOrder(*children);
        for (const std::string& child : *children) paths.push_back(name + "/" + child);
    }
    return paths;
}

std::optional<AppRecord> AppScanner::record(AppRoot root, const std::filesystem::path& rootPath,
                                            const ContainedDirectory& rootDirectory, const std::string& relativePath,
                                            const std::map<std::string, std::string>& caskApps,
                                            std::vector<std::string>& warnings) const {
    // Every path is resolved below the Applications folder, so no link in the
    // bundle leads the scan out of it.
    const std::string contents = relativePath + "/Contents/";
    const ContainedDirectory::ReadResult info = rootDirectory.readRegularFile(contents + "Info.plist", maxInfoPlistBytes);
    if (info.status == ContainedDirectory::ReadStatus::tooLarge) {
        warnings.push_back("skipped " + (rootPath / relativePath).string() +
                           ": its Info.plist is larger than 8 MiB");
        return std::nullopt;
    }
    // Unlike an oversized file, one that is missing, unreadable or not a dictionary drops the
    // candidate without a warning.
    if (info.status != ContainedDirectory::ReadStatus::ok) return std::nullopt;
    const std::optional<PropertyList> plist = PropertyList::parse(info.bytes);
    const PropertyList::Dictionary* dictionary = plist ? plist->dictionaryValue() : nullptr;
    if (dictionary == nullptr) return std::nullopt;

    const std::string* bundleID = stringMember(*dictionary, "CFBundleIdentifier");
    if (bundleID == nullptr || bundleID->empty() || bundledWithMacOS().contains(*bundleID)) return std::nullopt;

    const auto slash = relativePath.rfind('/');
    const std::string fileName = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    // The 4 is the length of ".app", which bundlePaths() guarantees at the end of every path:
    // "Foo.app" becomes "Foo".
    const std::string baseName = fileName.substr(0, fileName.size() - 4);

    const auto member = [&](const char* key) -> const PropertyList* {
        const auto found = dictionary->find(key);
        return found == dictionary->end() ? nullptr : &found->second;
    };
    // Each candidate is cleaned before it is judged, so a display name made only of white space
    // gives way to the bundle name, and that to the file name.
    std::optional<std::string> name = nonEmpty(member("CFBundleDisplayName"));
    if (!name) name = nonEmpty(member("CFBundleName"));
    if (!name) {
        const PropertyList base = PropertyList::string(baseName);
        name = nonEmpty(&base);
    }

    AppSource source = AppSource::direct();
    // A store receipt outranks a cask entry. Casks are looked up by file name alone, so
    // "Vendor/Foo.app" matches the entry "Foo.app".
    if (rootDirectory.hasEntry(contents + "_MASReceipt/receipt")) {
        source = AppSource::appStore();
    } else if (const auto cask = caskApps.find(fileName); cask != caskApps.end()) {
        source = AppSource::homebrewCask(cask->second);
    }

    bool needsInstaller = false;
    // Most bundles have no Contents/Library at all: one look settles them.
    if (rootDirectory.hasFolder(contents + "Library")) {
        for (const char* marker : installerMarkers) {
            if (rootDirectory.hasFolder(contents + marker)) {
                needsInstaller = true;
                break;
            }
        }
    }

    // The raw base name is the last resort for a file such as " .app", whose name is cleaned away
    // to nothing.
    return AppRecord(UnicodeText::repairUTF8(*bundleID), name.value_or(baseName),
                     nonEmpty(member("CFBundleShortVersionString")).value_or(""), root, relativePath,
                     container(relativePath), std::move(source), needsInstaller);
}

AppScanner::Result AppScanner::scan(const std::map<std::string, std::string>& caskApps) const {
    Result result;
    std::vector<std::string> warnings;
    std::vector<AppRecord> records;

    const std::array<std::tuple<AppRoot, const std::filesystem::path*, int>, 2> roots{
        {{AppRoot::system, &systemRoot_, 2}, {AppRoot::user, &userRoot_, 1}}};
    for (const auto& [root, path, depth] : roots) {
        std::error_code error;
        // A folder that doesn't exist is normal and gives no warning; one that exists but can't be
        // opened does.
        if (!std::filesystem::is_directory(*path, error)) continue;
        std::optional<ContainedDirectory> directory = ContainedDirectory::open(*path, error);
        if (!directory) {
            warnings.push_back("couldn't list " + path->string() + ": " + error.message());
            continue;
        }
        for (const std::string& relative : bundlePaths(*path, &*directory, depth, warnings)) {
            if (auto made = record(root, *path, *directory, relative, caskApps, warnings)) {
                records.push_back(std::move(*made));
            }
        }
    }

    // Which copy of a bundle identifier stays: system folder first, then the
    // shallower path, then the shorter file name, then the path in text order.
    std::vector<std::pair<PreferenceKey, std::string>> keys;
    keys.reserve(records.size());
    for (const auto& r : records) keys.emplace_back(preferenceKey(r), orderKey(r.relativePath));
    // Sorts indices and leaves the records in place, because keys[i] must go on describing
    // records[i].
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    std::map<std::string, std::size_t> retainedAt;  // bundle identifier → index in records
    std::vector<std::size_t> retained;
    for (const std::size_t index : order) {
        const AppRecord& r = records[index];
        // Copies arrive best first, so the first with an identifier stays and each later one only
        // adds a warning. Three copies give two warnings, both naming the same kept path.
        const auto [found, inserted] = retainedAt.emplace(r.bundleID, index);
        if (inserted) {
            retained.push_back(index);
            continue;
        }
        const std::string& kept = records[found->second].relativePath;
        warnings.push_back(r.bundleID + " is installed twice (" + kept + " and " + r.relativePath + "); using " + kept);
    }

    std::vector<std::pair<std::string, std::size_t>> byName;
    byName.reserve(retained.size());
    // Lowercasing makes the order by name ignore case; equal names fall back to the bundle
    // identifier.
    for (const std::size_t index : retained) byName.emplace_back(orderKey(UnicodeText::lowercased(records[index].name)), index);
    std::stable_sort(byName.begin(), byName.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return orderKey(records[a.second].bundleID) < orderKey(records[b.second].bundleID);
    });
    result.apps.reserve(byName.size());
    // Moving empties the records, so this has to follow the warnings and the sort, which still
    // read them.
    for (const auto& [key, index] : byName) result.apps.push_back(std::move(records[index]));
    result.warnings = std::move(warnings);
    return result;
}

}  // namespace quillmere
