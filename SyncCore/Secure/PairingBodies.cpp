/*
 * Turns the pairing messages into compact JSON text and back. Each body's `encoded()` fills a JSON
 * object and hands it to the encoder. Each `decode` parses the bytes, takes the top value as an
 * object and reads the members it needs, so a body is built only once all of them have been read.
 * Nothing is shared between calls.
 */
#include "SyncCore/Secure/PairingBodies.hpp"

#include "Platform/Base64.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Peer/PeerCodingError.hpp"
#include "SyncCore/Peer/PeerJSONFields.hpp"
#include "SyncCore/Secure/CompactJSON.hpp"

namespace quillmere {

namespace {

// Reads the text member first, then decodes it, so a value that is text but not base64 gets an
// error that names its key.
std::string bytesMember(const JSONValue::Object& object, std::string_view key) {
    std::optional<std::string> bytes = Base64::decode(PeerJSONFields::string(object, key));
    if (!bytes) throw PeerCodingError("'" + std::string(key) + "' is not base64");
    // bytes is an optional, so returning `*bytes` alone would copy the string; the move avoids
    // that.
    return std::move(*bytes);
}

// Parser errors become PeerCodingError here, so callers handle malformed JSON and bad members
// alike. `what` goes in front of the reason, as in "PairStartBody: …".
JSONValue document(std::string_view bytes, std::string_view what) {
    try {
        return CanonicalJSON::decode(bytes);
    } catch (const Error& failure) {
        throw PeerCodingError(std::string(what) + ": " + failure.description());
    }
}

}  // namespace

JSONValue offerJSON(const HandshakeOffer& offer) {
    JSONObject object;
    object.set("publicKey", Base64::encode(offer.publicKey));
    object.set("nonce", Base64::encode(offer.nonce));
    return JSONValue(std::move(object));
}

HandshakeOffer offerFromJSON(const JSONValue& value) {
    const JSONValue::Object& object = PeerJSONFields::object(value, "offer");
    HandshakeOffer offer;
    offer.publicKey = bytesMember(object, "publicKey");
    offer.nonce = bytesMember(object, "nonce");
    return offer;
}

std::string PairStartBody::encoded() const {
    JSONObject object;
    object.set("identity", identity.jsonValue());
    object.set("offer", offerJSON(offer));
    return CompactJSON::encode(JSONValue(std::move(object)));
}

PairStartBody PairStartBody::decode(std::string_view bytes) {
    const JSONValue value = document(bytes, "PairStartBody");
    const JSONValue::Object& object = PeerJSONFields::object(value, "PairStartBody");
    const JSONValue* identity = object.find("identity");
    const JSONValue* offer = object.find("offer");
    // Both pointers must be tested before they are dereferenced below. A key that is there with a
    // value of the wrong kind passes these tests and is left to the two readers. When both keys
    // are missing, 'identity' is the one reported.
    if (identity == nullptr) throw PeerCodingError("missing 'identity'");
    if (offer == nullptr) throw PeerCodingError("missing 'offer'");
    return PairStartBody{PeerIdentity::fromJSON(*identity), offerFromJSON(*offer)};
}

std::string PairFinishBody::encoded() const {
    JSONObject object;
    // The order of these calls doesn't shape the text: the encoder sorts keys, so clientConfirm
    // comes out ahead of machineID.
    object.set("machineID", machineID.rawValue);
    object.set("clientConfirm", Base64::encode(clientConfirm));
    return CompactJSON::encode(JSONValue(std::move(object)));
}

PairFinishBody PairFinishBody::decode(std::string_view bytes) {
    const JSONValue value = document(bytes, "PairFinishBody");
    const JSONValue::Object& object = PeerJSONFields::object(value, "PairFinishBody");
    // Members in braces are evaluated left to right, so a body lacking both keys is reported for
    // machineID.
    return PairFinishBody{MachineID(PeerJSONFields::string(object, "machineID")), bytesMember(object, "clientConfirm")};
}

std::string PairFinishReply::encoded() const {
    JSONObject object;
    object.set("serverConfirm", Base64::encode(serverConfirm));
    return CompactJSON::encode(JSONValue(std::move(object)));
}

PairFinishReply PairFinishReply::decode(std::string_view bytes) {
    const JSONValue value = document(bytes, "PairFinishReply");
    const JSONValue::Object& object = PeerJSONFields::object(value, "PairFinishReply");
    return PairFinishReply{bytesMember(object, "serverConfirm")};
}

}  // namespace quillmere
