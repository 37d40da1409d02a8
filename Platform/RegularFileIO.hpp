#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

// RegularFile for the platform stand-ins, which sit below the library's own
// persistence helpers: failures are std::system_error.
namespace quillmere::RegularFileIO {

// Reads a whole regular file (a symbolic link to one is followed). Throws
// std::system_error for a missing or unreadable file (ENOENT tells "missing"),
// for anything that is not a regular file (EINVAL), and for a file larger than
// `limit` bytes (EFBIG).
std::string read(const std::filesystem::path& file, std::size_t limit);

// Replaces the file's content in one step: a temporary file created with `mode`
// in the same folder, written, fsync'ed and renamed over the target, then the
// folder fsync'ed. A reader or a watcher sees the old or the new content, never
// a mixture. Throws std::system_error; the target is untouched on failure.
void writeAtomically(std::string_view bytes, const std::filesystem::path& file, mode_t mode);

}  // namespace quillmere::RegularFileIO
