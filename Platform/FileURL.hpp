#pragma once

#include <compare>
#include <filesystem>
#include <string>

namespace quillmere {

// A location on the local file system, with the flag that says whether it names
// a folder (a "directory URL"), which matters to watchers and path grouping.
struct FileURL {
    std::filesystem::path path;
    bool isDirectory = false;

    static FileURL file(std::filesystem::path p) { return FileURL{std::move(p), false}; }
    static FileURL directory(std::filesystem::path p) { return FileURL{std::move(p), true}; }

    friend bool operator==(const FileURL&, const FileURL&) = default;
    friend auto operator<=>(const FileURL&, const FileURL&) = default;
};

}  // namespace quillmere
