/*
 * Assembles an AppServices from test doubles that a test can hold on to and steer. The constructor
 * fills parts from the shared helpers, and make() hands parts to the new services, so the test and
 * the services share one clock, scheduler, log and set of runners. Changes to parts, made directly
 * or through withHomebrew(), therefore belong between construction and make().
 */
#pragma once

#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Setup/Install/AppStoreLookup.hpp"
#include "SyncCore/Setup/Inventory/AppScanner.hpp"
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"
#include "tests/support/JSONFileModule.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::testkit {

// One Mac's services over a temporary home: a settings area kept in a JSON
// file, scripted commands, a manual clock and a recorded log. Nothing here
// reaches the user's own files, Homebrew or the network.
struct ServicesHome {
    // Declared first, so the directory exists before the constructor takes paths from it and is
    // destroyed after the other members.
    TemporaryDirectory home;
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Takes the clock above, so the two must keep this order: members are initialised in the order
    // of their declaration.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock);
    std::shared_ptr<ScriptedCommandRunner> tools = std::make_shared<ScriptedCommandRunner>();
    std::shared_ptr<ScriptedCommandRunner> inspectorRunner = std::make_shared<ScriptedCommandRunner>();
    std::shared_ptr<JSONFileModule> dock;

    explicit ServicesHome(std::string name = "This Mac") {
        dock = std::make_shared<JSONFileModule>("dock", home.path() / "dock.json");
        inspectorRunner->answer({"/usr/bin/xcode-select", "-p"}, 0, "/Library/Developer/CommandLineTools\n");
        // The ID must be built before the next line moves the name away. "This Mac" gives
        // "MAC-This Mac".
        parts.machineID = MachineID("MAC-" + name);
        parts.machineName = std::move(name);
        parts.home = home.path();
        parts.supportDirectory = FileURL::directory(support());
        parts.iCloudRoot = FileURL::directory(home.path() / "Library/Mobile Documents/com~apple~CloudDocs/Quillmere");
        parts.modules = {dock};
        parts.scanner = AppScanner(home.path() / "Applications-system", home.path() / "Applications");
        parts.inspector = ToolInspector(inspectorRunner, {}, [](const std::string&) { return false; });
        parts.toolRunner = tools;
        parts.settle = 0;
        parts.appStore = AppStoreLookup{[](const std::string& url) -> std::string {
                                            throw std::runtime_error("no network in tests: " + url);
                                        },
                                        AppStoreHosts{}};
        // No fixed port is asked for, so tests take the real one from startServer() or port().
        parts.preferredPort = 0;
        parts.loopbackOnly = true;
        parts.logger = Logger(AppServices::loggerLabel, LogLevel::info, log);
        parts.caskFetch = [](const std::string& url) -> std::string {
            throw std::runtime_error("no network in tests: " + url);
        };
        parts.clock = clock;
        parts.scheduler = scheduler;
    }

    std::filesystem::path support() const { return home.path() / "Library/Application Support/Quillmere"; }

    // Homebrew installed at a fake path that no process is ever started from.
    void withHomebrew(const std::string& brew = "/opt/homebrew/bin/brew") {
        // Replaces the inspector that found no Homebrew, so call it before make(). The predicate
        // captures brew by value because it outlives this call, and the argument may be a
        // temporary.
        parts.inspector = ToolInspector(inspectorRunner, {brew}, [brew](const std::string& p) { return p == brew; });
    }

    std::shared_ptr<AppServices> make(AppServices::KeyPlace keys = AppServices::KeyPlace::supportFolderFile) const {
        return std::make_shared<AppServices>(parts, keys);
    }

    AppServices::Parts parts;
};

}  // namespace quillmere::testkit
