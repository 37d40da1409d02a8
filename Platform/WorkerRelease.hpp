#pragma once

namespace quillmere {

// A worker loop can run the very task that destroys the loop's owner (the task
// held the owner's last reference). That destructor cannot join its own
// thread: it lets the thread go and calls `markOwnerDestroyed`, and the loop,
// seeing `ownerDestroyed`, returns as soon as the task is over without touching
// the destroyed owner again.
class WorkerRelease {
public:
    WorkerRelease() noexcept : previous_(current()) { current() = &destroyed_; }
    ~WorkerRelease() { current() = previous_; }
    WorkerRelease(const WorkerRelease&) = delete;
    WorkerRelease& operator=(const WorkerRelease&) = delete;

    bool ownerDestroyed() const noexcept { return destroyed_; }

    // Called by an owner's destructor when it runs on one of its own workers.
    static void markOwnerDestroyed() noexcept {
        if (current() != nullptr) *current() = true;
    }

private:
    static bool*& current() noexcept {
        thread_local bool* flag = nullptr;
        return flag;
    }

    bool destroyed_ = false;
    bool* previous_;
};

}  // namespace quillmere
