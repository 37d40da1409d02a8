#pragma once

#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Peer/PeerRequestHandler.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace quillmere {

// Answers every request the peer server receives: "/v2/" paths go to the
// secure routes, "/ping" tells who this Mac is, everything else is refused.
// Immutable once built, so any number of threads may use it at once.
class PeerRouter final : public PeerRequestHandler {
public:
    // Where the port this Mac announces comes from: the port the server has
    // actually bound, read at the moment of announcing (0 while not bound).
    using PortSource = std::function<std::uint16_t()>;

    // `secure` answers the "/v2/" paths; without it they are no route.
    // `currentPort`, when given and not 0, replaces the identity's port.
    PeerRouter(PeerIdentity identity, std::shared_ptr<PeerRequestHandler> secure, PortSource currentPort = {});

    HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo& connection) override;

    // The identity as announced now: `identity` with the bound port.
    PeerIdentity announcedIdentity() const;
    const PeerIdentity& identity() const { return identity_; }

    // The identity as the ping answer's JSON body.
    static HTTPResponse encode(const PeerIdentity& identity);

private:
    const PeerIdentity identity_;
    const std::shared_ptr<PeerRequestHandler> secure_;
    const PortSource currentPort_;
};

}  // namespace quillmere
