#include "Platform/InstanceLock.hpp"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::InstanceLock {

namespace {

// The descriptors of the locks this process holds, by file. They are never
// closed: closing one would let go of its lock.
struct Held {
    std::mutex lock;
    std::map<std::filesystem::path, int> files;
};

Held& held() {
    static Held* const instance = new Held;  // outlives every static destructor
    return *instance;
}

int openRetrying(const std::filesystem::path& file, int flags) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

Unavailable::Unavailable(int error, const std::filesystem::path& file, bool opened)
    : std::system_error(error, std::generic_category(),
                        (opened ? "couldn't lock " : "couldn't open ") + file.string()),
      file_(file), opened_(opened) {
    // Where the folder can't be written, nothing this process saves there can
    // be torn by a second copy: the caller may go on without the lock.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    folderWritable_ = ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;

    struct stat info {};
    fileFound_ = ::lstat(file.c_str(), &info) == 0;

    // Where the system is out of something, that is the news, whatever stands
    // at the file's place: removing the file would not help.
    switch (error) {
    case ENOSPC:
        obstacle_ = Obstacle::diskFull;
        return;
    case EDQUOT:
        obstacle_ = Obstacle::quotaExceeded;
        return;
    case EMFILE:
        obstacle_ = Obstacle::processOutOfFiles;
        return;
    case ENFILE:
        obstacle_ = Obstacle::systemOutOfFiles;
        return;
    default:
        break;
    }
    if (fileFound_) {
        if (!S_ISREG(info.st_mode)) {
            obstacle_ = Obstacle::notAFile;
        } else if (info.st_uid != ::geteuid()) {
            obstacle_ = Obstacle::otherOwner;
            owner_ = static_cast<unsigned long>(info.st_uid);
        } else if (!opened && (error == EACCES || error == EPERM)) {
            obstacle_ = Obstacle::unopenableFile;
        }
    }
    if (obstacle_ == Obstacle::none && opened && (error == ENOLCK || error == ENOTSUP)) {
        obstacle_ = Obstacle::lockingRefused;
    }
}

bool holdForProcessLife(const std::filesystem::path& file) {
    const std::filesystem::path key = file.lexically_normal();
    Held& state = held();
    std::lock_guard guard(state.lock);
    if (state.files.contains(key)) return true;

    // Close-on-exec: the programs this one starts must not keep the lock alive
    // after it has ended.
    int fd = openRetrying(key, O_RDWR | O_CREAT);
    if (fd < 0) {
        const int error = errno;
        // Locking writes nothing: in a folder that can't be written (a
        // read-only mount), the file an earlier launch left still keeps out a
        // second copy. Only a file system that locks by writing (NFS) refuses
        // that, below.
        if (error == EROFS || error == EACCES || error == EPERM) fd = openRetrying(key, O_RDONLY);
        // Where there is no such file either, why it couldn't be made is the news.
        if (fd < 0) throw Unavailable(error, key, false);
    }

    int result = -1;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return false;
        throw Unavailable(error, key, true);
    }
    state.files.emplace(key, fd);
    return true;
}

}  // namespace quillmere::InstanceLock
