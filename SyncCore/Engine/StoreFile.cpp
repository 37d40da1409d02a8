/*
 * Tests for a file with stat and judges a failure by errno.
 */
#include "SyncCore/Engine/StoreFile.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quillmere::StoreFile {

bool exists(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) return true;
    // These two codes mean nothing is there; another one, such as EACCES, gives true.
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace quillmere::StoreFile
