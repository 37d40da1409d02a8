#include "Platform/RegularFileIO.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere::RegularFileIO {

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), what + " " + file.string());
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
    // Closes now so that a failing close (a deferred write error) is seen.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot write", file);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string temporaryName(const std::filesystem::path& file) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 10; ++i) suffix += digits[generator() % 36];
    return "." + file.filename().string() + ".tmp-" + suffix;
}

}  // namespace

std::string read(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) fail(errno, "cannot open", file);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail(errno, "cannot inspect", file);
    if (!S_ISREG(info.st_mode)) fail(EINVAL, "not a regular file:", file);
    if (static_cast<std::uint64_t>(info.st_size) > limit) fail(EFBIG, "file too large:", file);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot read", file);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) fail(EFBIG, "file too large:", file);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, mode_t mode) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / temporaryName(file);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) fail(errno, "cannot create", temporary);
    }
    if (fd < 0) fail(EEXIST, "cannot create a temporary file for", file);
    Descriptor descriptor(fd);
    try {
        // The umask may have narrowed the mode; the file gets exactly what was asked.
        if (::fchmod(descriptor.get(), mode) != 0) fail(errno, "cannot set mode of", temporary);
        writeAll(descriptor.get(), bytes, temporary);
        if (::fsync(descriptor.get()) != 0) fail(errno, "cannot sync", temporary);
        if (descriptor.close() != 0) fail(errno, "cannot close", temporary);
        if (::rename(temporary.c_str(), file.c_str()) != 0) fail(errno, "cannot replace", file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) fail(errno, "cannot sync folder of", file);
}

}  // namespace quillmere::RegularFileIO
