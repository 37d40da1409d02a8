#include "App/Core/Services/AppServices.hpp"

#include "App/Core/Records/SetAside.hpp"
#include "App/Core/Services/InventoryCache.hpp"
#include "App/Core/Services/LoginItem.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "Platform/ErrorText.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/InstanceLock.hpp"
#include "Platform/LocalAddresses.hpp"
#include "Platform/PathText.hpp"
#include "Platform/RegularFile.hpp"
#include "Platform/UserAccount.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Engine/KillallRestarter.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Model/ComputerName.hpp"
#include "SyncCore/Modules/Registry/ModuleRegistry.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Peer/PeerRecord.hpp"
#include "SyncCore/Peer/PeerRouter.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Secure/FilePeerKeyStore.hpp"
#include "SyncCore/Secure/KeychainPeerKeyStore.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Secure/SecurePeerRoutes.hpp"
#include "SyncCore/Setup/AppleScriptAdminRunner.hpp"
#include "SyncCore/Setup/Comparison/FormatGuard.hpp"
#include "SyncCore/Setup/Comparison/SettingNotes.hpp"
#include "SyncCore/Setup/Comparison/SetupComparison.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"
#include "SyncCore/Setup/Install/AddressOpener.hpp"
#include "SyncCore/Setup/Install/HomebrewBootstrap.hpp"
#include "SyncCore/Setup/Install/HomebrewInstaller.hpp"
#include "SyncCore/Setup/Inventory/AppRecord.hpp"
#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"
#include "SyncCore/Setup/Inventory/InventoryCollector.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/ICloudUbiquityDownloader.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillmere {

namespace {

constexpr const char* machineFileName = "machine.json";
constexpr const char* peersFileName = "peers.json";

// The support folder holds this Mac's identity, its pairing state and what it
// did: readable by its owner only. A folder left more open by an earlier
// version is closed again when it is ours.
void createPrivateFolder(const std::filesystem::path& folder) {
    constexpr auto existing = FileSystem::ExistingFolder::tightenIfOurs;
    std::error_code error = FileSystem::ensurePrivateFolder(folder, existing);
    if (error == std::errc::no_such_file_or_directory) {
        std::filesystem::create_directories(folder.parent_path());
        error = FileSystem::ensurePrivateFolder(folder, existing);
    }
    if (error) throw std::filesystem::filesystem_error("couldn't create the support folder", folder, error);
}

bool nothingAt(const std::string& file) {
    std::error_code error;
    return !FileSystem::status(file, FileSystem::Links::doNotFollow, error) &&
           error == std::errc::no_such_file_or_directory;
}

std::filesystem::path supportFolder(const std::filesystem::path& home) {
    return PathText::joined(home, "Library/Application Support/" + std::string(AppServices::appName));
}

void writeStandardError(const std::string& text) {
    std::cerr << text << '\n' << std::flush;
}

// What the start-up alert says under its message for a launch that stopped on
// `failure`, described as `why`: the advice follows the system's error behind
// it, whichever file was being written.
std::string stoppedLaunchInformative(const std::exception_ptr& failure, const std::string& why) {
    const std::optional<int> systemError = systemErrorNumber(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const FilesFolderUnlockable&) {
        // The lock's text already asks for space on a full disk or a spent
        // quota: saying it twice helps no one.
        if (systemError == ENOSPC || systemError == EDQUOT) return why;
    } catch (...) {
    }
    return AppServices::launchFailureInformative(why, systemError);
}

}  // namespace

