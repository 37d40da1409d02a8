#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

// Where this Mac's own peer server listens, so that an address given for
// another Mac can be told from one that would only reach this Mac itself.
struct OwnServer {
    // The bound port; 0 while no server runs, and then nothing leads here.
    std::uint16_t port = 0;
    // The server listens on 127.0.0.1 alone.
    bool loopbackOnly = false;

    // Whether a connection to `host` and `targetPort` reaches this server: the
    // port is the server's and every IPv4 address the host names leads to this
    // computer (a name that also names another computer may well reach it).
    // Only an address on the server's port is looked at further, so the usual
    // case costs nothing; a name on that port is resolved, which blocks.
    bool reachedBy(const std::string& host, std::uint16_t targetPort) const;
};

}  // namespace quillmere
