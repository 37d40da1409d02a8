/*
 * Wraps folder and file operations so that their failures surface as PersistenceError::io with the
 * path, the reason and, where there is one, the system's error code.
 */
#include "Platform/PersistentFiles.hpp"

#include "Platform/PersistenceError.hpp"
#include "Platform/RegularFile.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <sys/stat.h>

namespace quillmere::PersistentFiles {

namespace {

// The error number comes in by value, so a later call that changes errno can't alter what is
// reported.
PersistenceError ioError(const std::filesystem::path& location, int error) {
    return PersistenceError::io(location.string(), std::strerror(error),
                                std::error_code(error, std::generic_category()));
}

}  // namespace

PersistenceError readError(const std::filesystem::path& file, const RegularFile::ReadError& failure) {
    // A folder fails as reading one does.
    if (failure.isDirectory()) return ioError(file, EISDIR);
    std::error_code cause;
    // Only a system failure carries an error number; other kinds keep an empty cause and are told
    // by their reason text.
    if (failure.kind() == RegularFile::ReadError::Kind::system) cause.assign(failure.error(), std::generic_category());
    return PersistenceError::io(file.string(), failure.reason(), cause);
}

void createDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw PersistenceError::io(folder.string(), ec.message(), ec);
}

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, std::optional<mode_t> mode) {
    try {
        RegularFile::writeAtomically(bytes, file, mode);
    } catch (const RegularFile::WriteError& failure) {
        throw ioError(file, failure.error());
    }
}

std::string readRegularFile(const std::filesystem::path& file) {
    try {
        return RegularFile::read(file, std::nullopt, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError& failure) {
        throw readError(file, failure);
    }
}

bool directoryExists(const std::filesystem::path& location) {
    struct stat info {};
    // stat follows symbolic links: a link to a folder counts as a folder, and a dangling link as
    // nothing there. ENOTDIR means that a parent in the path is no folder, so nothing can exist
    // below it.
    if (::stat(location.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw ioError(location, errno);
    }
    if (S_ISDIR(info.st_mode)) return true;
    throw PersistenceError::io(location.string(), "not a directory");
}

}  // namespace quillmere::PersistentFiles
