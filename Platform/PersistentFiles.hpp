#pragma once

#include "Platform/PersistenceError.hpp"
#include "Platform/RegularFile.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Files the app keeps (its state, configuration, records): every failure is a
// PersistenceError::io naming the path, which the layers above pass on or
// catch as it is.
namespace quillmere::PersistentFiles {

// Creates the folder and any missing parents; an existing folder is no failure.
void createDirectory(const std::filesystem::path& folder);

// Replaces the file's content in one step: a temporary file in the same folder,
// created with `mode` (the platform default, 0666 less the umask, when none is
// given) before any byte is written, then fsync, rename over the target, fsync
// of the folder. Failures are PersistenceError::io.
void writeAtomically(std::string_view bytes, const std::filesystem::path& file,
                     std::optional<mode_t> mode = std::nullopt);

// The whole content of a regular file, opened without blocking so that a FIFO
// in its place is refused at once. A folder fails as reading one does ("Is a
// directory"), anything else that is not a regular file with "not a regular
// file"; failures are PersistenceError::io with the path.
std::string readRegularFile(const std::filesystem::path& file);

// The PersistenceError::io that readRegularFile throws for a read of `file`
// that failed, for readers of their own; the system's error goes with it.
PersistenceError readError(const std::filesystem::path& file, const RegularFile::ReadError& failure);

// True for a folder, false when nothing is there; PersistenceError::io with
// "not a directory" when something else is.
bool directoryExists(const std::filesystem::path& location);

}  // namespace quillmere::PersistentFiles