AppServices::AppServices(Parts parts, KeyPlace keys)
    : sharedParts_(std::make_shared<const Parts>(std::move(parts))), parts_(*sharedParts_),
      sharedCache_(std::make_shared<InventoryCache>([clock = parts_.clock] { return clock->now(); })),
      cache_(*sharedCache_) {
    const std::filesystem::path& support = parts_.supportDirectory.path;
    try {
        pairing_ = std::make_shared<PairingStore>(support, pairingCodeGenerator);
    } catch (const SetupError& first) {
        // What the system refused (no access, a folder in its place) is no
        // damage: the launch stops on that cause and the file stays. Only
        // what is there and isn't a pairing file is set aside.
        if (first.systemCause()) throw;
        SetAside::move(support / peersFileName, parts_.clock->now());
        parts_.logger.error(std::string("peers.json was unreadable and has been set aside; paired Macs must pair again: ") +
                            first.description());
        pairing_ = std::make_shared<PairingStore>(support, pairingCodeGenerator);
    }
    peerKeys_ = makePeerKeys(support, parts_.home, keys);
    // A damaged key file is never overwritten (that would lose every pairing
    // in it), so until the user moves it aside nothing pairs: say so now, not
    // through a 401 or a failed pairing much later.
    if (const std::optional<std::filesystem::path> damaged = peerKeys_->damagedFile()) {
        keyStoreDamage_ = damagedKeyFileText(*damaged);
        parts_.logger.error(*keyStoreDamage_);
    }
}

std::string AppServices::damagedKeyFileText(const std::filesystem::path& file) {
    return "The pairing keys in " + file.string() +
           " can't be read, so paired Macs show as not paired and new pairings can't be saved. Quit " + appName +
           ", move that file aside, then pair again.";
}

AppServices::~AppServices() { shutdown(); }

std::shared_ptr<ThreadTaskPool> AppServices::taskPool() {
    std::lock_guard guard(backgroundLock_);
    if (!taskPool_) {
        taskPool_ = std::make_shared<ThreadTaskPool>(4);
        if (shutDown_) taskPool_->stop();
    }
    return taskPool_;
}

const std::shared_ptr<Scheduler>& AppServices::scheduler() const { return parts_.scheduler; }

void AppServices::adoptMainExecutor(std::shared_ptr<MainExecutor> main) {
    bool stopped = false;
    {
        std::lock_guard guard(backgroundLock_);
        main_ = main;
        stopped = shutDown_;
    }
    if (stopped && main) main->stop();
}

std::shared_ptr<MainExecutor> AppServices::mainExecutor() const {
    std::lock_guard guard(backgroundLock_);
    return main_;
}

void AppServices::stopFirstAtShutdown(std::function<void()> stop) {
    if (!stop) return;
    {
        std::lock_guard guard(backgroundLock_);
        if (!shutDown_) {
            stopFirst_.push_back(std::move(stop));
            return;
        }
    }
    stop();
}

void AppServices::shutdown() {
    std::shared_ptr<ThreadTaskPool> pool;
    ThreadTaskPool* background = nullptr;
    std::shared_ptr<MainExecutor> main;
    std::vector<std::function<void()>> stopFirst;
    {
        std::lock_guard guard(backgroundLock_);
        if (shutDown_) return;
        shutDown_ = true;
        pool = taskPool_;
        background = background_.get();
        main = main_;
        stopFirst.swap(stopFirst_);
    }
    // Captures under way end first: peers' requests and the pools wait for them.
    if (parts_.captureRunner) parts_.captureRunner->stop();
    // Automatic sync started last and runs on everything below (the pools,
    // the scheduler's timers, the main thread): it ends before any of them.
    for (auto stop = stopFirst.rbegin(); stop != stopFirst.rend(); ++stop) (*stop)();
    // Released outside every lock: the server's stop waits for its handlers.
    if (std::shared_ptr<PeerServer> server = server_.get()) {
        server_.set(nullptr);
        server->stop();
    }
    port_->set(0);
    if (pool) pool->stop();
    if (background) background->stop();
    // Started before the pools (with the first timer). Work the pools were
    // finishing may have set timers: stopped after them.
    if (auto timers = std::dynamic_pointer_cast<SystemScheduler>(parts_.scheduler)) timers->stop();
    // The main thread's queue was there before any of these: whatever they
    // posted on their way out is dropped with it.
    if (main) main->stop();
}

