/*
 * Turns a folder into a map from file name to content hash and compares two such maps to tell what
 * happened between two looks. A watcher captures a baseline, captures again later and asks the
 * newer snapshot for its changes since the older one, so the direction of the comparison matters.
 * No state is kept here between calls; the caller holds the earlier snapshot and replaces it after
 * each comparison.
 */
#include "SyncCore/Watchers/DirectorySnapshot.hpp"

#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/SHA256.hpp"

namespace quillmere {

namespace {

std::optional<std::vector<std::string>> listing(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // A failed increment also ends the loop, because it leaves the iterator at the end. Without
    // this check a listing cut short would pass for a complete one.
    if (ec) return std::nullopt;
    return names;
}

}  // namespace

DirectorySnapshot DirectorySnapshot::capture(const std::filesystem::path& directory,
                                             const std::optional<std::set<std::string>>& only) {
    std::vector<std::string> names;
    if (only) {
        names.assign(only->begin(), only->end());
    } else if (auto listed = listing(directory)) {
        names = std::move(*listed);
    } else {
        return {};
    }
    DirectorySnapshot snapshot;
    for (const std::string& name : names) {
        try {
            snapshot.hashes.emplace(name, SHA256::hex(RegularFile::read(directory / name)));
        } catch (const RegularFile::ReadError&) {
            // Missing, unreadable, a folder, a FIFO or a device: absent.
        }
    }
    return snapshot;
}

std::vector<std::string> DirectorySnapshot::changedFilenames(const DirectorySnapshot& previous) const {
    std::vector<std::string> names;
    for (const auto& [name, hash] : hashes) {
        const auto before = previous.hashes.find(name);
        // A name counts as changed when it is new or its hash differs; a file rewritten with the
        // same bytes is not reported.
        if (before == previous.hashes.end() || before->second != hash) names.push_back(name);
    }
    return names;
}

std::vector<std::string> DirectorySnapshot::removedFilenames(const DirectorySnapshot& previous) const {
    std::vector<std::string> names;
    for (const auto& entry : previous.hashes) {
        if (!hashes.contains(entry.first)) names.push_back(entry.first);
    }
    return names;
}

std::vector<DirectoryChange> DirectorySnapshot::changesSince(const DirectorySnapshot& previous) const {
    std::vector<DirectoryChange> changes;
    // A rename from a to b comes out as b changed, then a removed.
    for (auto& name : changedFilenames(previous)) changes.push_back(DirectoryChange::changed(std::move(name)));
    for (auto& name : removedFilenames(previous)) changes.push_back(DirectoryChange::removed(std::move(name)));
    return changes;
}

}  // namespace quillmere
