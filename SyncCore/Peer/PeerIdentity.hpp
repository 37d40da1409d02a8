#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/MachineID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillmere {

// How a Mac introduces itself to another: the body of the ping reply and the
// identity inside both pairing messages. The protocol version is carried along
// and never acted on.
struct PeerIdentity {
    MachineID machineID;
    std::string name;
    std::uint16_t port = 0;
    std::int64_t protocolVersion = 1;

    // {"machineID", "name", "port", "protocolVersion"}; every member always written.
    JSONValue jsonValue() const;
    // Every member is required with a value of its kind; others are ignored.
    // Throws PeerCodingError.
    static PeerIdentity fromJSON(const JSONValue& value);

    friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::PeerIdentity> {
    std::size_t operator()(const quillmere::PeerIdentity& identity) const noexcept;
};
