#pragma once

#include "SyncCore/Transports/SyncTransport.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testkit {

// Wraps a real transport and lets a test make its calls fail, hold a pull
// until released (a slow download), or alter what a pull returns (a document
// tampered with after it was hashed). Records every call as "pull:<item>" or
// "push:<item>" in the order they were made.
class FaultInjectingTransport final : public SyncTransport {
public:
    explicit FaultInjectingTransport(std::shared_ptr<SyncTransport> inner);

    void push(const Snapshot& snapshot, const std::string& item) override;
    std::optional<Snapshot> pull(const std::string& item, std::stop_token stop = {}) override;
    std::map<std::string, Snapshot> pullAll(std::stop_token stop = {}) override;
    Channel<TransportEvent> observe() override;

    // The next `count` pushes (every push when count is 0) fail with `error`.
    void failPushes(std::exception_ptr error, std::size_t count = 1);
    // The next `count` pulls (every pull when count is 0) fail with `error`.
    void failPulls(std::exception_ptr error, std::size_t count = 1);
    // Every pull returns what `alter` makes of the real result.
    void alterPulls(std::function<std::optional<Snapshot>(std::optional<Snapshot>)> alter);
    void clearFaults();

    // Pulls block (before reaching the real transport) until released; a stop
    // request ends the wait with CancellationError.
    void holdPulls();
    void releasePulls();
    // Waits in real time, at most `limit`, until `count` pulls are held.
    bool waitForHeldPulls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    std::vector<std::string> calls() const;
    std::vector<Snapshot> pushed() const;
    std::size_t pushCount() const;
    std::size_t pullCount() const;

private:
    std::shared_ptr<SyncTransport> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::exception_ptr pushError_;
    std::size_t pushFailures_ = 0;
    bool pushFailsAlways_ = false;
    std::exception_ptr pullError_;
    std::size_t pullFailures_ = 0;
    bool pullFailsAlways_ = false;
    std::function<std::optional<Snapshot>(std::optional<Snapshot>)> alter_;
    bool holding_ = false;
    std::size_t held_ = 0;
    std::vector<std::string> calls_;
    std::vector<Snapshot> pushed_;
};

}  // namespace quillmere::testkit
