#pragma once

#include "App/Core/Services/AppServices.hpp"
#include "Platform/Clock.hpp"
#include "Platform/FileURL.hpp"
#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"
#include "SyncCore/Setup/Install/AppStoreLookup.hpp"
#include "SyncCore/Setup/Install/SettingsApplier.hpp"
#include "SyncCore/Setup/Inventory/AppScanner.hpp"
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/URLFetch.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Everything the services are built from (`AppServices::Parts`). Production
// fills it from this Mac (`AppServices::makeLive`); a simulated world fills it
// with its own folders, fixtures and fakes. The defaults are inert: no app
// folder is scanned and no Homebrew is looked for. Apart from AppServices.hpp
// so that what only uses the services never sees the core types it holds.
struct AppServicesParts {
    MachineID machineID;
    // Sent to peers and shown in the app.
    std::string machineName;
    std::filesystem::path home;
    FileURL supportDirectory;
    // The program's folder in the cloud drive; created only when an engine is built.
    FileURL iCloudRoot;
    SyncModuleList modules;
    AppScanner scanner{std::filesystem::path{}, std::filesystem::path{}};
    ToolInspector inspector{std::make_shared<ProcessCommandRunner>(), std::vector<std::string>{}};
    // The bounded runner of what a capture runs (the inspector's commands and
    // the settings areas' readings), when it is a real one: stopped first at
    // shutdown, so a command that hangs keeps nothing waiting.
    std::shared_ptr<ProcessCommandRunner> captureRunner;
    // Runs brew and the desktop's open command.
    std::shared_ptr<CommandRunner> toolRunner = std::make_shared<ProcessCommandRunner>();
    std::shared_ptr<ProcessRestarter> restarter = std::make_shared<NoRestarter>();
    // Seconds to wait after restarting processes when settings are applied.
    double settle = 1.5;
    AppStoreLookup appStore{};
    // 0: any free port.
    std::uint16_t preferredPort = AppServices::livePreferredPort;
    bool loopbackOnly = false;
    // This computer's network addresses that another Mac may type to reach
    // it, read anew at each call (the network changes under a running app).
    // None by default; production reads the interfaces.
    std::function<std::vector<std::string>()> interfaceAddresses = [] { return std::vector<std::string>{}; };
    Logger logger{AppServices::loggerLabel, LogLevel::info};

    // A fixed cask catalogue for every comparison instead of Homebrew's
    // downloaded one: the simulated worlds set their fixture catalogue here.
    std::optional<CaskCatalog> caskCatalog;
    // How the downloaded catalogue is fetched when there is no fixed one.
    URLFetch caskFetch = CaskCatalog::urlSessionFetch;
    // The current time for caches, pairing and sealing; the system clock by default.
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    // Waits and timers (settle times, a busy peer's retry, automatic
    // sync's watchers); a system scheduler of the services' own by
    // default. A system scheduler given here is the services' to stop.
    std::shared_ptr<Scheduler> scheduler = std::make_shared<SystemScheduler>();
};

}  // namespace quillmere
