#include "SyncCore/Secure/PrivateFiles.hpp"

#include "SyncCore/Model/PersistenceError.hpp"
#include "SyncCore/Model/PersistenceIO.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillmere::PrivateFiles {

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw PersistenceError::io(path.string(), std::strerror(error));
}

}  // namespace

bool exists(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) return true;
    return errno != ENOENT;
}

void ensurePrivateFolder(const std::filesystem::path& folder, bool tightenExisting) {
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        PersistenceIO::createDirectory(folder.parent_path());
    }
    if (::mkdir(folder.c_str(), folderMode) == 0) {
        // The umask may have taken bits away; the mode is exactly 0700.
        if (::chmod(folder.c_str(), folderMode) != 0) fail(folder, errno);
        return;
    }
    if (errno != EEXIST) fail(folder, errno);
    if (!PersistenceIO::directoryExists(folder)) fail(folder, ENOTDIR);
    if (tightenExisting && ::chmod(folder.c_str(), folderMode) != 0) fail(folder, errno);
}

void writePrivately(std::string_view bytes, const std::filesystem::path& file) {
    PersistenceIO::writeAtomically(bytes, file, fileMode);
    if (::chmod(file.c_str(), fileMode) != 0) fail(file, errno);
}

}  // namespace quillmere::PrivateFiles
