#include "Platform/FileEventStream.hpp"

#include "Platform/BackgroundTask.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere {

namespace {

// Inside the folder itself: anything that can change what a file holds, whether
// it can be read, or which files are there; and the folder going away.
constexpr std::uint32_t kFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR;
// On an ancestor, while the folder is missing: only what can bring it closer
// (an entry appearing or becoming accessible) or take the ancestor away.
constexpr std::uint32_t kAncestorMask =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kWatchGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// A folder that keeps appearing and vanishing while we arm is given up on
// after this many rounds; the next event tries again.
constexpr int kArmRounds = 8;

bool isDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::filesystem::path normalisedFolder(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(directory, ec);
    if (ec) absolute = directory;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

struct FileEventStream::Impl {
    std::filesystem::path folder;
    std::chrono::milliseconds latency;
    std::shared_ptr<Scheduler> scheduler;
    BatchHandler onBatch;
    int inotifyFd = -1;
    int wakeFd = -1;
    int currentWatch = -1;
    bool watchingFolder = false;  // false while an ancestor stands in for it

    ~Impl() {
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Watches the folder, or its nearest existing ancestor. False when nothing
    // on the way up can be watched.
    bool arm() {
        std::vector<std::filesystem::path> chain;
        for (std::filesystem::path p = folder;; p = p.parent_path()) {
            chain.push_back(p);
            if (p == p.parent_path() || p.parent_path().empty()) break;
        }
        for (int round = 0; round < kArmRounds; ++round) {
            std::vector<bool> wasDirectory(chain.size(), false);
            int watch = -1;
            std::size_t level = 0;
            for (std::size_t i = 0; i < chain.size(); ++i) {
                wasDirectory[i] = isDirectory(chain[i]);
                if (!wasDirectory[i]) continue;
                watch = ::inotify_add_watch(inotifyFd, chain[i].c_str(), i == 0 ? kFolderMask : kAncestorMask);
                if (watch >= 0) {
                    level = i;
                    break;
                }
            }
            if (watch != currentWatch && currentWatch >= 0) {
                ::inotify_rm_watch(inotifyFd, currentWatch);
            }
            currentWatch = watch;
            watchingFolder = watch >= 0 && level == 0;
            if (watch < 0) return false;
            // The next step towards the folder may have appeared between our
            // look at it and the watch on its parent: its creation would then
            // go unseen, so look once more.
            if (level > 0 && !wasDirectory[level - 1] && isDirectory(chain[level - 1])) continue;
            return true;
        }
        return true;
    }

    // Reads every queued event; true when they call for a batch.
    bool drain() {
        alignas(inotify_event) char buffer[16 * 1024];
        bool due = false;
        bool rearm = false;
        for (;;) {
            const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (const char* p = buffer; p < buffer + n;) {
                inotify_event event{};
                std::memcpy(&event, p, sizeof event);
                p += sizeof(inotify_event) + event.len;
                if (event.mask & IN_Q_OVERFLOW) {
                    // Events were lost, possibly the ones that move the watch.
                    rearm = true;
                    due = true;
                    continue;
                }
                if (event.wd != currentWatch) continue;
                if (watchingFolder) {
                    due = true;
                    if (event.mask & kWatchGone) rearm = true;
                } else {
                    rearm = true;
                }
            }
        }
        if (rearm) {
            const bool wasWatchingFolder = watchingFolder;
            arm();
            // Taking up the folder finds files that came before the watch;
            // giving it up means its files are gone.
            if (watchingFolder || wasWatchingFolder) due = true;
        }
        return due;
    }

    void run(std::stop_token stop) {
        std::stop_callback wake(stop, [this] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
        });
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (!stop.stop_requested()) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stop.stop_requested() || (fds[1].revents & POLLIN)) return;
            if (!drain()) continue;
            if (!scheduler->sleepFor(latency, stop)) return;
            drain();  // what came during the wait belongs to this batch
            if (stop.stop_requested()) return;
            onBatch();
        }
    }
};

std::unique_ptr<FileEventStream> FileEventStream::start(const std::filesystem::path& directory,
                                                        std::chrono::milliseconds latency,
                                                        std::shared_ptr<Scheduler> scheduler,
                                                        BatchHandler onBatch) {
    auto impl = std::make_shared<Impl>();
    impl->folder = normalisedFolder(directory);
    impl->latency = latency;
    impl->scheduler = SystemScheduler::givenOrOwn(std::move(scheduler));
    impl->onBatch = std::move(onBatch);
    impl->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->inotifyFd < 0) return nullptr;
    impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wakeFd < 0) return nullptr;
    if (!impl->arm()) return nullptr;
    std::unique_ptr<FileEventStream> stream(new FileEventStream(impl));
    stream->task_ = std::make_unique<BackgroundTask>([impl](std::stop_token stop) { impl->run(stop); });
    return stream;
}

FileEventStream::FileEventStream(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileEventStream::~FileEventStream() {
    stop();
}

void FileEventStream::stop() {
    if (task_) {
        task_->cancelAndWait();
        task_.reset();
    }
    impl_.reset();
}

}  // namespace quillmere
