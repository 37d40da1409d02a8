/*
 * Builds the coordinator's events and names their kinds. Each factory pairs a kind with the
 * payload type that belongs to it, or with std::monostate when there is nothing to carry. The
 * typed accessors look at the payload alone, so this pairing is what makes them agree with kind().
 */
#include "SyncCore/Engine/CoordinatorEvent.hpp"

namespace quillmere {

CoordinatorEvent CoordinatorEvent::initialSync(std::string item, ItemSyncResult result) {
    return CoordinatorEvent(Kind::initialSync, std::move(item), std::move(result));
}

CoordinatorEvent CoordinatorEvent::local(std::string item, LocalOutcome outcome) {
    return CoordinatorEvent(Kind::local, std::move(item), std::move(outcome));
}

CoordinatorEvent CoordinatorEvent::remote(std::string item, RemoteOutcome outcome) {
    return CoordinatorEvent(Kind::remote, std::move(item), std::move(outcome));
}

CoordinatorEvent CoordinatorEvent::awaitingSeed(std::string item) {
    return CoordinatorEvent(Kind::awaitingSeed, std::move(item), std::monostate{});
}

CoordinatorEvent CoordinatorEvent::remoteRemoved(std::string item) {
    return CoordinatorEvent(Kind::remoteRemoved, std::move(item), std::monostate{});
}

// The event's own item stays empty even when the failure concerns one; that name is in the
// failure's item field.
CoordinatorEvent CoordinatorEvent::failed(CoordinatorFailure failure) {
    return CoordinatorEvent(Kind::failed, {}, std::move(failure));
}

CoordinatorEvent CoordinatorEvent::started() {
    return CoordinatorEvent(Kind::started, {}, std::monostate{});
}

CoordinatorEvent CoordinatorEvent::stopped() {
    return CoordinatorEvent(Kind::stopped, {}, std::monostate{});
}

std::string_view CoordinatorEvent::caseName(Kind kind) {
    switch (kind) {
        case Kind::initialSync: return "initialSync";
        case Kind::local: return "local";
        case Kind::remote: return "remote";
        case Kind::awaitingSeed: return "awaitingSeed";
        case Kind::remoteRemoved: return "remoteRemoved";
        case Kind::failed: return "failed";
        case Kind::started: return "started";
        case Kind::stopped: return "stopped";
    }
    // The switch has no default, so compilers can warn about a kind without a name; a value
    // outside the enumeration ends here.
    return "unknown";
}

}  // namespace quillmere
