#pragma once

#include "App/Core/Activity/ActivityEntry.hpp"
#include "App/Core/Discovery/DiscoveredMac.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Jobs/RowProgress.hpp"
#include "App/Core/Jobs/SyncJob.hpp"
#include "App/Core/Model/SidebarSection.hpp"
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/Core/Services/ServicesHandle.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Peer/PeerRecord.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Setup/Comparison/InstallPlan.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The model's header names its parts only: whoever calls into a part includes
// that part's header, so a view that reads the fields compiles little of the core.
class AppServices;
class AutoSyncController;
class Bonjour;
class FirstRunModel;
class JobCenter;
class MainExecutor;
class PreferencesStore;
class Scheduler;
class TaskPool;
class Timer;

// The application's one model: what every view reads and every control calls.
// It lives on the main thread (the executor's), reaches the services weakly
// (their owner keeps them for the model's life and shuts them down first), owns the job
// centre, the automatic-sync controller and the first-run state, and hands
// slow work (captures, fetches, comparisons, pairing, installs) to the task
// pool, holding itself weakly there. Actions return at once and never throw;
// their outcomes become fields, job rows and activity lines, and the optional
// `done` callback runs on the main thread once the action has finished.
//
// Build it with `make`: it must live in a shared_ptr for its background work
// to hold it weakly.
class AppModel final : public ObservableObject, public std::enable_shared_from_this<AppModel> {
public:
    using Done = std::function<void()>;
    // Builds the discovery object for this Mac's identity at start-up.
    using DiscoveryFactory = std::function<std::shared_ptr<Bonjour>(const MachineID&)>;

    // What the model is built from. In the app: the live services, the Qt
    // executor, a thread pool, LaunchOptions::current(), the simulated world's
    // virtual Mac when there is one, and the live discovery.
    struct Environment {
        // Held weakly by the model: the caller keeps them as long as the model.
        std::shared_ptr<AppServices> services;
        std::shared_ptr<MainExecutor> main;
        std::shared_ptr<TaskPool> pool;
        LaunchOptions options;
        // The simulated world's second Mac; when present it takes the place of
        // local-network discovery at start-up. Held weakly, like the services.
        std::shared_ptr<AppServices> virtualMac;
        // Absent: nothing is discovered (headless runs without a network).
        DiscoveryFactory makeDiscovery;
        // Carries the secure client's one wait (a busy retry) and automatic sync's quiet
        // times; the services' own scheduler when absent.
        std::shared_ptr<Scheduler> scheduler;
        // Where the first run's done flag is kept; the app's standard user
        // defaults when absent.
        std::shared_ptr<PreferencesStore> userDefaults;
    };

    static std::shared_ptr<AppModel> make(Environment environment);
    ~AppModel() override;

    // The six middle dots shown while no pairing code could be read.
    static constexpr std::string_view codePlaceholder = "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7";
    // Seconds between two reads of the pairing code, and between two looks for
    // an app the user installs by hand; the most looks per watcher and launch.
    static constexpr std::chrono::seconds codeTick{15};
    static constexpr std::chrono::seconds watchInterval{10};
    static constexpr int maxWatchLooks = 1080;
    // The web search engine's query address (HTTPS, path "/search", item "q").
    static constexpr std::string_view searchEngine = "https://www.google.com/search";

    // ---- fixed parts ----
    // The services, kept by their owner for the model's life.
    AppServices& services() const { return *services_; }
    std::shared_ptr<AppServices> servicesPointer() const { return services_.lock(); }
    const std::shared_ptr<AutoSyncController>& autoSyncPointer() const { return autoSync_; }
    AutoSyncController& autoSync() const { return *autoSync_; }
    JobCenter& jobs() const { return *jobs_; }
    // Observed by the window: its `done` switches the root view.
    FirstRunModel& firstRun() const { return *firstRun_; }
    MainExecutor& mainExecutor() const { return *main_; }

