#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmere {

// A new folder in the system's temporary folder for this process alone, that
// goes however the process ends: with the object, at exit() (Qt's own exit
// when its display goes away, a failed start's std::exit), at std::terminate
// (an exception nobody caught), and at a forced end (EndDeadline::endProcess).
// It is named `prefix` followed by a random UUID, readable by its owner only,
// and locked (flock on the folder itself) while it is in use, so that where
// none of those ends ran (SIGKILL, a crash) the next process that sweeps the
// same prefix (`removeAbandoned`) can tell that its process is gone: the
// system lets go of the lock with the process, whatever became of its id.
// The folder is its maker's alone: a child forked since holds copies of the
// objects and of the list, and neither its end nor its copies going removes
// the folder, nor waits on the list's lock.
class ProcessTemporaryFolder final {
public:
    // What a sweep did.
    struct Sweep {
        std::size_t removed = 0;
        // A folder that could only be partly removed: its path and why.
        std::vector<std::string> failures;
    };

    // Throws std::system_error when the folder can't be made.
    explicit ProcessTemporaryFolder(std::string_view prefix);
    // Removes the folder, as `remove` does, saying nothing of a failure.
    ~ProcessTemporaryFolder();
    ProcessTemporaryFolder(const ProcessTemporaryFolder&) = delete;
    ProcessTemporaryFolder& operator=(const ProcessTemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes the folder with everything in it, links not followed, then lets
    // go of its lock; what couldn't be removed is left for a later sweep. No
    // error when it is gone (already removed, or at an end of the process).
    // In any process but the one that made it (a forked child), nothing.
    std::error_code remove();

    // Removes the folders named `prefix` and a UUID, in the system's temporary
    // folder, that belong to this user and whose process is gone (their lock
    // can be taken), at most `atMost` of them; the rest wait for a later
    // sweep. A link, anything but a folder, another user's folder and one
    // still in use are left alone.
    static Sweep removeAbandoned(std::string_view prefix, std::size_t atMost = 64);

    // Removes every folder this process still has, at once: without waiting
    // for another thread that is changing the list of them, and without a
    // word, since standard error may not take one. For a forced end.
    static void removeAllAtOnce() noexcept;

private:
    std::filesystem::path path_;
    // The process id of its maker.
    int maker_ = 0;
};

}  // namespace quillmere
