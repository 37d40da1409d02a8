/*
 * Moves the activity log between a vector of entries and the bytes of its file. Saving cuts the
 * list to the limit, while loading returns as many lines as the file holds; reading and handling
 * of damage are left to RecordList.
 */
#include "App/Core/Activity/ActivityStore.hpp"

#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/RecordList.hpp"
#include "Platform/PersistentFiles.hpp"

#include <algorithm>

namespace quillmere::ActivityStore {

std::string encode(const std::vector<ActivityEntry>& entries) {
    JSONValue::Array array;
    const auto count = std::min(entries.size(), maximumEntries);
    array.reserve(count);
    for (std::size_t i = 0; i < count; ++i) array.push_back(entries[i].toJSON());
    return ISOCoders::encode(JSONValue(std::move(array)));
}

std::optional<std::vector<ActivityEntry>> decode(std::string_view bytes, RecordList::Path path) {
    return ActivityEntry::decodeList(bytes, path);
}

void save(const std::vector<ActivityEntry>& entries, const std::optional<std::filesystem::path>& file) noexcept {
    if (!file) return;
    // Encoding is inside the try as well, since an exception leaving this noexcept function would
    // end the program.
    try {
        PersistentFiles::writeAtomically(encode(entries), *file);
    } catch (...) {
        // The log goes on in memory; the next line tries the whole list again.
    }
}

std::vector<ActivityEntry> load(const std::optional<std::filesystem::path>& file, Date now, const Logger* logger) {
    if (!file) return {};
    // The lambda leaves out decode's second argument, so the default direct path is used.
    return RecordList::load(*file, now, logger, "activity log", [](std::string_view bytes) { return decode(bytes); });
}

}  // namespace quillmere::ActivityStore
