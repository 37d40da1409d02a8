#pragma once

#include <filesystem>
#include <string>

// Reading the stores' own files in the support folder.
namespace quillmere::StoreFile {

// Whether anything is at `file` (following a symbolic link). An answer the
// system can't give counts as yes, so that reading reports the real failure.
bool exists(const std::filesystem::path& file);

// The whole content of a regular file. Anything else (a folder, a FIFO, a
// device) and every read failure is PersistenceError::io with the path; a FIFO
// is refused without blocking.
std::string read(const std::filesystem::path& file);

}  // namespace quillmere::StoreFile
