#pragma once

#include "SyncCore/Engine/StateStore.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace quillmere {

// One file per item, <directory>/<item>.json, holding the canonical text of the
// item's state. Takes no lock: the engine runs one operation at a time, and
// every save replaces its file atomically.
class FileStateStore final : public StateStore {
public:
    // Touches no file; the folder is created by the first save. The first
    // load, save or listing removes the temporary files of writes that were
    // cut short (a minute old or more).
    explicit FileStateStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    // Throws SnapshotError::invalidItemName before touching any file,
    // PersistenceError::io when the file can't be read, and
    // PersistenceError::corruptFile when it doesn't hold this item's state. A
    // bad file is left where it is for someone to look at.
    std::optional<ItemState> load(std::string_view item) const override;
    // Throws SnapshotError::invalidItemName or PersistenceError::io.
    void save(const ItemState& state) override;
    // Every "*.json" entry of the folder, names not checked; empty when the
    // folder doesn't exist. PersistenceError::io when it can't be listed.
    std::vector<std::string> allItems() const override;

private:
    std::filesystem::path fileFor(std::string_view item) const;
    void removeLeftoversOnce() const;

    std::filesystem::path directory_;
    std::shared_ptr<std::once_flag> leftoversRemoved_ = std::make_shared<std::once_flag>();
};

}  // namespace quillmere
