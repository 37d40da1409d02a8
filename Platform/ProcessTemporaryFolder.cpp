#include "Platform/ProcessTemporaryFolder.hpp"

#include "Platform/UUID.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// A folder of a process's own, with the descriptor that holds its lock.
struct LiveFolder {
    fs::path path;
    int lock = -1;
    // The process that made it: a child forked since shares the list, and
    // the folder is not the child's to remove when the child ends.
    pid_t owner = 0;
};

// Every folder the process has. Never called out of while locked, so that
// the ends, which never wait for it, seldom find it taken. A fork waits until
// it is let go (see `keepWholeAcrossForks`): the child's copy of the lock is
// then never left taken by a thread the child doesn't have.
struct LiveFolders {
    std::mutex mutex;
    std::vector<LiveFolder> folders;
};

LiveFolders& liveFolders() {
    static LiveFolders* const instance = new LiveFolders;  // outlives every static destructor
    return *instance;
}

// The last process that made a folder: this one when it made any. The end
// of a process that made none (a forked child, say, whose list holds only
// its parent's) has nothing to look at, not even the list.
std::atomic<pid_t> lastMaker{0};

bool madeAny() { return lastMaker.load() == ::getpid(); }

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

int openFolderOnly(const fs::path& path) {
    int fd = -1;
    do {
        // Never through a link; a FIFO in its place is refused, not waited on.
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Zero when this description now holds the folder's lock, else the reason
// (EWOULDBLOCK while another holds it).
int lockAtOnce(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Whether `path` still names the folder `fd` was opened on: a folder removed
// meanwhile, or another put in its place, is not the one locked.
bool stillAt(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat there {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &there) == 0 && opened.st_dev == there.st_dev &&
           opened.st_ino == there.st_ino;
}

bool namedAsOurs(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    const std::string_view rest = name.substr(prefix.size());
    const std::optional<UUID> id = UUID::parse(rest);
    return id && id->uuidString() == rest;
}

// Removes the folder, and only then gives up its lock: a sweep that finds
// what couldn't be removed takes it from there.
std::error_code removeTaken(const LiveFolder& folder) {
    std::error_code error;
    fs::remove_all(folder.path, error);
    ::close(folder.lock);
    return error;
}

// The whole list, for an end of the process, if it can be had within
// `tries`: an end never waits for the thread that holds it, which may be
// stuck, or (in a forked child) not there at all. Empty when this process
// made no folder. What isn't taken is left for a later sweep.
std::vector<LiveFolder> takeEveryAtOnce(int tries) {
    std::vector<LiveFolder> taken;
    if (!madeAny()) return taken;
    std::unique_lock locked(liveFolders().mutex, std::try_to_lock);
    for (int tried = 1; !locked.owns_lock() && tried < tries; ++tried) {
        std::this_thread::yield();
        (void)locked.try_lock();
    }
    if (locked.owns_lock()) taken.swap(liveFolders().folders);
    return taken;
}

// Removes the folders of `taken` that this process made; those of the process
// it was forked from are that one's.
template <typename Failed>
void removeOwn(const std::vector<LiveFolder>& taken, Failed failed) {
    for (const LiveFolder& folder : taken) {
        if (folder.owner != ::getpid()) continue;
        if (const std::error_code error = removeTaken(folder)) failed(folder, error);
    }
}

// A thread that is changing the list lets go of it within a few turns.
constexpr int triesAtExit = 1000;

void removeAtExit() {
    removeOwn(takeEveryAtOnce(triesAtExit), [](const LiveFolder& folder, const std::error_code& error) {
        std::fprintf(stderr, "%s: couldn't remove %s: %s\n", program_invocation_short_name, folder.path.c_str(),
                     error.message().c_str());
    });
}

std::terminate_handler terminateBefore = nullptr;

[[noreturn]] void removeThenTerminate() {
    ProcessTemporaryFolder::removeAllAtOnce();
    if (terminateBefore != nullptr) terminateBefore();
    std::abort();
}

void takeListBeforeFork() { liveFolders().mutex.lock(); }
void giveListBackAfterFork() { liveFolders().mutex.unlock(); }

// A fork waits for the list, so that the child's copy of it is whole and its
// lock free: a child that then makes or removes a folder of its own, or ends,
// finds it as a single thread would.
void keepWholeAcrossForks() {
    if (const int failed = ::pthread_atfork(takeListBeforeFork, giveListBackAfterFork, giveListBackAfterFork)) {
        throw std::system_error(failed, std::generic_category(), "couldn't guard the temporary folders across forks");
    }
}

// The ends that run no destructor of the stack: exit() runs what atexit was
// given, and std::terminate its handler, which then goes on as before.
void removeAtEveryEnd() {
    static std::once_flag once;
    std::call_once(once, [] {
        keepWholeAcrossForks();
        std::atexit(removeAtExit);
        terminateBefore = std::set_terminate(removeThenTerminate);
    });
    lastMaker.store(::getpid());
}

}  // namespace

ProcessTemporaryFolder::ProcessTemporaryFolder(std::string_view prefix) : maker_(::getpid()) {
    removeAtEveryEnd();
    const fs::path parent = fs::temp_directory_path();
    // A name is taken again only where something else has it, or where a
    // sweep of another process found the new folder before it was locked and
    // is removing it.
    constexpr int attempts = 8;
    for (int attempt = 1;; ++attempt) {
        const fs::path candidate = parent / (std::string(prefix) + UUID::random().uuidString());
        if (::mkdir(candidate.c_str(), 0700) != 0) {
            const std::error_code error = lastError();
            if (error == std::errc::file_exists && attempt < attempts) continue;
            throw std::system_error(error, "couldn't make the folder " + candidate.string());
        }
        const int fd = openFolderOnly(candidate);
        if (fd < 0) {
            const std::error_code error = lastError();
            if (error == std::errc::no_such_file_or_directory && attempt < attempts) continue;
            ::rmdir(candidate.c_str());
            throw std::system_error(error, "couldn't open the folder " + candidate.string());
        }
        // Exactly 0700, whatever the umask.
        if (::fchmod(fd, 0700) != 0) {
            const std::error_code error = lastError();
            ::close(fd);
            ::rmdir(candidate.c_str());
            throw std::system_error(error, "couldn't make the folder " + candidate.string() + " private");
        }
        // Where the file system takes no locks, a sweep can't take this one
        // either, so it leaves the folder alone: only the ends of this
        // process remove it then.
        const int refused = lockAtOnce(fd);
        if (refused == EWOULDBLOCK || !stillAt(fd, candidate)) {
            ::close(fd);
            if (attempt < attempts) continue;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "couldn't keep a folder in " + parent.string());
        }
        path_ = candidate;
        try {
            std::lock_guard guard(liveFolders().mutex);
            liveFolders().folders.push_back({candidate, fd, ::getpid()});
        } catch (...) {
            removeTaken({candidate, fd, ::getpid()});
            throw;
        }
        return;
    }
}

ProcessTemporaryFolder::~ProcessTemporaryFolder() { (void)remove(); }

std::error_code ProcessTemporaryFolder::remove() {
    // A forked child's copy: the folder, and its place in the list, are the
    // maker's.
    if (maker_ != ::getpid()) return {};
    std::optional<LiveFolder> taken;
    {
        std::lock_guard guard(liveFolders().mutex);
        auto& folders = liveFolders().folders;
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (it->path == path_) {
                taken = std::move(*it);
                folders.erase(it);
                break;
            }
        }
    }
    return taken ? removeTaken(*taken) : std::error_code();
}

