/*
 * Stands between the code under test and a wrapped transport: push and pull record the call, then
 * apply the scripted fault, and only then reach the inner transport, while pullAll and observe
 * pass straight through unrecorded. One mutex guards the script and the records. It is not held
 * while the inner transport or the alter function runs, so a slow one doesn't block the test's
 * other calls.
 */
#include "tests/support/FaultInjectingTransport.hpp"

#include "Platform/CancellationError.hpp"

namespace quillmere::testkit {

FaultInjectingTransport::FaultInjectingTransport(std::shared_ptr<SyncTransport> inner) : inner_(std::move(inner)) {}

void FaultInjectingTransport::push(const Snapshot& snapshot, const std::string& item) {
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("push:" + item);
        if (pushError_ && (pushFailsAlways_ || pushFailures_ > 0)) {
            failure = pushError_;
            // Only a limited fault counts down: with a count of 2 the value goes 2, 1, 0, the
            // error is dropped at 0, and the third push goes through.
            if (!pushFailsAlways_ && --pushFailures_ == 0) pushError_ = nullptr;
        }
    }
    if (failure) std::rethrow_exception(failure);
    inner_->push(snapshot, item);
    // Reached only when the inner push didn't throw, so pushed_ holds successes while calls_ holds
    // failed attempts too.
    std::lock_guard lock(mutex_);
    pushed_.push_back(snapshot);
}

std::optional<Snapshot> FaultInjectingTransport::pull(const std::string& item, std::stop_token stop) {
    std::exception_ptr failure;
    std::function<std::optional<Snapshot>(std::optional<Snapshot>)> alter;
    {
        std::unique_lock lock(mutex_);
        calls_.push_back("pull:" + item);
        // The hold comes before the fault and the alter function are read, so a test can set
        // either while a pull is held and it takes effect on release.
        if (holding_) {
            ++held_;
            // Wakes waitForHeldPulls, which waits on the same condition variable for held_ to
            // grow.
            changed_.notify_all();
            // The result is the predicate's value: false means a stop request ended the wait while
            // pulls were still on hold.
            const bool released = changed_.wait(lock, stop, [&] { return !holding_; });
            --held_;
            if (!released) throw CancellationError();
        }
        if (pullError_ && (pullFailsAlways_ || pullFailures_ > 0)) {
            failure = pullError_;
            if (!pullFailsAlways_ && --pullFailures_ == 0) pullError_ = nullptr;
        }
        alter = alter_;
    }
    if (failure) std::rethrow_exception(failure);
    std::optional<Snapshot> result = inner_->pull(item, stop);
    // An empty result goes through alter as well, so it can supply a snapshot where there was
    // none.
    return alter ? alter(std::move(result)) : result;
}

std::map<std::string, Snapshot> FaultInjectingTransport::pullAll(std::stop_token stop) {
    return inner_->pullAll(stop);
}

Channel<TransportEvent> FaultInjectingTransport::observe() {
    return inner_->observe();
}

void FaultInjectingTransport::failPushes(std::exception_ptr error, std::size_t count) {
    std::lock_guard lock(mutex_);
    pushError_ = std::move(error);
    pushFailsAlways_ = count == 0;
    pushFailures_ = count;
}

void FaultInjectingTransport::failPulls(std::exception_ptr error, std::size_t count) {
    std::lock_guard lock(mutex_);
    pullError_ = std::move(error);
    pullFailsAlways_ = count == 0;
    pullFailures_ = count;
}

void FaultInjectingTransport::alterPulls(std::function<std::optional<Snapshot>(std::optional<Snapshot>)> alter) {
    std::lock_guard lock(mutex_);
    alter_ = std::move(alter);
}

// Leaves a hold in place: pulls that wait still need releasePulls. The records stay as well.
void FaultInjectingTransport::clearFaults() {
    std::lock_guard lock(mutex_);
    pushError_ = nullptr;
    pushFailsAlways_ = false;
    pushFailures_ = 0;
    pullError_ = nullptr;
    pullFailsAlways_ = false;
    pullFailures_ = 0;
    alter_ = nullptr;
}

void FaultInjectingTransport::holdPulls() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FaultInjectingTransport::releasePulls() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

bool FaultInjectingTransport::waitForHeldPulls(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

std::vector<std::string> FaultInjectingTransport::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Snapshot> FaultInjectingTransport::pushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

std::size_t FaultInjectingTransport::pushCount() const {
    std::lock_guard lock(mutex_);
    return pushed_.size();
}

std::size_t FaultInjectingTransport::pullCount() const {
    std::lock_guard lock(mutex_);
    std::size_t pulls = 0;
    // Counts attempts, failed and cancelled ones included, whereas pushCount counts successes.
    for (const std::string& call : calls_) pulls += call.starts_with("pull:") ? 1 : 0;
    return pulls;
}

}  // namespace quillmere::testkit
