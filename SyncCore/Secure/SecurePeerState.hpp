#pragma once

#include "Platform/Clock.hpp"
#include "Platform/Crypto.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Secure/HandshakeOffer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmere {

// What the answering Mac keeps between requests, in memory only: the pairing
// handshakes started and not yet finished, and the request identifiers each
// paired Mac has used, so that a captured sealed request can't be played again.
// One lock guards both maps; nothing is called out while it is held.
class SecurePeerState {
public:
    using Seconds = std::chrono::duration<double>;

    // One started handshake.
    struct Pending {
        PeerIdentity identity;
        HandshakeOffer clientOffer;
        Crypto::X25519PrivateKey serverKey;
        std::string serverNonce;
        std::string host;
        Date createdAt{};
    };

    // The routes pass 32, 120 s, 600 s and 4096.
    SecurePeerState(std::size_t maxPending, Seconds pendingLifetime, Seconds replayWindow,
                    std::size_t maxRequestsPerMachine);

    // Stamps the entry with `now`, drops entries older than the lifetime or
    // stamped in the future, keeps one entry per Mac (the newest), and evicts the
    // oldest while more than `maxPending` remain.
    void addPending(Pending pending, const MachineID& client, Date now);

    // Removes the Mac's entry whatever its state; gives it back only while it is
    // at most the lifetime old and not stamped after `now`.
    std::optional<Pending> takePending(const MachineID& client, Date now);

    // True when the request may be served, false for a replay or when the Mac's
    // memory is full. An identifier is remembered for the replay window from its
    // first use and, beyond that, for as long as a request stamped `requestTime`
    // could still pass the clock check (its time plus the allowed skew plus one
    // second), so a request sent with a clock far ahead can't be replayed later.
    bool firstUse(std::string_view requestID, const MachineID& sender, Date now, std::int64_t requestTime);

    std::size_t pendingCount() const;
    std::size_t rememberedCount(const MachineID& sender) const;

private:
    const std::size_t maxPending_;
    const Seconds pendingLifetime_;
    const Seconds replayWindow_;
    const std::size_t maxRequestsPerMachine_;

    // One Mac's used request identifiers, each with the moment it may be
    // forgotten, and the same moments ordered soonest first, so that a request
    // forgets the expired ones without visiting all of them (a Mac may have up
    // to `maxRequestsPerMachine` remembered).
    struct Remembered {
        struct Expiry {
            Date at;
            // The key of its entry in `forgetAt`; node keys never move.
            const std::string* requestID;
        };
        struct Later {
            bool operator()(const Expiry& a, const Expiry& b) const noexcept { return a.at > b.at; }
        };
        std::unordered_map<std::string, Date> forgetAt;
        std::priority_queue<Expiry, std::vector<Expiry>, Later> soonest;
    };

    mutable std::mutex lock_;
    std::unordered_map<MachineID, Pending> pending_;
    std::unordered_map<MachineID, Remembered> seen_;
};

}  // namespace quillmere
