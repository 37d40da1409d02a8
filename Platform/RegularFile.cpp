#include "Platform/RegularFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::RegularFile {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason) {
    throw ReadError(path.string() + ": " + reason);
}

[[noreturn]] void failWithErrno(const std::filesystem::path& path, int error) {
    fail(path, std::strerror(error));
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

std::string read(const std::filesystem::path& path, std::optional<std::uintmax_t> sizeLimit) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) failWithErrno(path, errno);
    if (!S_ISREG(info.st_mode)) fail(path, "not a regular file");
    // Non-blocking, so that a FIFO put in its place since the look above can't
    // hold us up; checked again on the open descriptor.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) failWithErrno(path, errno);
    if (::fstat(file.get(), &info) != 0) failWithErrno(path, errno);
    if (!S_ISREG(info.st_mode)) fail(path, "not a regular file");
    if (sizeLimit && static_cast<std::uintmax_t>(info.st_size) > *sizeLimit) {
        fail(path, "larger than " + std::to_string(*sizeLimit) + " bytes");
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failWithErrno(path, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (sizeLimit && bytes.size() > *sizeLimit) {
            fail(path, "larger than " + std::to_string(*sizeLimit) + " bytes");
        }
    }
    return bytes;
}

}  // namespace quillmere::RegularFile
