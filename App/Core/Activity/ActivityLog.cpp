/*
 * Ties the in-memory list, which the caller owns, to its file: append changes the list first and
 * then saves all of it, so a failed save still leaves the new line in memory.
 */
#include "App/Core/Activity/ActivityLog.hpp"

#include "App/Core/Activity/ActivityStore.hpp"

namespace quillmere {

ActivityLog::ActivityLog(std::optional<std::filesystem::path> supportDirectory) {
    if (supportDirectory) file_ = *supportDirectory / ActivityStore::fileName;
}

std::vector<ActivityEntry> ActivityLog::load(Date now, const Logger* logger) const {
    return ActivityStore::load(file_, now, logger);
}

ActivityEntry ActivityLog::append(std::vector<ActivityEntry>& entries, ActivityEntry::Kind kind, std::string text,
                                  Date now) const {
    auto entry = ActivityEntry::make(kind, std::move(text), now);
    entries.insert(entries.begin(), entry);
    // Cuts from the back, where the oldest lines are: a full list of 500 grows to 501 and loses
    // its last.
    if (entries.size() > ActivityStore::maximumEntries) entries.resize(ActivityStore::maximumEntries);
    ActivityStore::save(entries, file_);
    return entry;
}

}  // namespace quillmere
