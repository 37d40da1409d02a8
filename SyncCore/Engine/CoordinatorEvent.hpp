#pragma once

#include "SyncCore/Engine/CoordinatorFailure.hpp"
#include "SyncCore/Engine/ItemSyncResult.hpp"
#include "SyncCore/Engine/LocalOutcome.hpp"
#include "SyncCore/Engine/RemoteOutcome.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace quillmere {

// What the sync coordinator tells the application, in the order it happens.
class CoordinatorEvent {
public:
    enum class Kind {
        initialSync,    // the first pass's result for one item
        local,          // a local run ended (never with awaitingSeed)
        remote,         // a remote run ended
        awaitingSeed,   // the item waits for its first published copy
        remoteRemoved,  // a managed item's published document is gone
        failed,         // a failure of the background work
        started,
        stopped,
    };

    static CoordinatorEvent initialSync(std::string item, ItemSyncResult result);
    static CoordinatorEvent local(std::string item, LocalOutcome outcome);
    static CoordinatorEvent remote(std::string item, RemoteOutcome outcome);
    static CoordinatorEvent awaitingSeed(std::string item);
    static CoordinatorEvent remoteRemoved(std::string item);
    static CoordinatorEvent failed(CoordinatorFailure failure);
    static CoordinatorEvent started();
    static CoordinatorEvent stopped();

    Kind kind() const noexcept { return kind_; }
    // The item of every case that has one; empty for failed, started and stopped.
    const std::string& item() const noexcept { return item_; }
    // The payload of initialSync, local, remote and failed; nullptr for other cases.
    const ItemSyncResult* syncResult() const noexcept { return std::get_if<ItemSyncResult>(&payload_); }
    const LocalOutcome* localOutcome() const noexcept { return std::get_if<LocalOutcome>(&payload_); }
    const RemoteOutcome* remoteOutcome() const noexcept { return std::get_if<RemoteOutcome>(&payload_); }
    const CoordinatorFailure* failure() const noexcept { return std::get_if<CoordinatorFailure>(&payload_); }

    static std::string_view caseName(Kind kind);

private:
    using Payload = std::variant<std::monostate, ItemSyncResult, LocalOutcome, RemoteOutcome, CoordinatorFailure>;
    CoordinatorEvent(Kind kind, std::string item, Payload payload)
        : kind_(kind), item_(std::move(item)), payload_(std::move(payload)) {}

    Kind kind_;
    std::string item_;
    Payload payload_;
};

}  // namespace quillmere
