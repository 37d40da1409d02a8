#pragma once

#include "App/Core/Activity/ActivityEntry.hpp"
#include "App/Core/Records/RecordList.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class Logger;

// activity.json: a compact JSON array of lines, newest first, at most 500.
namespace ActivityStore {

inline constexpr std::size_t maximumEntries = 500;
inline constexpr std::string_view fileName = "activity.json";

// The file's bytes for the first 500 entries of `entries`.
std::string encode(const std::vector<ActivityEntry>& entries);
// Every entry of the file in file order (any number), or nothing when the file
// is not a JSON array of valid entries.
std::optional<std::vector<ActivityEntry>> decode(std::string_view bytes,
                                                 RecordList::Path path = RecordList::Path::direct);

// Writes the first 500 entries atomically to `file`. Never fails: without a
// file, or when writing fails, nothing happens and nothing is reported.
void save(const std::vector<ActivityEntry>& entries, const std::optional<std::filesystem::path>& file) noexcept;

// The log as the last launch left it. A missing or unreadable file gives an
// empty log. A file that was read but is damaged also gives an empty log, and
// is moved aside (see SetAside) so the next line does not erase it; the move is
// logged as an error when a logger is given. Never throws.
std::vector<ActivityEntry> load(const std::optional<std::filesystem::path>& file, Date now,
                                const Logger* logger = nullptr);

}  // namespace ActivityStore

}  // namespace quillmere