std::string AppServices::pairingCodeGenerator() {
    return PairingCode::generate();
}

// --- Production wiring ---------------------------------------------------

std::string AppServices::launchFailureMessage() {
    return std::string(appName) + " couldn\u2019t start";
}

std::string AppServices::launchFailureInformative(const std::string& errorText, std::optional<int> systemError) {
    const std::string files = errorText + "\n\nIts files are in Library/Application Support/" + appName +
                              " in your home folder";
    const std::string again = ", then open " + std::string(appName) + " again.";
    if (systemError == ENOSPC) return files + ", on a disk that is full. Free some space on that disk" + again;
    if (systemError == EDQUOT) {
        return files + ", and your disk quota there is used up. Free some space within your quota (or ask for a "
                       "larger one)" + again;
    }
    return files + ". Moving that folder aside lets " + appName + " start fresh.";
}

AppAlreadyRunning::AppAlreadyRunning(const std::filesystem::path& folder)
    : std::runtime_error(AppServices::alreadyRunningMessage() + " (" + folder.string() + ")"), folder_(folder) {}

bool AppServices::holdFilesFolder(const std::filesystem::path& folder, std::shared_ptr<LogHandler> logHandler) {
    bool held = false;
    try {
        held = InstanceLock::holdForProcessLife(folder / lockFileName);
    } catch (const InstanceLock::Unavailable& error) {
        // Two copies on files they can both write would each overwrite what
        // the other saved: that stops the launch, with what to do about it.
        if (error.folderWritable()) std::throw_with_nested(FilesFolderUnlockable(lockUnavailableText(error)));
        // A folder that can't be written (a read-only mount) is no reason not
        // to start: what would be saved there fails quietly, as ever, for a
        // second copy too. Without the lock nothing stops one, which is worth
        // one line.
        Logger(loggerLabel, LogLevel::info, std::move(logHandler))
            .warning(unlockedFolderMessage, {{"folder", folder.string()}, {"error", error.what()}});
        return false;
    }
    if (!held) throw AppAlreadyRunning(folder);
    return true;
}

std::size_t AppServices::removeInterruptedWrites(const std::filesystem::path& supportDirectory) {
    // Everything in the support folder is the app's own: any target will do.
    const RegularFile::LeftoverSweep sweep{[](std::string_view) { return true; }, std::nullopt};
    std::size_t removed = 0;
    for (const char* folder : {"", "modules", "peer-keys", "state"}) {
        removed += RegularFile::removeLeftoverTemporaries(supportDirectory / folder, sweep);
    }
    std::error_code error;
    const std::filesystem::path conflicts = supportDirectory / "conflicts";
    for (std::filesystem::directory_iterator items(conflicts, error);
         !error && items != std::filesystem::directory_iterator(); items.increment(error)) {
        // An item's folder as it is: a link there leads out of the support folder.
        std::error_code statusError;
        if (std::filesystem::symlink_status(items->path(), statusError).type() == std::filesystem::file_type::directory) {
            removed += RegularFile::removeLeftoverTemporaries(items->path(), sweep);
        }
    }
    return removed;
}

std::size_t AppServices::removeInterruptedWritesAtHome(const std::filesystem::path& home,
                                                       const std::optional<std::filesystem::path>& loginEntry) {
    constexpr std::chrono::seconds notUnderTheLock = std::chrono::minutes(1);
    const auto named = [notUnderTheLock](std::string file) {
        return RegularFile::LeftoverSweep{[file = std::move(file)](std::string_view target) { return target == file; },
                                          notUnderTheLock};
    };
    const RegularFile::LeftoverSweep preferences{
        [](std::string_view target) { return target.ends_with(".plist"); }, notUnderTheLock};
    const std::filesystem::path library = home / "Library";
    std::size_t removed = 0;
    removed += RegularFile::removeLeftoverTemporaries(library / "Preferences", preferences);
    removed += RegularFile::removeLeftoverTemporaries(library / "Preferences" / "ByHost", preferences);
    std::vector<std::filesystem::path> files{KeychainPeerKeyStore(bundleIdentifier, library / "Keychains").fileURL(),
                                             HomebrewBootstrap(home, appName).scriptURL};
    if (loginEntry) files.push_back(*loginEntry);
    for (const std::filesystem::path& file : files) {
        removed += RegularFile::removeLeftoverTemporaries(file.parent_path(), named(file.filename()));
    }
    return removed;
}

