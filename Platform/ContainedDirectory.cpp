/*
 * Resolves relative paths below a folder held by descriptor, and lists, probes or reads what lies
 * there. Lookups by relative path go through openBeneath, which asks openat2 and turns to
 * openWalking once the kernel reports that it lacks the call. The descriptor that comes back
 * belongs to the calling method, which closes it or hands it to a new ContainedDirectory. An
 * object that was moved from holds -1 and must not be used for lookups.
 */
#include "Platform/ContainedDirectory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace quillmere {

namespace {

// Shared by the whole process and only ever turned from false to true. Relaxed order is enough
// because it guards no other data: a thread that sees it late makes one more refused call.
std::atomic<bool> kernelLacksOpenat2{false};

// Without openat2: one component at a time, never through a link.
int openWalking(int dirfd, const std::string& relative, int flags) {
    // openat ignores its folder descriptor for an absolute path, so one must not get as far as the
    // loop.
    if (relative.empty() || relative.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    int current = dirfd;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        // For "a/b/c" this opens a, then b below it, then c with the caller's flags. "a/" ends in
        // an empty piece, which opens a itself again as ".", now with those flags.
        const std::string piece = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        int fd = -1;
        if (piece == "..") {
            errno = EXDEV;
        } else if (piece.empty() || piece == ".") {
            fd = ::openat(current, ".", last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_PATH | O_DIRECTORY | O_CLOEXEC));
        } else {
            // O_PATH with O_NOFOLLOW alone would open a link as itself; O_DIRECTORY makes a link
            // in the middle of the path fail.
            fd = ::openat(current, piece.c_str(),
                          last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        // close may change errno, and the caller needs the one from openat. The caller's own dirfd
        // is never closed here.
        const int saved = errno;
        if (current != dirfd) ::close(current);
        errno = saved;
        if (fd < 0 || last) return fd;
        current = fd;
        start = slash + 1;
    }
}

}  // namespace

std::optional<ContainedDirectory> ContainedDirectory::open(const std::filesystem::path& path, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    error.clear();
    return ContainedDirectory(fd);
}

ContainedDirectory::ContainedDirectory(ContainedDirectory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ContainedDirectory& ContainedDirectory::operator=(ContainedDirectory&& other) noexcept {
    // Without this check, moving an object onto itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ContainedDirectory::~ContainedDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

int ContainedDirectory::openBeneath(const std::string& relative, int flags) const {
    if (!kernelLacksOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, fd_, relative.c_str(), &how, sizeof how);
        // Only ENOSYS leads to the walk. Any other failure, such as EXDEV for a path that leads
        // out, is the final answer.
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        kernelLacksOpenat2.store(true, std::memory_order_relaxed);
    }
    return openWalking(fd_, relative, flags);
}

std::optional<std::vector<std::string>> ContainedDirectory::entryNames(std::error_code& error) const {
    // A fresh descriptor of the same folder, so listing starts at its beginning
    // and concurrent listings don't share a position.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        error = std::error_code(errno, std::generic_category());
        // Once fdopendir succeeds, closedir closes the descriptor too; only when it fails is the
        // descriptor still ours to close, after errno has been read.
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        error = std::error_code(failure, std::generic_category());
        return std::nullopt;
    }
    error.clear();
    return names;
}

std::optional<ContainedDirectory> ContainedDirectory::folder(const std::string& relative) const {
    const int fd = openBeneath(relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::nullopt;
    return ContainedDirectory(fd);
}

bool ContainedDirectory::isSameFolder(const ContainedDirectory& other) const {
    struct stat a {};
    struct stat b {};
    // Inode numbers repeat across file systems, so the device must match too. If either fstat
    // fails, the answer is false.
    return ::fstat(fd_, &a) == 0 && ::fstat(other.fd_, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ContainedDirectory::hasEntry(const std::string& relative) const {
    const int fd = openBeneath(relative, O_PATH | O_NOFOLLOW);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool ContainedDirectory::hasFolder(const std::string& relative) const {
    const int fd = openBeneath(relative, O_PATH | O_DIRECTORY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

ContainedDirectory::ReadResult ContainedDirectory::readRegularFile(const std::string& relative,
                                                                   std::uint64_t maxBytes) const {
    // The status starts as unreadable, so the returns below that leave it alone report that.
    ReadResult result;
    // Non-blocking, so that opening a FIFO returns at once; its kind is then
    // checked before a byte is read.
    const int fd = openBeneath(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return result;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        result.status = ReadStatus::notRegular;
        return result;
    }
    if (static_cast<std::uint64_t>(opened.st_size) > maxBytes) {
        ::close(fd);
        result.status = ReadStatus::tooLarge;
        return result;
    }
    // The file may grow while it is read; never read past the limit.
    std::string bytes;
    // The spare byte lets an unchanged file finish in one read: 10 bytes read into a buffer of 11
    // come up short, which ends the loop.
    bytes.resize(static_cast<std::size_t>(opened.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            // The buffer never exceeds maxBytes + 1. With a limit of 100, a 60-byte file that
            // keeps growing gets 61 bytes, then 101; filling those proves it too large.
            if (bytes.size() > maxBytes) {
                ::close(fd);
                result.status = ReadStatus::tooLarge;
                return result;
            }
            bytes.resize(std::min<std::uint64_t>(maxBytes + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        // A short read of a regular file is its end; only a file that grew
        // since fstat fills the buffer and is read on.
        if (filled < bytes.size()) break;
    }
    ::close(fd);
    if (filled > maxBytes) {
        result.status = ReadStatus::tooLarge;
        return result;
    }
    bytes.resize(filled);
    result.status = ReadStatus::ok;
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace quillmere
