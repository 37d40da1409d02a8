#include "SyncCore/Modules/Registry/ModuleRegistry.hpp"

#include "Platform/Logger.hpp"
#include "Platform/PathText.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Desktop/DesktopModules.hpp"
#include "SyncCore/Modules/Dock/DockModule.hpp"
#include "SyncCore/Modules/SettingsPresets.hpp"
#include "SyncCore/Modules/System/SystemModules.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/WorkspaceAppResolver.hpp"
#include "SyncCore/Setup/AppleScriptAdminRunner.hpp"

#include <iterator>
#include <mutex>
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
    return std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home));
}

// The preferences above, chosen when a module first reaches them: building the
// modules then looks at no file, and a program that never captures or applies
// an area never asks which home is whose.
class PreferencesUnderHome final : public PreferencesStore {
public:
    explicit PreferencesUnderHome(std::string home) : home_(std::move(home)) {}

    PreferenceValues read(const std::string& domain) override { return store().read(domain); }
    void write(const std::string& domain, const PreferenceValues& values) override { store().write(domain, values); }
    void remove(const std::string& domain, const std::vector<std::string>& keys) override {
        store().remove(domain, keys);
    }
    void synchronize(const std::string& domain) override { store().synchronize(domain); }
    std::optional<fs::path> domainFile(const std::string& domain) override { return store().domainFile(domain); }

private:
    PreferencesStore& store() {
        std::call_once(chosen_, [this] { store_ = preferencesUnder(home_); });
        return *store_;
    }

    const std::string home_;
    std::once_flag chosen_;
    std::shared_ptr<PreferencesStore> store_;
};

// The application folders of that user: the shared one and the home's own.
std::shared_ptr<const AppResolver> applicationsOf(const std::string& home) {
    return std::make_shared<WorkspaceAppResolver>(
        std::vector<fs::path>{"/Applications", PathText::joined(home, "Applications")});
}

}  // namespace

fs::path dockStateURL(const fs::path& supportDirectory) {
    return PathText::joined(supportDirectory, "modules/dock.json");
}

namespace {

// The Dock and the presets, appended to `modules`.
void addPreferenceAreas(SyncModuleList& modules, const std::shared_ptr<PreferencesStore>& store,
                        const std::shared_ptr<const AppResolver>& resolver, const std::string& home,
                        const fs::path& supportDirectory) {
    modules.push_back(std::make_shared<DockModule>(store, resolver, home, dockStateURL(supportDirectory),
                                                   Logger(std::string(DockModule::loggerLabel))));
    for (auto& preset : SettingsPresets::modules(store, home)) {
        modules.push_back(std::move(preset));
    }
}

std::size_t preferenceAreaCount() { return 1 + SettingsPresets::all().size(); }

}  // namespace

SyncModuleList makeModules(const std::shared_ptr<PreferencesStore>& store,
                           const std::shared_ptr<const AppResolver>& resolver, const std::string& home,
                           const fs::path& supportDirectory) {
    SyncModuleList modules;
    modules.reserve(preferenceAreaCount());
    addPreferenceAreas(modules, store, resolver, home, supportDirectory);
    return modules;
}

SyncModuleList makeDefault(const std::string& home, const fs::path& supportDirectory, const std::string& appName,
                           const std::shared_ptr<CommandRunner>& runner, std::shared_ptr<PrivilegedRunner> privileged,
                           const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter,
                           const SyncModuleList& extraModules) {
    // Displays, wallpaper and browser, then energy, sharing and startup security.
    constexpr std::size_t desktopAndSystemAreas = 6;
    SyncModuleList modules;
    modules.reserve(preferenceAreaCount() + desktopAndSystemAreas + extraModules.size());
    // The resolver holds nothing but its two folders: the Dock and the
    // default browser share one.
    const std::shared_ptr<const AppResolver> applications = applicationsOf(home);
    addPreferenceAreas(modules, std::make_shared<PreferencesUnderHome>(home), applications, home, supportDirectory);
    SyncModuleList desktop = DesktopModules::make(home, applications, wallpaperWriter);
    modules.insert(modules.end(), std::make_move_iterator(desktop.begin()), std::make_move_iterator(desktop.end()));
    if (!privileged) {
        privileged = std::make_shared<AppleScriptAdminRunner>(runner);
    }
    SyncModuleList system = SystemModules::make(runner, privileged, appName);
    modules.insert(modules.end(), std::make_move_iterator(system.begin()), std::make_move_iterator(system.end()));
    modules.insert(modules.end(), extraModules.begin(), extraModules.end());
    return modules;
}

}  // namespace quillmere::ModuleRegistry