std::string AppServices::lockUnavailableText(const InstanceLock::Unavailable& error) {
    using Obstacle = InstanceLock::Unavailable::Obstacle;
    const std::string file = error.file().string();
    const std::string folder = error.file().parent_path().string();
    const std::string why = " (" + error.code().message() + ")";
    const std::string lead = std::string(appName) + " can\u2019t lock its files against a second copy: ";
    const std::string again = ", then open " + std::string(appName) + " again.";
    switch (error.obstacle()) {
    case Obstacle::otherOwner: {
        const unsigned long owner = error.owner().value_or(0);
        const std::string how = owner == 0 ? " (as starting " + std::string(appName) + " with sudo leaves it)" : "";
        return lead + file + " belongs to " + UserAccount::nameOf(owner) + how + " and can\u2019t be opened" + why +
               ". Remove that file" + again;
    }
    case Obstacle::unopenableFile:
        return lead + file + " can\u2019t be opened" + why + ". Remove that file" + again;
    case Obstacle::notAFile:
        return lead + "something other than a file stands at " + file + why + ". Remove it" + again;
    case Obstacle::lockingRefused:
        return lead + "the file system " + file + " is on refuses to lock files" + why +
               ". On a network home folder, make sure its lock service runs" + again;
    case Obstacle::diskFull:
        return lead + "the disk that holds " + folder + " is full" + why + ". Free some space on it" + again;
    case Obstacle::quotaExceeded:
        return lead + "your disk quota on the disk that holds " + folder + " is used up" + why +
               ". Free some space within your quota (or ask for a larger one)" + again;
    case Obstacle::processOutOfFiles:
        return lead + file + " can\u2019t be opened: " + appName + " may open no more files" + why +
               ". Raise the limit on open files it is started with (ulimit -n)" + again;
    case Obstacle::systemOutOfFiles:
        return lead + file + " can\u2019t be opened: the system may open no more files" + why +
               ". Quit some other programs" + again;
    case Obstacle::none:
        break;
    }
    // Only the system's reason is known, and no file is at fault: removing one
    // would not help.
    const char* step = error.opened() ? " can\u2019t be locked" : error.fileFound() ? " can\u2019t be opened" : " can\u2019t be created";
    return lead + file + step + why + ". Open " + appName + " again once that is put right.";
}

std::string AppServices::alreadyRunningMessage() {
    return std::string(appName) + " is already running";
}

std::string AppServices::alreadyRunningInformative() {
    return std::string("Only one copy can use its files at a time. The copy that is running opens from its "
                       "icon in the menu bar.");
}

