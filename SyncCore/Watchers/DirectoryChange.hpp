#pragma once

#include <string>

namespace quillmere {

// What a directory watcher reports about one watched file (its bare name).
struct DirectoryChange {
    enum class Kind {
        changed,  // new, or its contents differ from the previous look
        removed,  // no longer readable as a regular file
    };

    Kind kind = Kind::changed;
    std::string filename;

    static DirectoryChange changed(std::string filename) { return {Kind::changed, std::move(filename)}; }
    static DirectoryChange removed(std::string filename) { return {Kind::removed, std::move(filename)}; }

    friend bool operator==(const DirectoryChange&, const DirectoryChange&) = default;
};

}  // namespace quillmere
