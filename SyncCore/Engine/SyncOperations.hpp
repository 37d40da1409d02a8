#pragma once

#include "Platform/Channel.hpp"
#include "SyncCore/Engine/ItemSyncResult.hpp"
#include "SyncCore/Engine/LocalOutcome.hpp"
#include "SyncCore/Engine/RemoteOutcome.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Transports/TransportEvent.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

namespace quillmere {

// What automatic sync drives of an engine: its enabled items, the remote
// changes it hears of, the upkeep of its conflict archive and its three runs.
class SyncOperations {
public:
    virtual ~SyncOperations() = default;

    // The modules of the items the configuration enables, by item.
    virtual std::map<std::string, std::shared_ptr<SyncModule>, std::less<>> enabledModules() const = 0;
    // Changes other Macs publish, for one consumer.
    virtual Channel<TransportEvent> observeRemoteChanges() = 0;
    // Removes archived conflict copies older than `olderThan`; how many it removed.
    virtual std::size_t pruneArchive(std::chrono::duration<double> olderThan) = 0;

    virtual LocalOutcome localChanged(const std::string& item, std::stop_token stop = {}) = 0;
    virtual RemoteOutcome remoteChanged(const std::string& item, std::stop_token stop = {}) = 0;
    virtual std::map<std::string, ItemSyncResult> syncAll(std::stop_token stop = {}) = 0;
};

}  // namespace quillmere
