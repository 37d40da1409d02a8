#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

// One copy of the program per folder of files: an exclusive lock on a file in
// that folder, taken at launch and held until the process ends. The system
// releases it when the process ends in any way, a crash included, so a lock
// left behind never stands in the way of the next launch.
namespace quillmere::InstanceLock {

// The lock couldn't be taken, for a reason other than another process holding
// it. `what()` names the file and the system's reason.
class Unavailable final : public std::system_error {
public:
    enum class Obstacle {
        // Nothing in particular about the file: the system's reason says it.
        none,
        // A folder, a link or anything but a plain file stands at its place.
        notAFile,
        // A file of another account (a launch with `sudo` leaves root's).
        otherOwner,
        // A file of this account's that it may not open (its permissions).
        unopenableFile,
        // The file system refuses locks (ENOLCK, ENOTSUP …).
        lockingRefused,
        // The disk is full (ENOSPC).
        diskFull,
        // The account's disk quota is used up (EDQUOT).
        quotaExceeded,
        // This process may open no more files (EMFILE).
        processOutOfFiles,
        // The system may open no more files (ENFILE).
        systemOutOfFiles,
    };

    Unavailable(int error, const std::filesystem::path& file, bool opened);

    const std::filesystem::path& file() const { return file_; }
    Obstacle obstacle() const { return obstacle_; }
    // Whether the file was open and only locking it failed.
    bool opened() const { return opened_; }
    // Whether anything stood at the file's place when the lock was refused.
    bool fileFound() const { return fileFound_; }
    // The account that owns the file, for `Obstacle::otherOwner`.
    const std::optional<unsigned long>& owner() const { return owner_; }
    // Whether this process may create and replace files in the folder the lock
    // file is in. Where it may not (a read-only mount), no copy can write its
    // files there either.
    bool folderWritable() const { return folderWritable_; }

private:
    std::filesystem::path file_;
    Obstacle obstacle_ = Obstacle::none;
    bool opened_ = false;
    bool fileFound_ = false;
    std::optional<unsigned long> owner_;
    bool folderWritable_ = true;
};

// Takes the lock on `file` (created, readable by its owner only, when missing;
// its content is never written) for the rest of the process's life. An
// existing file that can't be opened for writing is locked through a reading
// descriptor. True when this process holds it, now or from an earlier call;
// false when another process does. Throws Unavailable when the file can't be
// opened or locked for any other reason (with why it couldn't be made when it
// is missing from a folder that can't be written).
bool holdForProcessLife(const std::filesystem::path& file);

}  // namespace quillmere::InstanceLock