std::shared_ptr<AppServices> AppServices::live(LiveOptions options) {
    LaunchExit& exit = options.exit;
    if (!exit.showAlert) {
        exit.showAlert = [](const std::string& message, const std::string& informative) {
            writeStandardError(message + "\n" + informative);
        };
    }
    if (!exit.printError) exit.printError = writeStandardError;
    if (!exit.exit) exit.exit = [](int status) { std::exit(status); };

    // A second copy on the same files stops before it writes any of them: two
    // copies would each overwrite what the other saved. Not a failure: the
    // copy that runs serves on.
    auto alreadyRunning = [&exit, &options](const AppAlreadyRunning& running) {
        Logger(loggerLabel, LogLevel::info, options.logHandler)
            .notice(alreadyRunningMessage(), {{"folder", running.folder().string()}});
        if (exit.showInformation) exit.showInformation(alreadyRunningMessage(), alreadyRunningInformative());
        exit.exit(0);
    };

    if (options.uitest) {
        try {
            if (!options.makeWorld) throw std::runtime_error("this program has no simulated world");
            return options.makeWorld();
        } catch (const AppAlreadyRunning& running) {
            alreadyRunning(running);
            return nullptr;
        } catch (...) {
            exit.printError("--uitest setup failed: " + describe(std::current_exception()));
            exit.exit(1);
            return nullptr;
        }
    }

    const std::filesystem::path home = options.home.empty() ? UserAccount::homeFolder() : options.home;
    try {
        const std::filesystem::path support = supportFolder(home);
        createPrivateFolder(support);
        if (holdFilesFolder(support, options.logHandler)) {
            // The account's own login entry only: an injected home has none of its own.
            const std::optional<std::filesystem::path> loginEntry =
                options.home.empty() ? std::optional(LoginItem::defaultEntryPath()) : std::nullopt;
            const std::size_t removed =
                removeInterruptedWrites(support) + removeInterruptedWritesAtHome(home, loginEntry);
            if (removed > 0) {
                Logger(loggerLabel, LogLevel::info, options.logHandler)
                    .info(interruptedWritesMessage, {{"count", std::to_string(removed)}});
            }
        }
        return makeLive(home, options.logHandler);
    } catch (const AppAlreadyRunning& running) {
        alreadyRunning(running);
        return nullptr;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const std::string why = describe(failure);
        // A box on a display is gone once closed; the log keeps why the launch stopped.
        Logger(loggerLabel, LogLevel::info, options.logHandler).error(launchFailureMessage(), {{"error", why}});
        exit.showAlert(launchFailureMessage(), stoppedLaunchInformative(failure, why));
        exit.exit(1);
        return nullptr;
    }
}

std::shared_ptr<AppServices> AppServices::makeLive(const std::filesystem::path& home,
                                                   std::shared_ptr<LogHandler> logHandler,
                                                   const std::function<void(Parts&)>& adjust) {
    Logger logger(loggerLabel, LogLevel::info, std::move(logHandler));
    const auto clock = std::make_shared<SystemClock>();

    std::filesystem::path support = supportFolder(home);
    createPrivateFolder(support);

    // An existing file is left alone even when it can't be read: automatic
    // sync then shows every area off rather than losing the user's choices.
    if (nothingAt(PathText::joinedText(support.native(), "config.json"))) ConfigStore(support).save(EngineConfig{});

    MachineID machineID = loadMachineID(support, logger, *clock);
    std::string machineName = ComputerName::current();
    FileURL iCloudRoot = FileURL::directory(ICloudDriveTransport::iCloudDriveRoot(home, appName));
    // A process runner keeps nothing between commands: the parts share two.
    // Installs and what runs as root take what they take; what a capture runs
    // only reads, has a bound, and ends with the app.
    const auto processRunner = std::make_shared<ProcessCommandRunner>();
    const auto captureRunner =
        std::make_shared<ProcessCommandRunner>(ProcessCommandRunner::Bound{captureCommandLimit});
    const auto privileged = std::make_shared<AppleScriptAdminRunner>(processRunner);
    SyncModuleList modules =
        ModuleRegistry::makeDefault(home.native(), support, appName, captureRunner, privileged, nullptr, {});

    // Every field is given here, so none is first made with its default and
    // then replaced.
    Parts parts{
        .machineID = std::move(machineID),
        .machineName = std::move(machineName),
        .home = home,
        .supportDirectory = FileURL::directory(std::move(support)),
        .iCloudRoot = std::move(iCloudRoot),
        .modules = std::move(modules),
        .scanner = AppScanner("/Applications", PathText::joined(home, "Applications")),
        .inspector = ToolInspector(captureRunner, ToolInspector::defaultBrewPaths(), ToolInspector::isExecutableFile),
        .captureRunner = captureRunner,
        .toolRunner = processRunner,
        .restarter = systemProcessRestarter(logger),
        .settle = 1.5,
        .appStore = AppStoreLookup{AppStoreLookup::urlSessionFetch, AppStoreHosts{}},
        .preferredPort = livePreferredPort,
        .loopbackOnly = false,
        .interfaceAddresses = LocalAddresses::ofInterfaces,
        .logger = logger,
        .caskCatalog = std::nullopt,
        .caskFetch = CaskCatalog::urlSessionFetch,
        .clock = clock,
        // The app's one scheduler, owned and stopped by these services.
        .scheduler = std::make_shared<SystemScheduler>(),
    };
    if (adjust) adjust(parts);
    return std::make_shared<AppServices>(std::move(parts), KeyPlace::keychain);
}

