#pragma once

#include "Platform/FileURL.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Watchers/DirectoryWatcher.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere {

// Looks at a folder again every `interval` seconds and reports the watched
// files whose contents changed, appeared or disappeared since the last look.
// Needs no notifications from the system, and no thread of its own: the looks
// run on the scheduler's timer thread.
class PollingWatcher final : public DirectoryWatcher {
public:
    // Starts nothing. Throws std::invalid_argument for an interval that is
    // negative or not finite.
    PollingWatcher(FileURL directory, double interval, std::optional<std::set<std::string>> only,
                   std::shared_ptr<Scheduler> scheduler = nullptr);

    const FileURL& directory() const { return directory_; }
    double interval() const { return interval_; }
    const std::optional<std::set<std::string>>& only() const { return only_; }

    // The first look comes one interval after this returns, each next one an
    // interval after the previous look ended; dropping the stream stops them.
    // When the scheduler's timer thread can't be started, the stream ends.
    Channel<DirectoryChange> events() override;

private:
    FileURL directory_;
    double interval_;
    std::optional<std::set<std::string>> only_;
    std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace quillmere
