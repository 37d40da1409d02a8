#pragma once

#include "App/Core/Services/AutoSyncServices.hpp"
#include "App/Core/Services/LockedBox.hpp"
#include "Platform/InstanceLock.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {

// Declared only: what uses the services names these types, and includes their
// headers where it looks inside them. The record of parts is in ServiceParts.hpp.
struct AppRecord;
struct AppServicesParts;
struct BrewfileEntry;
class Clock;
struct ComparisonOptions;
class InventoryCache;
class LogHandler;
class MainExecutor;
struct MachineID;
struct MachineInventory;
struct OwnServer;
class PairingStore;
class PeerKeyStore;
struct PeerRecord;
class PeerRequestHandler;
class PeerServer;
class Scheduler;
struct SettingsApplyResult;
struct SetupReport;
class ThreadTaskPool;

// Another copy of the program already uses the folder of files this one would
// use: this copy must end without writing anything there.
class AppAlreadyRunning final : public std::runtime_error {
public:
    explicit AppAlreadyRunning(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// The lock that keeps one copy of the program per folder of files can't be
// taken, and the launch stops (see AppServices::holdFilesFolder). Its text
// names the file, why and what to do; the lock's own failure, with the
// system's error, is nested in it (std::nested_exception), and so the class
// can't be final: std::throw_with_nested derives from it.
class FilesFolderUnlockable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one object through which the app reaches the core library for this Mac.
// Built once per process from a record of parts: production builds the record
// from the real Mac (`live`), the simulated worlds build records of their own,
// and both go through the same constructor, so every operation behaves alike.
// It owns the pairing store, the peer key store, the running peer server with
// its bound port, and a cache of this Mac's inventory.
//
// The operations that take time (capture, peer fetch, comparison, installs,
// settings, the server's start) block their caller: the model runs them on its
// task pool, and several may run at once. The others are for the main thread.
class AppServices final : public AutoSyncServices, public std::enable_shared_from_this<AppServices> {
public:
    static constexpr const char* appName = "Quillmere";
    static constexpr const char* bundleIdentifier = "com.mossgrange.quillmere";
    static constexpr const char* loggerLabel = "velmora.app";
    static constexpr std::uint16_t livePreferredPort = 47831;
    // How long a captured inventory answers peers.
    static constexpr double peerInventoryMaxAge = 20.0;
    // How long a capture waits for each command it runs (Homebrew's, the
    // command-line-tools probe, a settings area's reading) before it ends the
    // command and goes on without it: a large installation's bundle dump takes
    // tens of seconds.
    static constexpr std::chrono::minutes captureCommandLimit{2};

    // Everything the services are built from: see ServiceParts.hpp.
    using Parts = AppServicesParts;

    // Where peer session keys are kept.
    enum class KeyPlace {
        // The system key store (this build's Keychain stand-in under the home folder).
        keychain,
        // A file in "peer-keys" of the support folder: every services object of
        // a simulated world keeps its keys apart from the user's.
        supportFolderFile,
    };

    // Builds the object: the pairing store over supportDirectory/peers.json
    // (a damaged file is set aside once, with an error line) and the key store.
    // Builds no server, no engine and no inventory. Throws SetupError, or the
    // file system's error when a damaged peers.json can't be set aside.
    explicit AppServices(Parts parts, KeyPlace keys = KeyPlace::keychain);
    // Shuts down (see `shutdown`) when that has not been done yet.
    ~AppServices() override;
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // --- Production wiring -------------------------------------------------

    // What a start that can't go on does. The app shows a critical box and
    // leaves; tests record both and carry on.
    struct LaunchExit {
        // The critical alert: its message and its informative text. The
        // default writes both to standard error.
        std::function<void(const std::string& message, const std::string& informative)> showAlert;
        // One line on standard error (a simulated world that couldn't be built).
        std::function<void(const std::string& line)> printError;
        // Ends the process; std::exit by default. When it returns (tests),
        // `live` returns nothing.
        std::function<void(int status)> exit;
        // An information box that tells a second copy on the same files why it
        // ends: its message and informative text. Nothing by default (the
        // log line says it).
        std::function<void(const std::string& message, const std::string& informative)> showInformation;
    };

    struct LiveOptions {
        // "--uitest": the services come from `makeWorld`.
        bool uitest = false;
        std::function<std::shared_ptr<AppServices>()> makeWorld;
        // The user's home folder; the account's by default.
        std::filesystem::path home;
        // Where the services' log lines go; standard error when absent.
        std::shared_ptr<LogHandler> logHandler;
        LaunchExit exit;
    };

    // The services of this process: the simulated world's under "--uitest",
    // else this Mac's. A failure ends the process (the alert and status 1, or
    // "--uitest setup failed: " and the error); never returns nothing unless
    // the injected exit returned.
    static std::shared_ptr<AppServices> live(LiveOptions options);

    // This Mac's services under `home`: the support folder (0700), config.json
    // when missing (no area enabled), this Mac's identity (a damaged
    // machine.json set aside once), the modules, the runners. Throws.
    // `adjust` may change the record before the services are built (the
    // launch benchmark serves on the loopback address only).
    static std::shared_ptr<AppServices> makeLive(const std::filesystem::path& home,
                                                 std::shared_ptr<LogHandler> logHandler = nullptr,
                                                 const std::function<void(Parts&)>& adjust = {});

    // Takes the lock that keeps one copy of the program per folder of files
    // (its lock file, created when missing, is all it writes) and holds it for
    // the life of the process. Throws AppAlreadyRunning when another process
    // holds it. When it can't be taken for another reason: in a folder that
    // can't be written (a read-only mount holding no lock file yet), logs one
    // warning line to `logHandler` (standard error when absent) and goes on
    // without it; anywhere else throws FilesFolderUnlockable with
    // `lockUnavailableText`, and the launch stops. True when the lock is held.
    static bool holdFilesFolder(const std::filesystem::path& folder, std::shared_ptr<LogHandler> logHandler = nullptr);
    // What writes cut short (a kill, a forced end) left behind: the temporary
    // files of the whole-file replacements in the support folder (its own
    // files, modules/, peer-keys/, state/ and each item's folder in
    // conflicts/), of any age, since no other copy writes there while this
    // process holds the folder's lock: call it only then, before anything is
    // written. Best effort; returns how many it removed.
    static std::size_t removeInterruptedWrites(const std::filesystem::path& supportDirectory);
    // The same in the folders outside the support folder where this Mac's
    // services replace files of their own (the preference files, the key
    // file under Library/Keychains, the Homebrew install script under
    // Library/Caches, and the login entry's folder when given), for those
    // files only. These folders are not under the lock, so only what is
    // older than a minute goes.
    static std::size_t removeInterruptedWritesAtHome(const std::filesystem::path& home,
                                                     const std::optional<std::filesystem::path>& loginEntry);
    static constexpr const char* interruptedWritesMessage = "removed temporary files of interrupted writes";
    // What stops the launch when the lock can't be taken: the lock file, why,
    // and what the user can do about it.
    static std::string lockUnavailableText(const InstanceLock::Unavailable& error);
    static constexpr const char* lockFileName = "quillmere.lock";
    static constexpr const char* unlockedFolderMessage =
        "couldn't lock the folder of files against a second copy; going on without the lock";
    static std::string alreadyRunningMessage();
    static std::string alreadyRunningInformative();

    // The two texts of the start-up alert for an error text: the error, then
    // what to do. `systemError`, the system's error number behind it where one
    // is known, picks the advice: a full disk (ENOSPC) or a spent quota
    // (EDQUOT) asks for space, since moving the folder aside frees none (and
    // starting fresh means pairing every Mac again); anything else, moving the
    // folder aside.
    static std::string launchFailureMessage();
    static std::string launchFailureInformative(const std::string& errorText,
                                                std::optional<int> systemError = std::nullopt);

    // This Mac's identity from the folder's machine.json. A file that is there
    // but isn't a machine record is set aside, an error line logged, and one
    // more attempt made; a failure the system refused (to read, to create) is
    // thrown as it is, its error number behind it.
    static MachineID loadMachineID(const std::filesystem::path& supportDirectory, const Logger& logger,
                                   const Clock& clock);

    // The key store for `place`.
    static std::shared_ptr<PeerKeyStore> makePeerKeys(const std::filesystem::path& supportDirectory,
                                                      const std::filesystem::path& home, KeyPlace place);

    // --- State -------------------------------------------------------------

    const Parts& parts() const { return parts_; }
    const std::shared_ptr<PairingStore>& pairing() const { return pairing_; }
    // Always set in this build.
    const std::shared_ptr<PeerKeyStore>& peerKeys() const { return peerKeys_; }
    // What to tell the user when the key store's file was there but couldn't
    // be read as these services were built (logged then as an error, once):
    // paired Macs then read as not paired and no pairing can be saved.
    const std::optional<std::string>& keyStoreDamage() const { return keyStoreDamage_; }
    static std::string damagedKeyFileText(const std::filesystem::path& file);
    InventoryCache& cache() { return cache_; }
    // The running peer server; nothing until a start succeeded.
    std::shared_ptr<PeerServer> server() const { return server_.get(); }
    // The port the peer server is bound to; 0 while none runs.
    std::uint16_t port() const { return port_->get(); }
    // The port other Macs are told: the bound one, else the preferred one
    // (before the server started, or when it couldn't).
    std::uint16_t announcedPort() const;

    // The handler of the sealed peer routes; nothing without a key store.
    std::shared_ptr<PeerRequestHandler> secureRoutes();
    // This Mac's inventory for peers: reused for up to 20 s after a capture.
    MachineInventory cachedInventory();

    // --- Operations --------------------------------------------------------

    // Starts the peer server on the preferred port, else (with a warning
    // line) on a free one; returns the bound port. Throws SetupError when
    // neither binds; the previous server and port stay.
    std::uint16_t startServer();

    // This Mac's inventory; `fresh` captures unless the stored one ended at
    // this very instant (or later, after the clock went back).
    MachineInventory localInventory(bool fresh);
    // A paired Mac's inventory over the sealed exchange; its errors pass through.
    // A saved address that now leads to this Mac's own server fails as
    // AddressLeadsHere, before anything is sent; the record is kept.
    MachineInventory fetchInventory(const PeerRecord& peer);
    // Where this Mac's own server listens, for the secure client to refuse:
    // the bound port (0 while none runs) and whether on 127.0.0.1 alone.
    OwnServer ownServer() const;
    // The setup report of the two inventories, its notes filled. Never throws.
    SetupReport compare(const MachineInventory& local, const MachineInventory& remote);
    ComparisonOptions comparisonOptions() const;

    // Installs bundle entries with Homebrew. `onOutput` is called on the
    // runner's reading thread. Throws SetupError::homebrewMissing, or the
    // installer's error (the cache then stays as it was).
    void installTools(const std::vector<BrewfileEntry>& entries, const CommandOutputHandler& onOutput);
    // Writes the Homebrew install script and has the desktop open it.
    void bootstrapHomebrew();
    // Brings the other Mac's values at `paths` of `item` over. The cache is
    // emptied whether it succeeds or throws. The result is `SettingsApplier::Result`.
    SettingsApplyResult applySettings(const std::string& item, const std::vector<std::vector<std::string>>& paths,
                                      const MachineInventory& from);
    // Opens the app's App Store page. Throws the lookup's error, the opener's
    // refusal, or SetupError::commandFailed ("open").
    void openInAppStore(const std::string& bundleID, const std::string& name);
    // The first installed app, in scan order, whose bundle identifier is in
    // the set; scans afresh each time.
    std::optional<AppRecord> installedApp(const std::set<std::string>& matching);
    // Follows a paired Mac to a new address; an unknown Mac, an unchanged
    // address or a failed save changes nothing on disk. Main thread.
    void updateAddress(const MachineID& machine, const std::string& host, std::uint16_t port);
    // Hands the address to the desktop's opener in the background and
    // returns at once. `outcome`, when given, hears on that background thread
    // how it went: nothing for an address opened, else the error (an address
    // the opener refuses, an opener that can't run or that failed).
    using OpenOutcome = std::function<void(std::exception_ptr failure)>;
    void openURL(const std::string& address, OpenOutcome outcome = {});

    // Automatic sync's needs (main thread).
    std::shared_ptr<SyncEngine> makeEngine() override;
    void setAutoSync(const std::string& item, bool enabled) override;
    std::vector<ModuleInfo> moduleList() const override;
    void stopFirstAtShutdown(std::function<void()> stop) override;
    FileURL iCloudRoot() const override;
    FileURL supportDirectory() const override;
    Logger logger() const override;

    // The pairing store's code source.
    static std::string pairingCodeGenerator();

    // --- Threads -------------------------------------------------------------

    // The pool the app's model hands its slow work to: made on first use,
    // owned here and stopped by `shutdown`; afterwards it drops what it is given.
    std::shared_ptr<ThreadTaskPool> taskPool();

    // The timers and waits of everything these services build (the engine,
    // its transport and watchers) and of the app's model and automatic sync.
    const std::shared_ptr<Scheduler>& scheduler() const;

    // The app's main-thread executor, given by whoever assembles the app (the
    // model is given the same one) and stopped by `shutdown`, after everything
    // else: what the stopped threads posted on their way out is dropped, not
    // run against a model that is going away. One given after `shutdown` is
    // stopped at once. Main thread.
    void adoptMainExecutor(std::shared_ptr<MainExecutor> main);
    std::shared_ptr<MainExecutor> mainExecutor() const;

    // Stops every thread these services own, in the reverse order of their
    // start: first what runs on them (automatic sync, see
    // `stopFirstAtShutdown`; the latest registered first), then the peer
    // server (no Mac is served any more; requests being handled are waited
    // for up to the server's bound), the model's task pool and the pool of
    // work the operations don't wait for (both wait for the work under way),
    // the scheduler when it is a system one (its thread is joined; timers set
    // afterwards never fire), and last the main executor (work not yet run on
    // the main thread is dropped). Called by the app as it ends, from the
    // main thread, and by the destructor; the second call does nothing. Main
    // thread only: its caller holds a reference, so the services never end
    // on a thread they join.
    void shutdown();

private:
    static MachineInventory capture(const Parts& parts);

    // Shared with the peer routes, which capture this Mac's inventory on a
    // connection thread: they hold these two, never the services themselves,
    // so the services are never let go of on a thread of their server.
    const std::shared_ptr<const Parts> sharedParts_;
    const Parts& parts_;
    const std::shared_ptr<InventoryCache> sharedCache_;
    InventoryCache& cache_;
    LockedBox<std::shared_ptr<PeerServer>> server_;
    // Shared with the server's handlers, which announce the bound port.
    std::shared_ptr<LockedBox<std::uint16_t>> port_ = std::make_shared<LockedBox<std::uint16_t>>(0);
    std::shared_ptr<PairingStore> pairing_;
    std::shared_ptr<PeerKeyStore> peerKeys_;
    std::optional<std::string> keyStoreDamage_;
    // Work the operations start and don't wait for (opening addresses); its
    // thread is made on first use, not at launch.
    ThreadTaskPool& background();
    mutable std::mutex backgroundLock_;
    std::unique_ptr<ThreadTaskPool> background_;
    std::shared_ptr<ThreadTaskPool> taskPool_;
    std::shared_ptr<MainExecutor> main_;
    // Called first by `shutdown`.
    std::vector<std::function<void()>> stopFirst_;
    bool shutDown_ = false;
};

}  // namespace quillmere
