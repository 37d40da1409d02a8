/*
 * Puts the sending end of a change channel into the test's hands: events() makes the channel,
 * stores its sender in the shared FakeWatch and returns the receiving end, so the test has no
 * sender until events() has run.
 */
#pragma once

#include "Platform/Channel.hpp"
#include "SyncCore/Watchers/DirectoryWatcher.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace quillmere::testkit {

// A watcher whose changes the test writes, and which tells when its stream ends.
struct FakeWatch {
    FileURL directory;
    std::optional<std::set<std::string>> filenames;
    std::optional<Channel<DirectoryChange>::Sender> sender;
    std::atomic<bool> ended = false;
};

class FakeWatcher final : public DirectoryWatcher {
public:
    explicit FakeWatcher(std::shared_ptr<FakeWatch> watch) : watch_(std::move(watch)) {}
    Channel<DirectoryChange> events() override {
        auto [channel, sender] = Channel<DirectoryChange>::make();
        // Captures the shared watch rather than this watcher, so the flag can still be set after
        // the watcher is gone.
        sender.onTermination([watch = watch_] { watch->ended = true; });
        // A second call of events() replaces the sender kept from the first.
        watch_->sender.emplace(std::move(sender));
        return std::move(channel);
    }

private:
    std::shared_ptr<FakeWatch> watch_;
};

}  // namespace quillmere::testkit