    // ---- observed fields, in declaration order ----
    Field<SidebarSection> section{*this, "section", SidebarSection::overview};
    Field<std::optional<MachineInventory>> local{*this, "local"};
    Field<std::vector<PeerRecord>> peers{*this, "peers"};
    Field<std::set<MachineID>> onlinePeers{*this, "onlinePeers"};
    Field<std::vector<DiscoveredMac>> discovered{*this, "discovered"};
    // Whether local-network discovery can run: false from start-up on when
    // there is no discovery at all or its system service (avahi-daemon, the
    // system bus) is missing, following the service as it comes and goes.
    // Pairing by address is then the only way in.
    Field<bool> discoveryAvailable{*this, "discoveryAvailable", true};
    Field<std::optional<MachineID>> selectedPeerID{*this, "selectedPeerID"};
    Field<std::optional<MachineInventory>> remote{*this, "remote"};
    Field<std::optional<SetupReport>> report{*this, "report"};
    Field<bool> isRefreshing{*this, "isRefreshing", false};
    Field<std::optional<std::string>> lastError{*this, "lastError"};
    Field<std::string> pairingCode{*this, "pairingCode", std::string(codePlaceholder)};
    Field<std::optional<std::string>> virtualCode{*this, "virtualCode"};
    Field<std::string> serverStatus{*this, "serverStatus", "Starting\u2026"};
    Field<std::vector<ActivityEntry>> activity{*this, "activity"};
    Field<std::set<std::string>> selectedApps{*this, "selectedApps"};
    Field<std::map<std::string, InstallPlan>> appPlan{*this, "appPlan"};
    Field<std::map<std::string, RowProgress>> appProgress{*this, "appProgress"};
    Field<bool> isInstallingApps{*this, "isInstallingApps", false};
    Field<std::vector<std::string>> lastAppResults{*this, "lastAppResults"};
    Field<std::set<std::string>> selectedTools{*this, "selectedTools"};
    Field<std::string> toolsLog{*this, "toolsLog"};
    Field<bool> isInstallingTools{*this, "isInstallingTools", false};
    Field<std::set<std::string>> selectedSettings{*this, "selectedSettings"};
    Field<bool> isApplyingSettings{*this, "isApplyingSettings", false};

    // ---- state ----
    // Re-reads the paired Macs, sorted by name, and keeps the selection valid.
    void reloadPeers();
    // The selected paired Mac, else the first by name, else nothing.
    std::optional<PeerRecord> selectedPeer() const;
    // One line about the comparison, for the menu-bar panel.
    std::string summary() const;
    // What a Mac that can't discover this one types to reach its server:
    // this computer's addresses as they are now, each with the port when it
    // isn't the usual one (PeerAddress::toReachHere).
    std::vector<std::string> addressesToReachHere() const;

    // ---- activity log ----
    // Adds a line at the front (newest first, 500 kept) and saves activity.json.
    void log(ActivityEntry::Kind kind, std::string text);

    // ---- comparison, pairing, forgetting ----
    void refresh(Done done = {});
    // `done` receives whether the Macs are now paired.
    // Typed text that is no code fails the pairing as a wrong code would,
    // without contacting the other Mac.
    void pair(std::string host, std::uint16_t port, std::string_view typedCode,
              std::function<void(bool)> done = {});
    void pair(std::string host, std::uint16_t port, std::optional<PairingCode::Code> code,
              std::function<void(bool)> done = {});
    void forget(const PeerRecord& peer);

    // ---- start-up ----
    // Runs once: sharing, discovery (or the virtual Mac), paired Macs,
    // automatic sync, the pairing-code ticker, waiting installs, a comparison.
    void start(Done done = {});
    // The simulated world's hook: serves, discovers (and with --uitest-paired
    // pairs with) the virtual Mac in place of local-network discovery.
    void startVirtualMac(ServicesHandle<AppServices> virtualMac, Done done = {});

    // ---- installing missing apps ----
    void installSelectedApps(Done done = {});
    // The last non-empty line of a chunk of output (the chunk itself when it
    // holds only line breaks).
    static std::string lastLine(std::string_view text);

