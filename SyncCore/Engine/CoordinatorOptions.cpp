#include "SyncCore/Engine/CoordinatorOptions.hpp"

#include "SyncCore/Watchers/FSEventsWatcher.hpp"

namespace quillmere {

CoordinatorOptions::WatcherFactory CoordinatorOptions::platformWatcherFactory(std::shared_ptr<Scheduler> scheduler) {
    return [scheduler = std::move(scheduler)](const FileURL& directory,
                                              const std::optional<std::set<std::string>>& filenames) {
        return std::make_shared<FSEventsWatcher>(directory, 0.5, filenames, scheduler);
    };
}

}  // namespace quillmere
