/*
 * Supplies the application's file-event watcher factory, built once on the first call, so the
 * returned reference stays valid between calls.
 */
#include "SyncCore/Engine/CoordinatorOptions.hpp"

#include "SyncCore/Watchers/FSEventsWatcher.hpp"

namespace quillmere {

const CoordinatorOptions::WatcherFactory& CoordinatorOptions::platformWatcherFactory() {
    static const WatcherFactory factory = [](const FileURL& directory,
                                             const std::optional<std::set<std::string>>& filenames) {
        return std::make_shared<FSEventsWatcher>(directory, 0.5, filenames);
    };
    return factory;
}

}  // namespace quillmere
