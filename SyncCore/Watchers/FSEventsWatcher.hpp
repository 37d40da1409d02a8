#pragma once

#include "Platform/FileURL.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Watchers/DirectoryWatcher.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere {

// Watches a folder through the system's file-event stream and reports, after
// each batch of events, the watched files whose contents changed, appeared or
// disappeared. A folder that does not exist yet is picked up when it appears.
class FSEventsWatcher final : public DirectoryWatcher {
public:
    // Starts nothing. `latency` (seconds) is how long events are gathered into
    // one batch; `only` limits the watch to those file names. Throws
    // std::invalid_argument for a latency that is negative or not finite.
    FSEventsWatcher(FileURL directory, double latency, std::optional<std::set<std::string>> only,
                    std::shared_ptr<Scheduler> scheduler = nullptr);

    const FileURL& directory() const { return directory_; }
    double latency() const { return latency_; }
    const std::optional<std::set<std::string>>& only() const { return only_; }

    Channel<DirectoryChange> events() override;

private:
    FileURL directory_;
    double latency_;
    std::optional<std::set<std::string>> only_;
    std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace quillmere
