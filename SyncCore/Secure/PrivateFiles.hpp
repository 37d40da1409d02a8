#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Files that hold pairing secrets: readable by their owner only from the first
// byte, in folders only their owner can enter. Failures are PersistenceError.
namespace quillmere::PrivateFiles {

// True when anything is at the path (a dangling link included), false only when
// nothing is; a path that can't be inspected counts as present, so that reading
// it reports the problem instead of taking it for a missing file.
bool exists(const std::filesystem::path& file);

// Creates the folder (and missing parents, with default permissions) with mode
// 0700. An existing folder is set to 0700 when `tightenExisting` is true and
// left as it is otherwise.
void ensurePrivateFolder(const std::filesystem::path& folder, bool tightenExisting);

// Replaces the file atomically; the temporary file is created 0600 before any
// byte is written, and the file is set to 0600 again afterwards.
void writePrivately(std::string_view bytes, const std::filesystem::path& file);

}  // namespace quillmere::PrivateFiles
