#include "SyncCore/Watchers/WatchTarget.hpp"

#include <algorithm>
#include <map>

namespace quillmere {

namespace {

// The path with "." and ".." resolved textually (links are not consulted) and
// without a trailing separator, so that every spelling of a folder is one key.
std::string standardised(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text.empty() ? std::string(".") : text;
}

bool namesFolder(const FileURL& url) {
    const std::string& text = url.path.native();
    return url.isDirectory || (!text.empty() && text.back() == '/');
}

}  // namespace

std::vector<WatchTarget> WatchTarget::group(const std::vector<FileURL>& paths) {
    std::map<std::string, std::optional<std::set<std::string>>> folders;
    for (const FileURL& url : paths) {
        if (namesFolder(url)) {
            folders[standardised(url.path)] = std::nullopt;
            continue;
        }
        const std::string key = standardised(url.path.parent_path());
        auto [entry, inserted] = folders.try_emplace(key, std::set<std::string>{});
        if (!inserted && !entry->second) continue;  // the whole folder is watched already
        entry->second->insert(url.path.filename().string());
    }
    std::vector<WatchTarget> targets;
    targets.reserve(folders.size());
    // The map is ordered by folder path in plain string order already.
    for (auto& [folder, names] : folders) {
        targets.push_back(WatchTarget{FileURL::directory(folder), std::move(names)});
    }
    return targets;
}

}  // namespace quillmere
