#pragma once

#include "App/Core/Activity/ActivityEntry.hpp"
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Services/AutoSyncServices.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "Platform/FileURL.hpp"
#include "Platform/Logger.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::autosync_tests {

// The services as automatic-sync control sees them, over one temporary home:
// the support folder and the iCloud Drive chain live where the app puts them,
// config.json is changed through the real configuration store, and engines
// come from a factory the test chooses. Every engine made is remembered
// (weakly) so a test can tell which are still alive.
class TestAutoSyncServices final : public AutoSyncServices {
public:
    using EngineFactory = std::function<std::shared_ptr<SyncEngine>(TestAutoSyncServices&)>;

    explicit TestAutoSyncServices(std::filesystem::path home)
        : home_(std::move(home)),
          support_(home_ / "Library" / "Application Support" / "Quillmere"),
          cloudDrive_(home_ / "Library" / "Mobile Documents" / "com~apple~CloudDocs"),
          log_(std::make_shared<RecordingLogHandler>()) {
        std::filesystem::create_directories(support_);
    }

    // As the app's services do: the program's cloud folder (and its parents)
    // is created before the engine is built, and a bad config.json is thrown.
    std::shared_ptr<SyncEngine> makeEngine() override {
        EngineFactory factory;
        {
            std::lock_guard lock(mutex_);
            if (makeEngineError_) std::rethrow_exception(makeEngineError_);
            factory = factory_;
        }
        std::filesystem::create_directories(iCloudRoot().path);
        std::shared_ptr<SyncEngine> made = factory(*this);
        std::lock_guard lock(mutex_);
        made_.push_back(made);
        return made;
    }

    void setAutoSync(const std::string& item, bool enabled) override { saveAutoSyncChoice(support_, item, enabled); }

    std::vector<ModuleInfo> moduleList() const override { return modules; }
    void stopFirstAtShutdown(std::function<void()> stop) override { stopFirst_.push_back(std::move(stop)); }
    FileURL iCloudRoot() const override { return FileURL::directory(cloudDrive_ / "Quillmere"); }
    FileURL supportDirectory() const override { return FileURL::directory(support_); }
    Logger logger() const override { return Logger("velmora.app", LogLevel::trace, log_); }

    void setFactory(EngineFactory factory) {
        std::lock_guard lock(mutex_);
        factory_ = std::move(factory);
    }
    void failMakeEngine(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        makeEngineError_ = std::move(error);
    }

    // What the app's services do first as they shut down.
    void shutdown() {
        for (auto stop = stopFirst_.rbegin(); stop != stopFirst_.rend(); ++stop) (*stop)();
        stopFirst_.clear();
    }

    std::size_t enginesMade() const {
        std::lock_guard lock(mutex_);
        return made_.size();
    }
    std::size_t enginesAlive() const {
        std::lock_guard lock(mutex_);
        std::size_t alive = 0;
        for (const auto& engine : made_) alive += engine.expired() ? 0 : 1;
        return alive;
    }

    void writeConfig(std::set<std::string, std::less<>> enabled) const {
        ConfigStore(support_).save(EngineConfig{std::move(enabled), {}});
    }
    void createCloudDrive() const { std::filesystem::create_directories(cloudDrive_); }

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& support() const { return support_; }
    const std::filesystem::path& cloudDrive() const { return cloudDrive_; }

    // The areas automatic sync can carry here, in module order.
    std::vector<ModuleInfo> modules = {{"dock", "Dock"}, {"finder", "Finder"}, {"wallpaper", "Wallpaper"}};

private:
    std::filesystem::path home_;
    std::filesystem::path support_;
    std::filesystem::path cloudDrive_;
    std::shared_ptr<RecordingLogHandler> log_;
    mutable std::mutex mutex_;
    EngineFactory factory_;
    std::exception_ptr makeEngineError_;
    std::vector<std::weak_ptr<SyncEngine>> made_;
    std::vector<std::function<void()>> stopFirst_;
};

// The activity lines the controller wrote, in order.
struct ActivityLines {
    struct Line {
        ActivityEntry::Kind kind;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };
    std::vector<Line> lines;

    AutoSyncController::LogForwarder forwarder() {
        return [this](ActivityEntry::Kind kind, const std::string& text) { lines.push_back({kind, text}); };
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const Line& line : lines) all.push_back(line.text);
        return all;
    }
    bool contains(ActivityEntry::Kind kind, const std::string& text) const {
        for (const Line& line : lines) {
            if (line.kind == kind && line.text == text) return true;
        }
        return false;
    }
    bool anyStartingWith(ActivityEntry::Kind kind, const std::string& prefix) const {
        for (const Line& line : lines) {
            if (line.kind == kind && line.text.starts_with(prefix)) return true;
        }
        return false;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ActivityLines::Line& line) {
    switch (line.kind) {
    case ActivityEntry::Kind::info: out << "info: "; break;
    case ActivityEntry::Kind::success: out << "success: "; break;
    case ActivityEntry::Kind::failure: out << "failure: "; break;
    }
    return out << line.text;
}

}  // namespace quillmere::autosync_tests

namespace quillmere::autosync_tests {

// One controller over a temporary home, driven on a manual main thread with a
// real task pool; the coordinators' timers run on a manual scheduler.
struct Rig {
    testkit::TemporaryDirectory folder;
    ManualMainExecutor main;
    ThreadTaskPool pool{2};
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<TestAutoSyncServices> services = std::make_shared<TestAutoSyncServices>(folder.path() / "home");
    ActivityLines activity;
    std::shared_ptr<AutoSyncController> controller;

    Rig() {
        controller = AutoSyncController::make(services, main, pool, scheduler);
        controller->log = activity.forwarder();
    }
    ~Rig() { controller.reset(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Starts an action and runs the main thread until it says it is done.
    bool await(const std::function<void(AutoSyncController::Done)>& action) {
        bool done = false;
        action([&done] { done = true; });
        return until([&done] { return done; });
    }
    bool restart() {
        return await([this](AutoSyncController::Done done) { controller->restart(std::move(done)); });
    }
    bool setEnabled(const std::string& item, bool on) {
        return await([&](AutoSyncController::Done done) { controller->setEnabled(item, on, std::move(done)); });
    }
    bool setPaused(bool paused) {
        return await([&](AutoSyncController::Done done) { controller->setPaused(paused, std::move(done)); });
    }
    bool seed(const std::string& item) {
        return await([&](AutoSyncController::Done done) { controller->seed(item, std::move(done)); });
    }
    // Runs the main thread until `done` holds, at most 20 s. `done` may look at
    // what real threads change without posting anything, so it is asked again
    // every few milliseconds too.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!main.runUntil(done, std::chrono::milliseconds(5))) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return true;
    }

    const AutoSyncController::ItemRow& row(const std::string& item) const {
        for (const auto& row : controller->rows()) {
            if (row.item == item) return row;
        }
        throw std::out_of_range("no row for " + item);
    }
    std::vector<std::string> enabledRows() const {
        std::vector<std::string> items;
        for (const auto& row : controller->rows()) {
            if (row.enabled) items.push_back(row.item);
        }
        return items;
    }
};

}  // namespace quillmere::autosync_tests
