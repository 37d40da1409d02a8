#pragma once

#include "Platform/Clock.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Every snapshot the engine is about to overwrite, kept on this Mac only as
// <directory>/<item>/<yyyyMMdd'T'HHmmss'Z'>-<UUID>.json (time in UTC, whatever
// the local time zone) holding the snapshot's canonical text. Nothing reads the
// entries back; prune removes them by the age in their names.
class ConflictArchive {
public:
    // Touches no file. The first archive or prune removes the temporary files
    // of writes that were cut short (a minute old or more) from the item folders.
    explicit ConflictArchive(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    // Writes `snapshot` under the conflict's identifier and the time `now`, and
    // returns the file written. An existing entry is never replaced: another
    // entry of the same second and identifier (both sides of a conflict reversed
    // at once) gets "-2", "-3", ... after the identifier. Throws
    // SnapshotError::invalidItemName (nothing written) or PersistenceError::io.
    std::filesystem::path archive(const Snapshot& snapshot, const UUID& conflictID, Date now) const;

    // Removes every file in an item folder whose name starts with a time and
    // "-" and whose time lies strictly more than `olderThan` before `now`;
    // returns how many it removed. Other files, folders inside item folders
    // and files beside the item folders are left alone. A missing archive
    // folder gives 0; PersistenceError::io when a folder can't be listed or a
    // file can't be removed (files removed before that stay removed).
    std::size_t prune(std::chrono::duration<double> olderThan, Date now) const;

    // The name form of a time, "20260301T081530Z" (UTC, fraction dropped), and
    // its reading; anything but exactly that form reads as nothing.
    static std::string timeText(Date date);
    static std::optional<Date> parseTimeText(std::string_view text);

private:
    void removeLeftoversOnce() const;

    std::filesystem::path directory_;
    std::shared_ptr<std::once_flag> leftoversRemoved_ = std::make_shared<std::once_flag>();
};

}  // namespace quillmere