ProcessTemporaryFolder::Sweep ProcessTemporaryFolder::removeAbandoned(std::string_view prefix, std::size_t atMost) {
    Sweep sweep;
    std::error_code error;
    const fs::path parent = fs::temp_directory_path(error);
    if (error) {
        sweep.failures.push_back("the temporary folder: " + error.message());
        return sweep;
    }
    fs::directory_iterator entries(parent, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (sweep.removed + sweep.failures.size() >= atMost) break;
        const fs::path path = entries->path();
        if (!namedAsOurs(path.filename().native(), prefix)) continue;
        const int fd = openFolderOnly(path);
        if (fd < 0) continue;  // a link, not a folder, or gone
        struct stat info {};
        // In use (the lock is held), or the lock can't be had here at all:
        // either way the folder's process may still run.
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || lockAtOnce(fd) != 0 || !stillAt(fd, path)) {
            ::close(fd);
            continue;
        }
        if (const std::error_code failed = removeTaken({path, fd, ::getpid()})) {
            sweep.failures.push_back(path.string() + ": " + failed.message());
        } else {
            ++sweep.removed;
        }
    }
    if (error) sweep.failures.push_back(parent.string() + ": " + error.message());
    return sweep;
}

void ProcessTemporaryFolder::removeAllAtOnce() noexcept {
    removeOwn(takeEveryAtOnce(1), [](const LiveFolder&, const std::error_code&) {});
}

}  // namespace quillmere
