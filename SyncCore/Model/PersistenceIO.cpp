#include "SyncCore/Model/PersistenceIO.hpp"

#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/PersistenceError.hpp"

#include <cerrno>
#include <cstring>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere::PersistenceIO {

namespace {

PersistenceError ioError(const std::filesystem::path& location, int error) {
    return PersistenceError::io(location.string(), std::strerror(error));
}

// A name beside the target that no other writer picks: a leading dot keeps it
// out of listings, the random part keeps concurrent writers apart. Long names
// are shortened so the temporary name stays within the file system's limit.
std::string temporaryName(const std::filesystem::path& file, int attempt) {
    std::string suffix;
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) == 1) {
        static constexpr char digits[] = "0123456789abcdef";
        for (unsigned char byte : random) {
            suffix += digits[byte >> 4];
            suffix += digits[byte & 0x0f];
        }
    } else {
        suffix = std::to_string(::getpid()) + "-" + std::to_string(attempt);
    }
    std::string name = file.filename().string();
    if (name.size() > 200) name.resize(200);
    return "." + name + ".tmp-" + suffix;
}

}  // namespace

void createDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw PersistenceError::io(folder.string(), ec.message());
}

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, std::optional<mode_t> mode) {
    try {
        RegularFile::writeAtomically(bytes, file, mode, [&](int attempt) { return temporaryName(file, attempt); });
    } catch (const RegularFile::WriteError& failure) {
        throw ioError(file, failure.error());
    }
}

std::string readRegularFile(const std::filesystem::path& file) {
    try {
        return RegularFile::read(file, std::nullopt, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError& failure) {
        // A folder fails as reading one does.
        if (failure.isDirectory()) throw ioError(file, EISDIR);
        throw PersistenceError::io(file.string(), failure.reason());
    }
}

bool directoryExists(const std::filesystem::path& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw ioError(location, errno);
    }
    if (S_ISDIR(info.st_mode)) return true;
    throw PersistenceError::io(location.string(), "not a directory");
}

}  // namespace quillmere::PersistenceIO