MachineID AppServices::loadMachineID(const std::filesystem::path& supportDirectory, const Logger& logger,
                                     const Clock& clock) {
    try {
        return MachineID::loadOrCreate(supportDirectory);
    } catch (const std::exception& first) {
        // What the system refused (no access, a folder in its place, no room
        // to write the file for the first time) is no damage and no reason to
        // give this Mac a new identity: the launch stops on that cause, with
        // its error number. Only what is there and isn't a record goes aside.
        if (systemErrorNumber(std::current_exception())) throw;
        // A failure to move it aside is what stops the start; the first error
        // is only the reason it had to move.
        SetAside::move(supportDirectory / machineFileName, clock.now());
        logger.error(std::string("machine.json was unreadable and has been set aside; this Mac has a new identity: ") +
                     first.what());
    }
    return MachineID::loadOrCreate(supportDirectory);
}

std::shared_ptr<PeerKeyStore> AppServices::makePeerKeys(const std::filesystem::path& supportDirectory,
                                                        const std::filesystem::path& home, KeyPlace place) {
    switch (place) {
    case KeyPlace::supportFolderFile:
        return std::make_shared<FilePeerKeyStore>(supportDirectory / "peer-keys");
    case KeyPlace::keychain:
        break;
    }
    return std::make_shared<KeychainPeerKeyStore>(bundleIdentifier, PathText::joined(home, "Library/Keychains"));
}

// --- Serving peers -------------------------------------------------------

std::shared_ptr<PeerRequestHandler> AppServices::secureRoutes() {
    if (!peerKeys_) return nullptr;
    // The identity is read when a Mac asks, so it names the port the server
    // really listens on even when the preferred one was taken.
    auto identity = [machine = parts_.machineID, name = parts_.machineName, preferred = parts_.preferredPort,
                     port = port_] {
        const std::uint16_t bound = port->get();
        return PeerIdentity{machine, name, bound != 0 ? bound : preferred, 1};
    };
    auto inventory = [parts = sharedParts_, cache = sharedCache_] {
        return cache->shared(peerInventoryMaxAge, [&parts] { return capture(*parts); });
    };
    return std::make_shared<SecurePeerRoutes>(std::move(identity), pairing_, peerKeys_, std::move(inventory),
                                              [clock = parts_.clock] { return clock->now(); }, 2, parts_.logger);
}

MachineInventory AppServices::cachedInventory() {
    return cache_.get(peerInventoryMaxAge, [this] { return capture(parts_); });
}

MachineInventory AppServices::capture(const Parts& parts) {
    const InventoryCollector collector(parts.machineID, parts.machineName, parts.modules, parts.scanner,
                                       parts.inspector, [clock = parts.clock] { return clock->now(); });
    return collector.collect();
}

