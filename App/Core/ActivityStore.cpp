/*
 * Saves the activity log as a JSON array and restores it at launch. Loading treats two failures
 * differently: a file that can't be read just gives an empty log, while one that is read but
 * doesn't decode is first moved aside. Neither saving nor loading lets a failure reach the caller
 * through an exception it catches.
 */
#include "App/Core/ActivityStore.hpp"

#include "App/Core/ISOCoders.hpp"
#include "App/Core/SetAside.hpp"
#include "Platform/Logger.hpp"
#include "SyncCore/Model/PersistenceIO.hpp"

#include <algorithm>

namespace quillmere::ActivityStore {

std::string encode(const std::vector<ActivityEntry>& entries) {
    JSONValue::Array array;
    // Keeps the front of the list: of 620 entries, the first 500 are written.
    const auto count = std::min(entries.size(), maximumEntries);
    array.reserve(count);
    for (std::size_t i = 0; i < count; ++i) array.push_back(entries[i].toJSON());
    return ISOCoders::encode(JSONValue(std::move(array)));
}

std::optional<std::vector<ActivityEntry>> decode(std::string_view bytes) {
    JSONValue value;
    try {
        value = ISOCoders::decode(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto* array = value.arrayValue();
    if (!array) return std::nullopt;
    std::vector<ActivityEntry> entries;
    entries.reserve(array->size());
    for (const auto& element : *array) {
        auto entry = ActivityEntry::fromJSON(element);
        // One bad element rejects the whole list, so load treats the file as damaged instead of
        // dropping that line unnoticed.
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void save(const std::vector<ActivityEntry>& entries, const std::optional<std::filesystem::path>& file) noexcept {
    if (!file) return;
    try {
        PersistenceIO::writeAtomically(encode(entries), *file);
    } catch (...) {
        // The log goes on in memory; the next line tries the whole list again.
    }
}

std::vector<ActivityEntry> load(const std::optional<std::filesystem::path>& file, Date now, const Logger* logger) {
    if (!file) return {};
    std::string bytes;
    try {
        bytes = PersistenceIO::readRegularFile(*file);
    } catch (...) {
        return {};  // missing or unreadable: the next line replaces it
    }
    // Tests whether decoding worked, not whether there are lines: a file holding [] gives an empty
    // list and stays in place. The move avoids copying the list out of the optional.
    if (auto entries = decode(bytes)) return std::move(*entries);
    // Done before the logger is looked at, so the file is moved even when nobody is told.
    const auto moved = SetAside::moveDamagedFile(*file, now);
    if (logger) {
        // Building the message can throw as well as logging it; either way the empty log is still
        // returned.
        try {
            logger->log(LogLevel::error, moved ? "Damaged activity log moved aside to " + moved->string() + "; starting empty"
                                : "Damaged activity log " + file->string() +
                                      " couldn't be moved aside; starting empty",
                        {}, "Quillmere");
        } catch (...) {
        }
    }
    return {};
}

}  // namespace quillmere::ActivityStore
