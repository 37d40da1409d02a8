#pragma once

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/Core/Discovery/Discovery.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/App/Core/Services/ServicesFixture.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/FakeServiceDiscovery.hpp"
#include "tests/support/PeerThreadsEnd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A minimal app bundle as the app scan finds it: D/F.app with its Info.plist
// (and an App Store receipt when asked).
inline void writeApp(const std::filesystem::path& folder, const std::string& name, const std::string& bundleID,
                     const std::string& version, bool receipt = false) {
    const auto contents = folder / (name + ".app") / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" << bundleID << "</string>"
           "<key>CFBundleName</key><string>" << name << "</string>"
           "<key>CFBundleShortVersionString</key><string>" << version << "</string>"
           "<key>CFBundleExecutable</key><string>" << name << "</string>"
           "</dict></plist>\n";
    std::ofstream(contents / "MacOS" / name) << "****************";
    if (receipt) {
        std::filesystem::create_directories(contents / "_MASReceipt");
        std::ofstream(contents / "_MASReceipt" / "receipt") << "fixture";
    }
}

// Homebrew as the installs meet it: reads the Brewfile it is given, writes its
// output from a thread of its own (as a child's output is read), and fails
// when the Brewfile names a "broken" item. Every other command (the desktop's
// opener) is recorded and succeeds.
class BrewRunner final : public CommandRunner {
public:
    using CommandRunner::run;
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment&, const CommandOutputHandler& onOutput) override {
        std::string brewfile;
        for (const auto& argument : arguments) {
            if (argument.starts_with("--file=")) {
                std::ifstream in(argument.substr(7));
                brewfile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        {
            std::lock_guard guard(mutex_);
            std::vector<std::string> call{executable};
            call.insert(call.end(), arguments.begin(), arguments.end());
            calls_.push_back(std::move(call));
            if (!brewfile.empty()) brewfiles_.push_back(brewfile);
        }
        if (brewfile.empty() && openerMissing) {
            throw SetupError::commandLaunchFailed(executable, "No such file or directory");
        }
        if (brewfile.empty()) return CommandResult{openStatus.load(), "", openStatus.load() ? "no application knows it" : ""};
        const bool broken = brewfile.find("broken") != std::string::npos;
        if (onOutput) {
            std::thread reader([&] {
                onOutput("Using the Brewfile\n");
                onOutput(broken ? "Error: broken\n\n" : "brew bundle complete\n\n");
            });
            reader.join();
        }
        return CommandResult{broken ? 1 : 0, "", broken ? "Error: no bottle for broken" : ""};
    }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // The exit status of every command that is not Homebrew's (the opener).
    std::atomic<int> openStatus{0};
    // The opener is not on this machine: it can't even start.
    std::atomic<bool> openerMissing{false};

    std::vector<std::string> brewfiles() const {
        std::lock_guard guard(mutex_);
        return brewfiles_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    std::vector<std::string> brewfiles_;
};

// A settings area over a JSON file that says it needs administrator rights or
// a log-out, as some real areas do.
class FlaggedModule final : public DescribedModule {
public:
    FlaggedModule(std::shared_ptr<JSONFileModule> inner, std::string displayName, bool admin, bool logout)
        : DescribedModule({.id = inner->id(),
                           .itemID = inner->itemID(),
                           .displayName = std::move(displayName),
                           .watchPaths = inner->watchPaths(),
                           .requiresLogout = logout,
                           .requiresAdmin = admin}),
          inner_(std::move(inner)) {}
    JSONValue capture() override { return inner_->capture(); }
    void apply(const Snapshot& snapshot) override { inner_->apply(snapshot); }
    JSONFileModule& file() { return *inner_; }

private:
    std::shared_ptr<JSONFileModule> inner_;
};

// Another Mac on 127.0.0.1: complete services over a temporary home of their
// own, with their peer server started.
struct OtherMac {
    ServicesHome home;
    std::shared_ptr<AppServices> services;
    std::uint16_t port = 0;

    explicit OtherMac(std::string name = "Studio", bool serve = true,
                      const std::function<void(ServicesHome&)>& configure = {})
        : home(std::move(name)) {
        if (configure) configure(home);
        services = home.make();
        if (serve) port = services->startServer();
    }
    std::string code() { return services->pairing()->currentCode(home.clock->now()); }
};

// This Mac's app model over services in a temporary home, a manual main
// executor on the services' own clock, and work run inline: after an action
// the test runs the executor to see it finish. Discovery runs over a network
// the test plays by hand.
struct ModelFixture {
    ServicesHome home{"This Mac"};
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>(home.clock);
    std::shared_ptr<TaskPool> pool = std::make_shared<InlineTaskPool>();
    std::shared_ptr<FakeServiceDiscovery> network = std::make_shared<FakeServiceDiscovery>();
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    // When set, the first run's flag is kept here instead of in `defaults`.
    std::shared_ptr<PreferencesStore> userDefaults;
    LaunchOptions options;
    std::shared_ptr<BrewRunner> brew = std::make_shared<BrewRunner>();
    std::shared_ptr<AppServices> services;
    std::shared_ptr<AppServices> virtualMac;

    // Discovery as the app makes it; false: none at all, as in a run
    // without any network service.
    bool withDiscovery = true;

    ModelFixture() { home.parts.toolRunner = brew; }
    // Another Mac's model (its own name and identity) beside this one.
    explicit ModelFixture(std::string name) : home(std::move(name)) { home.parts.toolRunner = brew; }

    // A Mac paired in name only: no key is kept for it, so a comparison with
    // it fails at once without touching the network.
    void storePeer(const std::string& name = "Studio") {
        PeerRecord record;
        record.machineID = MachineID("ID-" + name);
        record.name = name;
        record.host = "127.0.0.1";
        record.port = 1;
        services->pairing()->savePeer(record);
        model->reloadPeers();
    }
    std::shared_ptr<AppModel> model;

    AppModel& build() {
        if (!services) services = home.make();
        AppModel::Environment environment;
        environment.services = services;
        environment.main = main;
        environment.pool = pool;
        environment.options = options;
        environment.virtualMac = virtualMac;
        if (withDiscovery) {
            environment.makeDiscovery = [network = network](const MachineID& me) {
                return std::make_shared<Bonjour>(me, network);
            };
        }
        environment.scheduler = home.scheduler;
        environment.userDefaults = userDefaults ? userDefaults : defaults;
        model = AppModel::make(std::move(environment));
        return *model;
    }

    // Runs an action to its end: the executor until `done` was called.
    template <class Action>
    void finish(Action action) {
        bool done = false;
        action([&done] { done = true; });
        ASSERT_TRUE(main->runUntil([&] { return done; }, std::chrono::seconds(30))) << "the action never finished";
    }

    // Pairs this Mac with `other` through the model, to the end of the
    // comparison that follows.
    bool pairWith(OtherMac& other) {
        bool result = false;
        bool done = false;
        model->pair("127.0.0.1", other.port, other.code(), [&](bool ok) {
            result = ok;
            done = true;
        });
        EXPECT_TRUE(main->runUntil([&] { return done; }, std::chrono::seconds(30)));
        return result;
    }

    // The activity lines' texts, newest first.
    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const auto& entry : model->activity()) texts.push_back(entry.text);
        return texts;
    }
    bool logged(ActivityEntry::Kind kind, const std::string& text) const {
        const auto& list = model->activity();
        return std::any_of(list.begin(), list.end(),
                           [&](const ActivityEntry& e) { return e.kind == kind && e.text == text; });
    }
};

// The model's job of that title; throws when there is none.
inline const SyncJob& job(const AppModel& model, const std::string& title) {
    const auto& list = model.jobs().jobs();
    const auto found = std::find_if(list.begin(), list.end(), [&](const SyncJob& j) { return j.title == title; });
    if (found == list.end()) throw std::runtime_error("no job " + title);
    return *found;
}

}  // namespace quillmere::testkit
