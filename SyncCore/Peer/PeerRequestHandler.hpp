#pragma once

#include "SyncCore/Peer/HTTPRequest.hpp"
#include "SyncCore/Peer/HTTPResponse.hpp"
#include "SyncCore/Peer/PeerConnectionInfo.hpp"

namespace quillmere {

// Whatever answers the peer server's requests. `handle` blocks until it has an
// answer, never throws (every problem becomes an answer) and is called from
// many threads at once.
class PeerRequestHandler {
public:
    virtual ~PeerRequestHandler() = default;
    virtual HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo& connection) = 0;
};

}  // namespace quillmere
