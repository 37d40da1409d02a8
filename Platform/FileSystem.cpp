/*
 * Wraps POSIX and Linux file calls and turns errno into std::error_code values of the generic
 * category, so callers can compare them with std::errc. Questions about a path go through stat or
 * lstat into one Status. The calls that create or rename let the kernel decide whether a name is
 * free where they can, rather than looking first and acting later. Most failures are returned;
 * writing a new file, and the last fallback of a rename, throw instead.
 */
#include "Platform/FileSystem.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::FileSystem {

namespace {

std::error_code systemError(int error) { return std::error_code(error, std::generic_category()); }

// A socket, pipe or device matches no branch and keeps the default Kind::other. Kind::link can
// come up only when `info` was filled by lstat, since stat looks through links.
Status statusFrom(const struct stat& info) {
    Status status;
    if (S_ISREG(info.st_mode)) {
        status.kind = Kind::regular;
    } else if (S_ISDIR(info.st_mode)) {
        status.kind = Kind::folder;
    } else if (S_ISLNK(info.st_mode)) {
        status.kind = Kind::link;
    }
    status.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    status.ownedByThisUser = info.st_uid == ::geteuid();
    status.modified = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return status;
}

std::error_code settleExisting(const std::filesystem::path& folder, const struct stat& info, ExistingFolder existing) {
    switch (existing) {
    case ExistingFolder::keep: return {};
    case ExistingFolder::refuse: return systemError(EEXIST);
    case ExistingFolder::tighten:
        if (::chmod(folder.c_str(), 0700) != 0) return systemError(errno);
        return {};
    case ExistingFolder::tightenIfOurs:
        // Mode 0755 has 055 left under the mask 077, so the folder is tightened; 0700 leaves 0 and
        // is not touched. A chmod that fails is ignored here, unlike under `tighten`.
        if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) (void)::chmod(folder.c_str(), 0700);
        return {};
    }
    return {};
}

}  // namespace

std::optional<Status> status(const std::filesystem::path& path, Links links, std::error_code& error) {
    struct stat info {};
    const int result = links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        error = systemError(errno);
        return std::nullopt;
    }
    error.clear();
    return statusFrom(info);
}

std::optional<Status> status(const std::filesystem::path& path, Links links) {
    std::error_code ignored;
    return status(path, links, ignored);
}

bool isExecutableByThisUser(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

std::error_code ensurePrivateFolder(const std::filesystem::path& folder, ExistingFolder existing) {
    struct stat info {};
    // Every use but the first finds the folder in place: one look is then all
    // it takes.
    if (existing != ExistingFolder::refuse && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return settleExisting(folder, info, existing);
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the mode is exactly 0700.
        if (::chmod(folder.c_str(), 0700) != 0) return systemError(errno);
        return {};
    }
    const int error = errno;
    if (error != EEXIST) return systemError(error);
    if (existing == ExistingFolder::refuse) return systemError(EEXIST);
    // The name was taken, perhaps by another process since the first look. A dangling link makes
    // mkdir say EEXIST while stat fails, and ends here as ENOTDIR.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return systemError(ENOTDIR);
    return settleExisting(folder, info, existing);
}

std::error_code renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    // EINVAL comes from a file system without RENAME_NOREPLACE, ENOSYS from a kernel without the
    // call. Any other error, EEXIST among them, is the answer itself and skips the fallback.
    if (error == EINVAL || error == ENOSYS) {
        // Like the rename, link fails with EEXIST when `to` is taken, so nothing there is
        // replaced.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
        error = errno;
        if (error == EPERM || error == EXDEV || error == EMLINK) {
            std::error_code exists;
            // symlink_status doesn't follow links, so a dangling link at `to` counts as taken too.
            if (std::filesystem::exists(std::filesystem::symlink_status(to, exists))) return systemError(EEXIST);
            std::filesystem::rename(from, to);
            return {};
        }
    }
    return systemError(error);
}

std::error_code removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return systemError(errno);
}

void writeNewFile(std::string_view bytes, const std::filesystem::path& file) {
    // O_EXCL makes the open fail when the name exists, even as a link, so the bytes go only into a
    // file this call created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "couldn't create " + file.string());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "couldn't write " + file.string());
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close. After EINTR, Linux has already
    // released the descriptor, so closing again could hit one another thread has just opened.
    if (::close(fd) != 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "couldn't write " + file.string());
    }
}

}  // namespace quillmere::FileSystem
