#include "SyncCore/Modules/Registry/ModuleRegistry.hpp"

#include "Platform/Logger.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Desktop/DesktopModules.hpp"
#include "SyncCore/Modules/Dock/DockModule.hpp"
#include "SyncCore/Modules/SettingsPresets.hpp"
#include "SyncCore/Modules/System/SystemModules.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/WorkspaceAppResolver.hpp"
#include "SyncCore/Setup/AppleScriptAdminRunner.hpp"

#include <system_error>

namespace quillmere::ModuleRegistry {

namespace {

namespace fs = std::filesystem;

// The preferences under `home`. For the user running the program that is the
// process-wide instance, so every part of the program shares one cache of each
// domain; another home (a test's, a tool's) gets files of its own.
std::shared_ptr<PreferencesStore> preferencesUnder(const std::string& home) {
    std::error_code error;
    if (fs::equivalent(home, PreferencesFiles::currentUserHome(), error)) {
        return std::make_shared<CFPreferencesStore>();
    }
    return std::make_shared<CFPreferencesStore>(
        std::make_shared<PreferencesFiles>(home, PreferencesFiles::currentHostUUID()));
}

// The application folders of that user: the shared one and the home's own.
std::shared_ptr<const AppResolver> applicationsOf(const std::string& home) {
    return std::make_shared<WorkspaceAppResolver>(std::vector<fs::path>{"/Applications", fs::path(home) / "Applications"});
}

}  // namespace

fs::path dockStateURL(const fs::path& supportDirectory) {
    return supportDirectory / "modules" / "dock.json";
}

SyncModuleList makeModules(const std::shared_ptr<PreferencesStore>& store,
                           const std::shared_ptr<const AppResolver>& resolver, const std::string& home,
                           const fs::path& supportDirectory) {
    SyncModuleList modules;
    modules.push_back(std::make_shared<DockModule>(store, resolver, home, dockStateURL(supportDirectory),
                                                   Logger(std::string(DockModule::loggerLabel))));
    for (auto& preset : SettingsPresets::modules(store, home)) {
        modules.push_back(std::move(preset));
    }
    return modules;
}

SyncModuleList makeDefault(const std::string& home, const fs::path& supportDirectory, const std::string& appName,
                           const std::shared_ptr<CommandRunner>& runner, std::shared_ptr<PrivilegedRunner> privileged,
                           const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter,
                           const SyncModuleList& extraModules) {
    SyncModuleList modules = makeModules(preferencesUnder(home), applicationsOf(home), home, supportDirectory);
    const SyncModuleList desktop = DesktopModules::make(home, applicationsOf(home), wallpaperWriter);
    modules.insert(modules.end(), desktop.begin(), desktop.end());
    if (!privileged) {
        privileged = std::make_shared<AppleScriptAdminRunner>(runner);
    }
    const SyncModuleList system = SystemModules::make(runner, privileged, appName);
    modules.insert(modules.end(), system.begin(), system.end());
    modules.insert(modules.end(), extraModules.begin(), extraModules.end());
    return modules;
}

}  // namespace quillmere::ModuleRegistry
