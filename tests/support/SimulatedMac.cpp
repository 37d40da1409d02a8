/*
 * Wires one simulated Mac together and rebuilds its engine on demand. The constructor makes the
 * parts that outlive an engine (clock, scheduler, log, transport, state store, restarter), and
 * rebuildEngine hands these same objects to each new engine, so saved state and recorded calls
 * carry over.
 */
#include "tests/support/SimulatedMac.hpp"

#include "SyncCore/Transports/LocalFolderDownloader.hpp"

#include <algorithm>

namespace quillmere::testkit {

// Members are built in the order the class declares them, not the order written here: folder must
// stay ahead of the paths taken from it, and logger and scheduler ahead of cloud.
SimulatedMac::SimulatedMac(std::string machineID, std::filesystem::path folderPath, std::filesystem::path cloudRoot,
                           Options options)
    : machine(std::move(machineID)), folder(std::move(folderPath)), home(folder / "home"),
      stateFolder(folder / "support" / "state"), archiveFolder(folder / "support" / "conflicts"),
      clock(std::make_shared<ManualClock>()), scheduler(std::make_shared<ManualScheduler>(clock)),
      log(std::make_shared<RecordingLogHandler>()), logger("engine", LogLevel::trace, log),
      cloud(ICloudDriveTransport::makeDefault(std::move(cloudRoot), std::make_shared<LocalFolderDownloader>(), 2.0,
                                              logger, scheduler)),
      transport(std::make_shared<FaultInjectingTransport>(cloud)),
      states(std::make_shared<FileStateStore>(stateFolder)), restarter(std::make_shared<RecordingRestarter>()) {
    std::filesystem::create_directories(home);
    rebuildEngine(std::move(options));
}

void SimulatedMac::rebuildEngine(Options options) {
    for (const std::string& item : options.items) {
        // A module is made once per item and kept, so pointers a test holds stay valid across
        // rebuilds.
        if (!modules_.contains(item)) {
            modules_.emplace(item, std::make_shared<JSONFileModule>(item, home / "settings" / (item + ".json")));
        }
    }
    EngineConfig config;
    for (const std::string& item : options.enabled.empty() ? options.items : options.enabled) {
        config.enabledItems.insert(item);
    }
    config.pins = options.pins;
    SyncModuleList list;
    for (const std::string& item : options.items) list.push_back(modules_.at(item));
    // make_unique runs before the assignment releases the old engine, so without this reset two
    // engines would exist for a moment over the same files.
    engine_.reset();
    engine_ = std::make_unique<SyncEngine>(SyncEngine::Parts{
        .machine = machine,
        .modules = list,
        .transport = transport,
        .stateStore = states,
        .archive = ConflictArchive(archiveFolder),
        .config = std::move(config),
        .restarter = restarter,
        .postRestartSettle = options.postRestartSettle,
        .clock = clock,
        .logger = logger,
        .scheduler = scheduler,
    });
}

SyncModuleList SimulatedMac::moduleList() const {
    SyncModuleList list;
    // Includes modules from earlier rebuilds, ordered by item name.
    for (const auto& [item, module] : modules_) list.push_back(module);
    return list;
}

std::vector<std::filesystem::path> SimulatedMac::archived(const std::string& item) const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A missing folder sets ec and gives an empty list.
    for (std::filesystem::directory_iterator it(archiveFolder / item, ec), end; !ec && it != end; it.increment(ec)) {
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace quillmere::testkit
