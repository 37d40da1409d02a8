#include "SyncCore/Peer/PeerConnectionWorkers.hpp"

#include "Platform/ThreadName.hpp"

#include <thread>

namespace quillmere {

PeerConnectionWorkers::PeerConnectionWorkers(std::size_t keepIdle, std::string threadName)
    : keepIdle_(keepIdle), threadName_(std::move(threadName)) {}

void PeerConnectionWorkers::submit(std::function<void()> job) {
    {
        std::lock_guard guard(mutex_);
        // Every queued job has a waiting thread of its own, so none waits
        // behind another connection.
        if (waiting_ > jobs_.size()) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return;
        }
    }
    std::thread([self = shared_from_this(), first = std::move(job)]() mutable { self->work(std::move(first)); })
        .detach();
}

void PeerConnectionWorkers::stop() {
    std::lock_guard guard(mutex_);
    stopped_ = true;
    wake_.notify_all();
}

void PeerConnectionWorkers::work(std::function<void()> first) {
    ThreadName::setCurrent(threadName_);
    std::function<void()> job = std::move(first);
    while (true) {
        job();
        job = nullptr;  // lets go of whatever the job held before waiting
        std::unique_lock guard(mutex_);
        if (stopped_ || waiting_ >= keepIdle_) return;
        ++waiting_;
        wake_.wait(guard, [this] { return stopped_ || !jobs_.empty(); });
        --waiting_;
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
}

}  // namespace quillmere
