#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace quillmere {

// An address given for another Mac that leads to this Mac's own peer server.
// Two copies on one computer each take a free port when the usual one is
// taken, so after they start in the other order a saved address can reach the
// copy that saved it. Refused before anything is sent: this Mac never sends its
// own server a sealed request, nor asks it to pair with itself. The record
// stays; discovery following the other Mac, or a new pairing, gives the right
// address. `description()` is the text people see after "Couldn't reach …: ".
class AddressLeadsHere final : public Error {
public:
    enum class Given {
        // A paired Mac's stored address, as a comparison uses it.
        saved,
        // An address to pair with, typed or discovered.
        toPair,
    };

    AddressLeadsHere(std::string host, std::uint16_t port, Given given);

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    Given given() const { return given_; }

private:
    std::string host_;
    std::uint16_t port_;
    Given given_;
};

}  // namespace quillmere