    // ---- Homebrew and terminal tools ----
    void installHomebrew(Done done = {});
    void installSelectedTools(Done done = {});

    // ---- settings ----
    void applySelectedSettings(Done done = {});

    // ---- official sources and waiting installs ----
    void watchForOfficialSourceInstall(const UUID& job, const std::string& bundleID, const std::string& name);
    void resumeStoreWatchers();
    void openInAppStore(const std::string& bundleID, const std::string& name, Done done = {});
    // The opened line comes once the desktop's opener has taken the address;
    // an opener that can't run or fails leaves a failure line instead.
    void openDeveloperSite(const std::string& url, const std::string& name, Done done = {});
    void openWebSearch(const std::string& query, const std::string& name, Done done = {});
    void openOfficialSource(const SyncJob::OfficialSource& source, Done done = {});
    static std::string googleSearchURL(std::string_view query);
    // Watchers still looking (for tests and diagnostics).
    std::size_t activeWatchers() const { return watchers_.size(); }

    // ---- first run (the first-run model holds no reference to this model,
    //      so its actions live here and work through the model's actions) ----
    // Pairs with the Mac the user picked or typed, sending the normalised code.
    void firstRunPair(std::string host, std::uint16_t port, std::string_view typedCode, Done done = {});
    void firstRunPair(std::string host, std::uint16_t port, std::optional<PairingCode::Code> code, Done done = {});
    // Installs the ticked apps, then the ticked tools when Homebrew is here,
    // then applies the ticked settings, and ends the first run on Progress.
    void bringItOver(Done done = {});
    // Ticks the default apps, tools and settings, once per process.
    void seedSelections(const SetupReport& report);

private:
    // One look-out for an app the user installs by hand.
    struct Watcher;
    struct AppBatch;
    struct SettingsBatch;
    struct Private {};

public:
    AppModel(Private, Environment environment);

private:
    void loadActivity();
    std::filesystem::path activityFile() const;
    void updateDiscovered(std::vector<DiscoveredMac> list);
    void pruneSelections(const SetupReport& report);
    void pairingCodeLoop();
    void readPairingCodes();
    void install(const MissingApp& app, const InstallPlan& plan, const PeerRecord& peer, const UUID& job,
                 Done done);
    void installNext(std::shared_ptr<AppBatch> batch);
    void applyNext(std::shared_ptr<SettingsBatch> batch);
    void watchLook(std::uint64_t watcher);
    // Has the desktop open `address`, then logs `opened`, or `failed` + ": " +
    // the error.
    void openAddress(const std::string& address, std::string opened, std::string failed, Done done);
    // A function for Homebrew output: each chunk reaches the model on the main
    // thread (the model held weakly), grows the tool log and becomes the job's detail.
    std::function<void(std::string_view)> homebrewOutput(const UUID& job);
    std::weak_ptr<AppModel> weakSelf() { return weak_from_this(); }
    // Passes automatic sync's lines into the log while the model lives.
    std::function<void(ActivityEntry::Kind, const std::string&)> logForwarder();
    // Runs `work` on the pool and `then` with its outcome on the main thread
    // while the model lives (defined in AppModelWork.hpp).
    template <class Work, class Then>
    void background(Work work, Then then);

    ServicesHandle<AppServices> services_;
    std::shared_ptr<MainExecutor> main_;
    std::shared_ptr<TaskPool> pool_;
    LaunchOptions options_;
    ServicesHandle<AppServices> virtualMac_;
    DiscoveryFactory makeDiscovery_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<AutoSyncController> autoSync_;
    std::unique_ptr<JobCenter> jobs_;
    std::unique_ptr<FirstRunModel> firstRun_;

    Field<bool> started_{*this, "started", false};
    Field<std::shared_ptr<Bonjour>> bonjour_{*this, "bonjour"};

    std::unique_ptr<Timer> codeTicker_;
    std::shared_ptr<void> peersListening_;
    std::uint64_t nextWatcher_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Watcher>> watchers_;
};

}  // namespace quillmere