std::uint16_t AppServices::startServer() {
    {
        std::lock_guard guard(backgroundLock_);
        if (shutDown_) throw SetupError::io("tcp port " + std::to_string(parts_.preferredPort), "the server has been stopped");
    }
    const std::uint16_t current = port_->get();
    const PeerIdentity identity{parts_.machineID, parts_.machineName,
                                current != 0 ? current : parts_.preferredPort, 1};
    auto router = std::make_shared<PeerRouter>(identity, secureRoutes(), [port = port_] { return port->get(); });
    std::shared_ptr<PeerServer> server =
        PeerServer::make(std::move(router), std::chrono::seconds(10), std::chrono::seconds(60), 32, parts_.logger);
    try {
        server->start(parts_.preferredPort, parts_.loopbackOnly);
    } catch (const SetupError& taken) {
        parts_.logger.warning("port " + std::to_string(parts_.preferredPort) + " unavailable (" +
                              taken.description() + "); using a free port");
        server->start(0, parts_.loopbackOnly);
    }
    const std::uint16_t bound = server->boundPort();
    server_.set(std::move(server));
    port_->set(bound);
    return bound;
}

// --- Inventories and comparison ------------------------------------------

MachineInventory AppServices::localInventory(bool fresh) {
    return cache_.get(fresh ? 0.0 : peerInventoryMaxAge, [this] { return capture(parts_); });
}

MachineInventory AppServices::fetchInventory(const PeerRecord& peer) {
    if (!peerKeys_) throw SetupError::unknownPeer("this Mac");
    const SecurePeerClient client(peerKeys_, 15.0, [clock = parts_.clock] { return clock->now(); }, parts_.scheduler,
                                  ownServer());
    return client.inventory(peer, parts_.machineID);
}

OwnServer AppServices::ownServer() const { return {port(), parts_.loopbackOnly}; }

std::uint16_t AppServices::announcedPort() const {
    const std::uint16_t bound = port();
    return bound != 0 ? bound : parts_.preferredPort;
}

ComparisonOptions AppServices::comparisonOptions() const {
    ComparisonOptions options;
    options.allowPeerCopy = false;
    if (parts_.caskCatalog) {
        options.catalog = parts_.caskCatalog;
    } else {
        options.catalog = CaskCatalog::load(parts_.supportDirectory.path, parts_.caskFetch,
                                            std::chrono::system_clock::time_point(parts_.clock->now()), 1000);
    }
    return options;
}

SetupReport AppServices::compare(const MachineInventory& local, const MachineInventory& remote) {
    SetupReport report = SetupComparison::compare(local, remote, SetupComparison::areas(parts_.modules),
                                                  comparisonOptions(), SetupComparison::settingsDiff(parts_.modules));
    report = DockNotes::annotate(std::move(report), remote);
    report = SystemNotes::annotate(std::move(report));
    report = ModuleNotes::annotate(std::move(report), parts_.modules);
    return FormatNotes::annotate(std::move(report), FormatGuard::currentMajor());
}

// --- Installing and applying ---------------------------------------------

void AppServices::installTools(const std::vector<BrewfileEntry>& entries, const CommandOutputHandler& onOutput) {
    const std::optional<std::string> brew = parts_.inspector.brewPath();
    if (!brew) throw SetupError::homebrewMissing();
    const HomebrewInstaller installer(parts_.toolRunner, *brew, appName, std::filesystem::temp_directory_path());
    installer.install(entries, onOutput);
    cache_.invalidate();
}

void AppServices::bootstrapHomebrew() {
    const HomebrewBootstrap bootstrap(parts_.home, appName);
    bootstrap.open(*parts_.toolRunner);
}

SettingsApplier::Result AppServices::applySettings(const std::string& item,
                                                   const std::vector<std::vector<std::string>>& paths,
                                                   const MachineInventory& from) {
    // Whatever happened, this Mac's settings may have changed: the next peer
    // request or comparison captures afresh.
    struct Invalidate {
        InventoryCache& cache;
        ~Invalidate() { cache.invalidate(); }
    } invalidate{cache_};
    const SettingsApplier applier(parts_.modules, parts_.restarter, parts_.machineID, parts_.settle,
                                  FormatGuard::currentMajor(), [clock = parts_.clock] { return clock->now(); },
                                  parts_.scheduler);
    return applier.apply(item, paths, from);
}

