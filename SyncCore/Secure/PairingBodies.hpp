#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Secure/HandshakeOffer.hpp"

#include <string>
#include <string_view>

// The JSON bodies of the two pairing steps. Byte strings are standard base64
// (padding, no line breaks) and must decode strictly; every listed key is
// required, others are ignored; "\/" and "/" both read as a slash. Lengths are
// not checked here. Reading throws PeerCodingError; `encoded()` gives compact
// JSON with sorted keys.
namespace quillmere {

JSONValue offerJSON(const HandshakeOffer& offer);
HandshakeOffer offerFromJSON(const JSONValue& value);

// Both directions of the start step: the sender's identity and offer.
struct PairStartBody {
    PeerIdentity identity;
    HandshakeOffer offer;

    std::string encoded() const;
    static PairStartBody decode(std::string_view bytes);

    friend bool operator==(const PairStartBody&, const PairStartBody&) = default;
};

// The client's half of the finish step.
struct PairFinishBody {
    MachineID machineID;
    std::string clientConfirm;

    std::string encoded() const;
    static PairFinishBody decode(std::string_view bytes);

    friend bool operator==(const PairFinishBody&, const PairFinishBody&) = default;
};

// The server's answer to a finish that passed.
struct PairFinishReply {
    std::string serverConfirm;

    std::string encoded() const;
    static PairFinishReply decode(std::string_view bytes);

    friend bool operator==(const PairFinishReply&, const PairFinishReply&) = default;
};

}  // namespace quillmere
