#pragma once

#include <filesystem>

// Looking for the stores' own files in the support folder.
namespace quillmere::StoreFile {

// Whether anything is at `file` (following a symbolic link). An answer the
// system can't give counts as yes, so that reading reports the real failure.
bool exists(const std::filesystem::path& file);

}  // namespace quillmere::StoreFile
