#include "SyncCore/Model/PersistenceIO.hpp"

#include "SyncCore/Model/PersistenceError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Closes the descriptor and removes the temporary file unless the write got as
// far as renaming it into place.
class TemporaryFile {
public:
    TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // close() reports late write errors on some file systems, so its result counts.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void markRenamed() { renamed_ = true; }

private:
    std::filesystem::path path_;
    int fd_;
    bool renamed_ = false;
};

// A name beside the target that no other writer picks: a leading dot keeps it
// out of listings, the random part keeps concurrent writers apart. Long names
// are shortened so the temporary name stays within the file system's limit.
std::filesystem::path temporaryNameFor(const std::filesystem::path& file, int attempt) {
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
    return file.parent_path() / ("." + name + "." + suffix + ".tmp");
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable. File systems that cannot sync a folder say
// EINVAL; the rename has happened there all the same.
void syncFolder(const std::filesystem::path& folder, const std::filesystem::path& file) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ioError(file, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) throw ioError(file, error);
}

}  // namespace

void createDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw PersistenceError::io(folder.string(), ec.message());
}

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, std::optional<mode_t> mode) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::filesystem::path target = file.has_parent_path() ? file : folder / file;

    // The file is created with its final mode before any byte is in it, so a
    // secret is never readable by others, not even for a moment.
    int fd = -1;
    std::filesystem::path temporary;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporaryNameFor(target, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (fd < 0 && (errno != EEXIST || attempt >= 8)) throw ioError(file, errno);
    }
    TemporaryFile tmp(temporary, fd);

    // open() narrows the mode by the umask; a mode the caller asked for is
    // meant exactly.
    if (mode && ::fchmod(tmp.fd(), *mode) != 0) throw ioError(file, errno);
    if (!writeAll(tmp.fd(), bytes)) throw ioError(file, errno);
    if (::fsync(tmp.fd()) != 0) throw ioError(file, errno);
    if (tmp.close() != 0) throw ioError(file, errno);
    if (::rename(tmp.path().c_str(), target.c_str()) != 0) throw ioError(file, errno);
    tmp.markRenamed();
    syncFolder(folder, file);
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