void AppServices::openInAppStore(const std::string& bundleID, const std::string& name) {
    const std::string country = AppStoreLookup::defaultCountry();
    const std::string url = parts_.appStore.storeURL(bundleID, name, country);
    AddressOpener::open(*parts_.toolRunner, url);
}

std::optional<AppRecord> AppServices::installedApp(const std::set<std::string>& matching) {
    if (matching.empty()) return std::nullopt;
    for (AppRecord& app : parts_.scanner.scan({}).apps) {
        if (matching.contains(app.bundleID)) return std::move(app);
    }
    return std::nullopt;
}

void AppServices::updateAddress(const MachineID& machine, const std::string& host, std::uint16_t port) {
    for (PeerRecord record : pairing_->peers()) {
        if (record.machineID != machine) continue;
        if (record.host == host && record.port == port) return;
        record.host = host;
        record.port = port;
        try {
            pairing_->savePeer(record);
        } catch (const std::exception&) {
            // The old address stays on disk; the next sighting tries again.
        }
        return;
    }
}

void AppServices::openURL(const std::string& address, OpenOutcome outcome) {
    background().run([runner = parts_.toolRunner, address, outcome = std::move(outcome)] {
        std::exception_ptr failure;
        try {
            AddressOpener::open(*runner, address);
        } catch (...) {
            failure = std::current_exception();
        }
        if (outcome) outcome(failure);
    });
}

ThreadTaskPool& AppServices::background() {
    std::lock_guard guard(backgroundLock_);
    if (!background_) {
        background_ = std::make_unique<ThreadTaskPool>(1);
        if (shutDown_) background_->stop();
    }
    return *background_;
}

// --- Automatic sync ------------------------------------------------------

std::shared_ptr<SyncEngine> AppServices::makeEngine() {
    std::filesystem::create_directories(parts_.iCloudRoot.path);
    auto transport = ICloudDriveTransport::makeDefault(parts_.iCloudRoot.path,
                                                       std::make_shared<ICloudUbiquityDownloader>(), 2.0,
                                                       parts_.logger, parts_.scheduler);
    auto stateStore = std::make_shared<FileStateStore>(parts_.supportDirectory.path / "state");
    ConflictArchive archive(parts_.supportDirectory.path / "conflicts");
    EngineConfig config = ConfigStore(parts_.supportDirectory.path).loadOrCreate();
    return std::make_shared<SyncEngine>(SyncEngine::Parts{
        .machine = parts_.machineID,
        .modules = parts_.modules,
        .transport = std::move(transport),
        .stateStore = std::move(stateStore),
        .archive = std::move(archive),
        .config = std::move(config),
        .restarter = parts_.restarter,
        .postRestartSettle = 2.0,
        .clock = parts_.clock,
        .logger = parts_.logger,
        .scheduler = parts_.scheduler,
    });
}

void AppServices::setAutoSync(const std::string& item, bool enabled) {
    saveAutoSyncChoice(parts_.supportDirectory.path, item, enabled);
}

FileURL AppServices::iCloudRoot() const {
    return parts_.iCloudRoot;
}

FileURL AppServices::supportDirectory() const {
    return parts_.supportDirectory;
}

Logger AppServices::logger() const {
    return parts_.logger;
}

std::vector<ModuleInfo> AppServices::moduleList() const {
    std::vector<ModuleInfo> list;
    for (const auto& module : parts_.modules) {
        if (module->requiresAdmin()) continue;
        list.push_back(ModuleInfo{module->itemID(), module->displayName()});
    }
    return list;
}

}  // namespace quillmere
