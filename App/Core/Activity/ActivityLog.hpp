#pragma once

#include "App/Core/Activity/ActivityEntry.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

class Logger;

// The activity log's rules, for the model that holds the list: a new line goes
// in front, the log keeps the newest 500, and the whole list is on disk in
// activity.json in the support folder when a line has been added.
class ActivityLog {
public:
    // Without a support folder the log lives in memory only.
    explicit ActivityLog(std::optional<std::filesystem::path> supportDirectory);

    const std::optional<std::filesystem::path>& fileURL() const { return file_; }

    // The lines kept by the last launch (see ActivityStore::load).
    std::vector<ActivityEntry> load(Date now, const Logger* logger = nullptr) const;

    // Puts a new line at the front of `entries`, trims the list to the newest
    // 500, saves it, and returns the new line. Saving failures are silent.
    ActivityEntry append(std::vector<ActivityEntry>& entries, ActivityEntry::Kind kind, std::string text,
                         Date now) const;

private:
    std::optional<std::filesystem::path> file_;
};

}  // namespace quillmere
