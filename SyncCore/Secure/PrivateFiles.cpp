/*
 * Creates folders and writes files that only their owner can use, and tells a missing file from
 * one that can't be reached. Failures of the system calls made here are raised through `fail` with
 * the path and the system's error.
 */
#include "SyncCore/Secure/PrivateFiles.hpp"

#include "Platform/FileSystem.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"

#include <system_error>

namespace quillmere::PrivateFiles {

namespace {

constexpr mode_t fileMode = 0600;

[[noreturn]] void fail(const std::filesystem::path& path, const std::error_code& error) {
    throw PersistenceError::io(path.string(), error.message(), error);
}

}  // namespace

bool exists(const std::filesystem::path& file) {
    std::error_code error;
    if (FileSystem::status(file, FileSystem::Links::doNotFollow, error)) return true;
    // Only "no such file" counts as absent. A refused lookup, say for lack of permission, returns
    // true, so callers don't mistake a file they can't reach for an empty start.
    return error != std::errc::no_such_file_or_directory;
}

void ensurePrivateFolder(const std::filesystem::path& folder, bool tightenExisting) {
    // Parents are made separately, so tightenExisting applies to the last folder alone. A bare
    // relative name has no parent, and "/" is its own parent; both skip this step.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        PersistentFiles::createDirectory(folder.parent_path());
    }
    const std::error_code error = FileSystem::ensurePrivateFolder(
        folder, tightenExisting ? FileSystem::ExistingFolder::tighten : FileSystem::ExistingFolder::keep);
    if (!error) return;
    // What stands in the folder's place is named as a folder check names it.
    if (error == std::errc::not_a_directory) (void)PersistentFiles::directoryExists(folder);
    fail(folder, error);
}

void writePrivately(std::string_view bytes, const std::filesystem::path& file) {
    PersistentFiles::writeAtomically(bytes, file, fileMode);
    std::error_code error;
    // Replaces the whole mode with owner read and write, whatever the write left. If this fails,
    // the error is thrown although the new content is already in place.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, error);
    if (error) fail(file, error);
}

}  // namespace quillmere::PrivateFiles
