#pragma once

#include "Platform/Clock.hpp"
#include "Platform/Logger.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Peer/PeerRequestHandler.hpp"
#include "SyncCore/Secure/DerivationLimiter.hpp"
#include "SyncCore/Secure/EncodedInventoryCache.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/PeerKeyStore.hpp"
#include "SyncCore/Secure/SecurePeerState.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <functional>
#include <memory>

namespace quillmere {

// The answering side of the sealed peer protocol: the two pairing steps and the
// sealed inventory request. Never fails: every problem becomes an HTTP answer.
// The routes never hold one of the shared locks (limiter, pending and replay
// maps, pairing store, key store) while taking another, and hold none while a
// derivation or an inventory capture runs.
class SecurePeerRoutes final : public PeerRequestHandler {
public:
    // This Mac's inventory; handing out the same capture while it stays
    // current lets the written form of the last answer be reused unchecked.
    using InventoryProvider = std::function<std::shared_ptr<const MachineInventory>()>;
    using Now = std::function<Date()>;
    // The identity announced at the moment of answering (its port the bound one).
    using IdentitySource = std::function<PeerIdentity()>;

    SecurePeerRoutes(IdentitySource identity, std::shared_ptr<PairingStore> pairingStore,
                     std::shared_ptr<PeerKeyStore> keys, InventoryProvider inventory, Now now,
                     int maxConcurrentDerivations, Logger logger);

    HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo& connection) override;

    const SecurePeerState& state() const { return state_; }
    DerivationLimiter& limiter() { return limiter_; }

private:
    HTTPResponse start(const HTTPRequest& request, const PeerConnectionInfo& connection);
    HTTPResponse finish(const HTTPRequest& request, const PeerConnectionInfo& connection);
    HTTPResponse sealedInventory(const HTTPRequest& request);
    static HTTPResponse encode(const std::function<std::string()>& body);

    const IdentitySource identity_;
    const std::shared_ptr<PairingStore> pairingStore_;
    const std::shared_ptr<PeerKeyStore> keys_;
    const InventoryProvider inventory_;
    const Now now_;
    const Logger logger_;
    SecurePeerState state_;
    DerivationLimiter limiter_;
    EncodedInventoryCache encodedInventory_;
};

}  // namespace quillmere
