#include "SyncCore/Preferences/WorkspaceAppResolver.hpp"

#include "Platform/PreferencesFiles.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/RegularFile.hpp"

#include <algorithm>
#include <system_error>

namespace quillmere {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t infoLimit = 4 * 1024 * 1024;
// Apps sit at the top of an application folder or in a few levels of folders
// ("Utilities", a vendor's folder); nothing deeper is looked at.
constexpr int maximumDepth = 4;

bool sameIdentifier(std::string_view a, std::string_view b) {
    // Bundle identifiers are matched without regard to ASCII case, as the system does.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::optional<std::string> bundleIdentifier(const fs::path& bundle) {
    std::string bytes;
    try {
        bytes = RegularFile::read(bundle / "Contents" / "Info.plist", infoLimit, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError&) {
        return std::nullopt;
    }
    const auto info = PropertyList::parse(bytes);
    if (!info || !info->dictionaryValue()) return std::nullopt;
    const auto it = info->dictionaryValue()->find("CFBundleIdentifier");
    if (it == info->dictionaryValue()->end() || !it->second.stringValue()) return std::nullopt;
    return *it->second.stringValue();
}

std::optional<fs::path> search(const fs::path& folder, const std::string& bundleID, int depth) {
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        children.push_back(it->path());
    }
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        if (child.extension() == ".app") {
            // A linked bundle counts (installers have linked apps into place).
            if (!fs::is_directory(child, ec)) continue;
            if (auto id = bundleIdentifier(child); id && sameIdentifier(*id, bundleID)) return child;
        } else if (depth + 1 < maximumDepth && fs::is_directory(fs::symlink_status(child, ec))) {
            // Linked folders are not followed: they could lead in a circle.
            if (auto found = search(child, bundleID, depth + 1)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

WorkspaceAppResolver::WorkspaceAppResolver()
    : roots_{fs::path("/Applications"), PreferencesFiles::currentUserHome() / "Applications"} {}

WorkspaceAppResolver::WorkspaceAppResolver(std::vector<fs::path> roots) : roots_(std::move(roots)) {}

std::optional<FileURL> WorkspaceAppResolver::url(const std::string& bundleID) const {
    if (bundleID.empty()) return std::nullopt;
    for (const auto& root : roots_) {
        if (auto found = search(root, bundleID, 0)) return FileURL::directory(*found);
    }
    return std::nullopt;
}

}  // namespace quillmere
