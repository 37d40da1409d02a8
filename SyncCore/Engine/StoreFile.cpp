#include "SyncCore/Engine/StoreFile.hpp"

#include "SyncCore/Model/PersistenceError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::StoreFile {

namespace {

PersistenceError failure(const std::filesystem::path& file, int error) {
    return PersistenceError::io(file.string(), std::strerror(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool exists(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

std::string read(const std::filesystem::path& file) {
    // Non-blocking, so a FIFO standing in the file's place can't hang the caller.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) throw failure(file, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw failure(file, errno);
    if (S_ISDIR(info.st_mode)) throw failure(file, EISDIR);
    if (!S_ISREG(info.st_mode)) throw PersistenceError::io(file.string(), "not a regular file");

    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure(file, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace quillmere::StoreFile
