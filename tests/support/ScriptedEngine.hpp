/*
 * Stands in for the sync engine with scripts in place of real work. localChanged and remoteChanged
 * log the call through record, which hands back a copy of the current script, and then run that
 * copy unlocked; syncAll does the same without logging. One mutex guards the scripts and the log,
 * and a condition variable wakes a test waiting in waitForCalls. Scripts can be swapped at any
 * time and take effect from the next call.
 */
#pragma once

#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/InMemoryStateStore.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "tests/support/RecordingRestarter.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// The engine's three operations the coordinator drives, scripted; every call
// is recorded with the (manual) time it was made.
class ScriptedEngine final : public SyncEngine {
public:
    struct Call {
        std::string operation;  // "local", "remote"
        std::string item;
        Date at;
    };

    // The base class is built before scheduler_, so the parameter is first copied into Parts and
    // asked for its clock, and moved only afterwards.
    ScriptedEngine(const SyncModuleList& modules, std::shared_ptr<SyncTransport> transport, ConflictArchive archive,
                   EngineConfig config, std::shared_ptr<ManualScheduler> scheduler, Logger logger)
        : SyncEngine(Parts{
              .machine = MachineID("MAC-A"),
              .modules = modules,
              .transport = std::move(transport),
              .stateStore = std::make_shared<InMemoryStateStore>(),
              .archive = std::move(archive),
              .config = std::move(config),
              .restarter = std::make_shared<RecordingRestarter>(),
              .clock = scheduler->clock(),
              .logger = std::move(logger),
              .scheduler = scheduler,
          }),
          scheduler_(std::move(scheduler)) {}

    LocalOutcome localChanged(const std::string& item, std::stop_token stop) override {
        // onLocal is passed by reference and read only under record's lock; the script then runs
        // unlocked, so it may wait on the stop token or set another script.
        auto script = record("local", item, onLocal);
        return script(item, stop);
    }
    RemoteOutcome remoteChanged(const std::string& item, std::stop_token stop) override {
        auto script = record("remote", item, onRemote);
        return script(item, stop);
    }
    std::map<std::string, ItemSyncResult> syncAll(std::stop_token) override {
        std::function<std::map<std::string, ItemSyncResult>()> script;
        {
            // No call is logged here, so waitForCalls and calls take no account of syncAll.
            std::lock_guard lock(mutex_);
            script = onSyncAll;
        }
        return script ? script() : std::map<std::string, ItemSyncResult>{};
    }

    void scriptLocal(std::function<LocalOutcome(const std::string&, std::stop_token)> script) {
        std::lock_guard lock(mutex_);
        onLocal = std::move(script);
    }
    void scriptLocal(std::vector<LocalOutcome> outcomes) {
        // Each call copies the std::function, so the list sits behind a shared pointer: with
        // outcomes A and B the first call takes A and the second B, instead of each copy starting
        // at A again.
        auto queue = std::make_shared<std::vector<LocalOutcome>>(std::move(outcomes));
        scriptLocal([queue](const std::string&, std::stop_token) {
            LocalOutcome next = queue->front();
            queue->erase(queue->begin());
            return next;
        });
    }
    void scriptRemote(std::function<RemoteOutcome(const std::string&, std::stop_token)> script) {
        std::lock_guard lock(mutex_);
        onRemote = std::move(script);
    }
    void scriptRemote(std::vector<RemoteOutcome> outcomes) {
        auto queue = std::make_shared<std::vector<RemoteOutcome>>(std::move(outcomes));
        scriptRemote([queue](const std::string&, std::stop_token) {
            RemoteOutcome next = queue->front();
            queue->erase(queue->begin());
            return next;
        });
    }
    void scriptSyncAll(std::function<std::map<std::string, ItemSyncResult>()> script) {
        std::lock_guard lock(mutex_);
        onSyncAll = std::move(script);
    }

    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The count is the total since construction, so calls already made satisfy it at once. It
        // is reached when a call is logged, before its script has finished. After ten real seconds
        // without enough calls the result is false.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    template <typename Script>
    Script record(const char* operation, const std::string& item, const Script& script) {
        std::lock_guard lock(mutex_);
        calls_.push_back({operation, item, scheduler_->now()});
        changed_.notify_all();
        return script;
    }

    std::shared_ptr<ManualScheduler> scheduler_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::function<LocalOutcome(const std::string&, std::stop_token)> onLocal =
        [](const std::string&, std::stop_token) { return LocalOutcome::unchanged(); };
    std::function<RemoteOutcome(const std::string&, std::stop_token)> onRemote =
        [](const std::string&, std::stop_token) { return RemoteOutcome::noRemote(); };
    // While this is empty, syncAll answers with an empty map.
    std::function<std::map<std::string, ItemSyncResult>()> onSyncAll;
};

}  // namespace quillmere::testkit
