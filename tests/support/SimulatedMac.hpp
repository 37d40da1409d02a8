#pragma once

#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "tests/support/FaultInjectingTransport.hpp"
#include "tests/support/JSONFileModule.hpp"
#include "tests/support/RecordingRestarter.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::testkit {

// How a SimulatedMac's engine is built.
struct SimulatedMacOptions {
    std::vector<std::string> items = {"dock"};  // one module each
    std::vector<std::string> enabled;          // empty: every item in `items`
    PinMap pins;
    double postRestartSettle = 0;

    static SimulatedMacOptions of(std::vector<std::string> items, std::vector<std::string> enabled = {},
                                  PinMap pins = {}, double postRestartSettle = 0) {
        return {std::move(items), std::move(enabled), std::move(pins), postRestartSettle};
    }
};

// One Mac for tests between Macs: its own home with one JSON-file module per
// item, its own state folder and conflict archive, a manual clock and
// scheduler, a recorded log, and the real cloud-drive transport over a cloud
// folder that several simulated Macs may share (reached through a
// FaultInjectingTransport, which passes everything through until told not to).
class SimulatedMac {
public:
    using Options = SimulatedMacOptions;

    // `folder` is this Mac's own (existing) folder; `cloudRoot` the shared one.
    SimulatedMac(std::string machineID, std::filesystem::path folder, std::filesystem::path cloudRoot,
                 Options options = {});

    // Builds the engine afresh (keeping files, clock and log), as a restart of
    // automatic sync does; the options replace the previous ones.
    void rebuildEngine(Options options);

    SyncEngine& engine() { return *engine_; }
    JSONFileModule& module(const std::string& item) { return *modules_.at(item); }
    const std::shared_ptr<JSONFileModule>& modulePointer(const std::string& item) const { return modules_.at(item); }
    SyncModuleList moduleList() const;

    // The user edits the item's settings / the item's settings as they are.
    void write(const std::string& item, const JSONValue& value) { module(item).write(value); }
    JSONValue read(const std::string& item) { return module(item).read(); }
    std::optional<ItemState> state(const std::string& item) const { return states->load(item); }
    // Files in this Mac's conflict archive for the item, sorted by name.
    std::vector<std::filesystem::path> archived(const std::string& item) const;

    const MachineID machine;
    const std::filesystem::path folder;
    const std::filesystem::path home;
    const std::filesystem::path stateFolder;
    const std::filesystem::path archiveFolder;
    const std::shared_ptr<ManualClock> clock;
    const std::shared_ptr<ManualScheduler> scheduler;
    const std::shared_ptr<RecordingLogHandler> log;
    const Logger logger;
    const std::shared_ptr<ICloudDriveTransport> cloud;
    const std::shared_ptr<FaultInjectingTransport> transport;
    const std::shared_ptr<FileStateStore> states;
    const std::shared_ptr<RecordingRestarter> restarter;

private:
    std::map<std::string, std::shared_ptr<JSONFileModule>> modules_;
    std::unique_ptr<SyncEngine> engine_;
};

}  // namespace quillmere::testkit
