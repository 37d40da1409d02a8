/*
 * Turns an identity into a JSON object and back, and hashes it. Reading goes through the strict
 * PeerJSONFields readers, so the first missing or mistyped member throws before an identity is
 * returned. The hash covers the same four members that the defaulted equality compares, so equal
 * identities hash alike.
 */
#include "SyncCore/Peer/PeerIdentity.hpp"

#include "SyncCore/Peer/PeerJSONFields.hpp"

namespace quillmere {

JSONValue PeerIdentity::jsonValue() const {
    JSONObject object;
    object.set("machineID", machineID.rawValue);
    object.set("name", name);
    object.set("port", static_cast<std::int64_t>(port));
    object.set("protocolVersion", protocolVersion);
    return JSONValue(std::move(object));
}

PeerIdentity PeerIdentity::fromJSON(const JSONValue& value) {
    const JSONValue::Object& object = PeerJSONFields::object(value, "identity");
    PeerIdentity identity;
    identity.machineID = MachineID(PeerJSONFields::string(object, "machineID"));
    identity.name = PeerJSONFields::string(object, "name");
    // A value such as 65536 or -1 throws here instead of wrapping round in the 16-bit field.
    identity.port = PeerJSONFields::port(object, "port");
    identity.protocolVersion = PeerJSONFields::integer(object, "protocolVersion");
    return identity;
}

}  // namespace quillmere

namespace {

// The shifted seed makes the result depend on the order of the calls.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<quillmere::PeerIdentity>::operator()(const quillmere::PeerIdentity& identity) const noexcept {
    std::size_t seed = std::hash<quillmere::MachineID>{}(identity.machineID);
    combine(seed, std::hash<std::string>{}(identity.name));
    combine(seed, std::hash<std::uint16_t>{}(identity.port));
    combine(seed, std::hash<std::int64_t>{}(identity.protocolVersion));
    return seed;
}
