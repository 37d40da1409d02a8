#pragma once

#include "Platform/Channel.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Transports/TransportEvent.hpp"

#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace quillmere {

// How Macs exchange snapshots: one published document per item.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    // Publishes `snapshot` as the document of `item`, replacing the previous one.
    virtual void push(const Snapshot& snapshot, const std::string& item) = 0;

    // The item's published snapshot, or nothing when none is published. A wait
    // for the document to arrive ends with CancellationError when `stop` is
    // requested.
    virtual std::optional<Snapshot> pull(const std::string& item, std::stop_token stop = {}) = 0;

    // Every published snapshot by item; the first failure fails the whole call.
    virtual std::map<std::string, Snapshot> pullAll(std::stop_token stop = {}) = 0;

    // Changes of published documents from now on, until the consumer drops the stream.
    virtual Channel<TransportEvent> observe() = 0;
};

}  // namespace quillmere
