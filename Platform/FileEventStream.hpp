#pragma once

#include "Platform/Scheduler.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace quillmere {

class BackgroundTask;

// Notices changes inside one folder through inotify and reports them in
// batches: after the first change, it waits `latency` (on the scheduler),
// gathers whatever else happened meanwhile, and calls `onBatch` once. Batches
// of one stream come one after another on the stream's own thread. What changed
// is not told: the receiver looks again itself.
//
// A folder that does not exist yet is watched through its nearest existing
// ancestor and taken up when it appears (with a batch, since files may already
// be in it); a folder that goes away is given up the same way (with a batch).
// When the kernel's event queue overflows, the watch is set up afresh and a
// batch is reported, because any change may have been missed.
class FileEventStream {
public:
    using BatchHandler = std::function<void()>;

    // Starts watching before it returns. Nothing when inotify can't be set up.
    static std::unique_ptr<FileEventStream> start(const std::filesystem::path& directory,
                                                  std::chrono::milliseconds latency,
                                                  std::shared_ptr<Scheduler> scheduler, BatchHandler onBatch);

    // Stops for good: when it returns, the inotify descriptor is closed and the
    // thread has ended (unless called from a batch handler, in which case the
    // thread ends right after the handler returns).
    ~FileEventStream();
    void stop();

    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    struct Impl;

private:
    explicit FileEventStream(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<BackgroundTask> task_;
};

}  // namespace quillmere
