#include "SyncCore/Peer/PeerConnectionWorkers.hpp"

#include "Platform/ThreadName.hpp"

namespace quillmere {

namespace {

void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& thread : threads) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

}  // namespace

PeerConnectionWorkers::PeerConnectionWorkers(std::size_t keepIdle, std::string threadName)
    : keepIdle_(keepIdle), threadName_(std::move(threadName)) {}

PeerConnectionWorkers::~PeerConnectionWorkers() {
    // The last reference may go with one of the pool's own threads; whatever
    // has not been joined by now ends on its own.
    for (auto& [id, thread] : threads_) {
        if (thread.joinable()) thread.detach();
    }
    for (std::thread& thread : finished_) {
        if (thread.joinable()) thread.detach();
    }
}

std::vector<std::thread> PeerConnectionWorkers::takeFinished() {
    std::vector<std::thread> finished;
    finished.swap(finished_);
    return finished;
}

bool PeerConnectionWorkers::submit(std::function<void()> job) {
    std::vector<std::thread> finished;
    {
        std::lock_guard guard(mutex_);
        if (stopped_) return false;
        finished = takeFinished();
        // Every queued job has a waiting thread of its own, so none waits
        // behind another connection.
        if (waiting_ > jobs_.size()) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
        } else {
            // Made under the lock, so the thread is on the list before it can
            // look for itself there.
            std::thread thread(
                [self = shared_from_this(), first = std::move(job)]() mutable { self->work(std::move(first)); });
            ++live_;
            const std::thread::id id = thread.get_id();
            threads_.emplace(id, std::move(thread));
        }
    }
    joinAll(finished);
    return true;
}

bool PeerConnectionWorkers::stop(std::chrono::milliseconds bound) {
    std::vector<std::thread> ended;
    std::vector<std::thread> overrunning;
    {
        std::unique_lock guard(mutex_);
        stopped_ = true;
        jobs_.clear();
        wake_.notify_all();
        const bool fromOwnThread = threads_.contains(std::this_thread::get_id());
        const std::size_t others = fromOwnThread ? 1 : 0;
        ended_.wait_for(guard, bound, [&] { return live_ <= others; });
        ended = takeFinished();
        for (auto& [id, thread] : threads_) {
            if (id == std::this_thread::get_id()) {
                thread.detach();
            } else {
                overrunning.push_back(std::move(thread));
            }
        }
        threads_.clear();
    }
    joinAll(ended);
    const bool allJoined = overrunning.empty();
    for (std::thread& thread : overrunning) thread.detach();
    return allJoined;
}

std::size_t PeerConnectionWorkers::liveThreads() const {
    std::lock_guard guard(mutex_);
    return live_;
}

void PeerConnectionWorkers::work(std::function<void()> first) {
    ThreadName::setCurrent(threadName_);
    std::function<void()> job = std::move(first);
    while (true) {
        job();
        job = nullptr;  // lets go of whatever the job held before waiting
        std::unique_lock guard(mutex_);
        if (!stopped_ && waiting_ < keepIdle_) {
            ++waiting_;
            wake_.wait(guard, [this] { return stopped_ || !jobs_.empty(); });
            --waiting_;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
                continue;
            }
        }
        // Ending: the thread moves itself to the list of those to join.
        const auto self = threads_.find(std::this_thread::get_id());
        if (self != threads_.end()) {
            finished_.push_back(std::move(self->second));
            threads_.erase(self);
        }
        --live_;
        ended_.notify_all();
        return;
    }
}

}  // namespace quillmere
