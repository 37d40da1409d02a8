#pragma once

#include "Platform/FileURL.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {

// One folder to watch: some of its files by name, or (with no names) all of them.
struct WatchTarget {
    FileURL directory;
    std::optional<std::set<std::string>> filenames;

    // The fewest targets that cover `paths`, one per folder, sorted by folder
    // path. A path marked as a folder (or written with a trailing "/") stands
    // for the whole folder and outweighs any file of it; any other path names a
    // file, whatever is on disk. "." and ".." are resolved in the text alone.
    static std::vector<WatchTarget> group(const std::vector<FileURL>& paths);

    friend bool operator==(const WatchTarget&, const WatchTarget&) = default;
};

}  // namespace quillmere
