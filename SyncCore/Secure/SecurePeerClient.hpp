#pragma once

#include "Platform/Clock.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Peer/PeerRecord.hpp"
#include "SyncCore/Secure/AddressLeadsHere.hpp"
#include "SyncCore/Secure/OwnServer.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/PeerKeyStore.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

class SecureSession;

namespace PeerClient {
// The "error" member of a JSON object whose values are all text; nothing otherwise.
std::optional<std::string> errorMessage(std::string_view bytes);
}  // namespace PeerClient

// The asking side of the sealed peer protocol: pairs this Mac with another
// whose code the user typed, and fetches a paired Mac's inventory. Keeps
// nothing between calls; calls may run side by side. Failures are SetupError
// or SecureError, chosen per failure so the application can word them.
class SecurePeerClient {
public:
    using Now = std::function<Date()>;

    // A reply body beyond this is refused rather than read without limit.
    static constexpr std::size_t maxReplyBytes = std::size_t{64} << 20;

    struct SealedRequest {
        MachineID machineID;
        std::int64_t time = 0;
        std::string requestID;
        std::string body;
    };

    struct Reply {
        long status = 0;
        // Lower-case names.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        const std::string* header(std::string_view lowerCaseName) const;
    };

    // `scheduler` carries the one wait the client makes (before retrying a busy
    // finish), so tests can move that second by hand. An address that leads to
    // `ownServer` is refused with AddressLeadsHere before anything is sent.
    SecurePeerClient(std::shared_ptr<PeerKeyStore> keys, double timeout, Now now = systemNow(),
                     std::shared_ptr<Scheduler> scheduler = std::make_shared<SystemScheduler>(),
                     OwnServer ownServer = {});

    // Typed text that is no pairing code fails as pairingCodeInvalid, and an
    // address of this Mac's own server as AddressLeadsHere, before the other
    // Mac is contacted.
    PeerRecord pair(const std::string& host, std::uint16_t port, std::string_view code, const PeerIdentity& me,
                    PairingStore& store) const;
    PeerRecord pair(const std::string& host, std::uint16_t port, const PairingCode::Code& code,
                    const PeerIdentity& me, PairingStore& store) const;
    // The code `typed` stands for; pairingCodeInvalid when there is none.
    static PairingCode::Code requireCode(const std::optional<PairingCode::Code>& typed);

    // A peer whose saved address now leads to this Mac's own server fails as
    // AddressLeadsHere before its key is looked up.
    MachineInventory inventory(const PeerRecord& peer, const MachineID& me) const;

    double timeout() const { return timeout_; }
    double busyRetryDelay() const { return busyRetryDelay_; }

    static Now systemNow();

    // The steps, exposed for tests of the exchange.
    SealedRequest sealedInventoryRequest(const PeerRecord& peer, const MachineID& me) const;
    Reply post(const std::string& host, std::uint16_t port, std::string_view path, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers) const;
    static std::string success(const Reply& reply);
    // The same, handing over the reply's body instead of copying it.
    static std::string success(Reply&& reply);

private:
    SealedRequest sealedInventoryRequest(const MachineID& me, const SecureSession& session) const;
    void refuseOwnServer(const std::string& host, std::uint16_t port, AddressLeadsHere::Given given) const;

    std::shared_ptr<PeerKeyStore> keys_;
    double timeout_;
    double busyRetryDelay_ = 1.0;
    Now now_;
    std::shared_ptr<Scheduler> scheduler_;
    OwnServer ownServer_;
};

}  // namespace quillmere
