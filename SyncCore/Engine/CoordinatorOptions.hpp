#pragma once

#include "Platform/FileURL.hpp"
#include "SyncCore/Watchers/DirectoryWatcher.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere {

// How a sync coordinator reacts to local changes.
struct CoordinatorOptions {
    // Builds the watcher of one folder, limited to some file names or (with
    // none) watching the whole folder.
    using WatcherFactory = std::function<std::shared_ptr<DirectoryWatcher>(
        const FileURL& directory, const std::optional<std::set<std::string>>& filenames)>;

    // Seconds of quiet after an item's latest local change before its local
    // run; a negative value counts as 0.
    double debounce = 5.0;
    // Seconds after the first still-pending change of an item from which
    // further changes no longer postpone its run (they are ignored).
    double maxDebounceWait = 30.0;
    // Replaces the poll interval of every module that has one.
    std::optional<double> pollIntervalOverride;
    // One watcher per watch target; empty means no file watching at all.
    WatcherFactory watcherFactory;

    // The file-event watcher the application uses, with a latency of 0.5 s.
    static const WatcherFactory& platformWatcherFactory();
};

}  // namespace quillmere
