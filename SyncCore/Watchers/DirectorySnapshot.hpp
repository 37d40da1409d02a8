#pragma once

#include "SyncCore/Watchers/DirectoryChange.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {

// The content fingerprints of a folder's watched files: bare file name ->
// lower-case SHA-256 hex of the whole file.
struct DirectorySnapshot {
    std::map<std::string, std::string> hashes;

    // Looks at the names in `only`, or at every entry of the folder (hidden ones
    // too, no recursion). Only regular files (after following links) that can be
    // read are fingerprinted; anything else, and a folder that can't be listed,
    // simply contributes nothing. Never fails.
    static DirectorySnapshot capture(const std::filesystem::path& directory,
                                     const std::optional<std::set<std::string>>& only = std::nullopt);

    // Names that are new here or hold other contents than in `previous`.
    std::vector<std::string> changedFilenames(const DirectorySnapshot& previous) const;
    // Names that `previous` had and this snapshot lacks.
    std::vector<std::string> removedFilenames(const DirectorySnapshot& previous) const;
    // What a watcher reports from `previous` to this snapshot: the changed
    // names, then the removed ones.
    std::vector<DirectoryChange> changesSince(const DirectorySnapshot& previous) const;

    friend bool operator==(const DirectorySnapshot&, const DirectorySnapshot&) = default;
};

}  // namespace quillmere
