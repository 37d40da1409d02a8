/*
 * Runs the asking half of two exchanges over HTTP: pairing, and fetching a paired Mac's inventory.
 * Pairing posts an offer, derives keys from the answer and the typed code, posts a confirmation,
 * and checks the one that comes back before the key and peer record are stored. Fetching needs
 * that stored key: it seals a request, posts it and opens the reply against the same time and
 * request ID. Both go through post and success, which turn transport failures and non-2xx answers
 * into SetupError, after a few statuses have been picked out for a more exact error.
 */
#include "SyncCore/Secure/SecurePeerClient.hpp"

#include "Platform/Crypto.hpp"
#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Secure/PairingBodies.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecureSession.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {

// Rounds down before the epoch too: -1500 ms gives -2, where plain integer division would give -1.
std::int64_t floorSeconds(Date date) {
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

// The request's time less the answering Mac's, clamped to what 64 bits hold
// (a hostile header may name any time at all).
std::int64_t clampedDifference(std::int64_t mine, std::int64_t theirs) {
    // Plain signed overflow would be undefined, hence the builtin. With -2 for mine and the 64-bit
    // maximum for theirs, the true difference lies below the minimum and is clamped to it.
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(mine, theirs, &difference)) return difference;
    // Overflow only happens when the two have opposite signs: the true
    // difference then has the sign of `mine`.
    return mine >= 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool isBusy(const SecurePeerClient::Reply& reply) {
    return reply.status == 503 && PeerClient::errorMessage(reply.body) == SecurePeerProtocol::busyError;
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::optional<std::string> PeerClient::errorMessage(std::string_view bytes) {
    try {
        const JSONValue value = CanonicalJSON::decode(bytes);
        const JSONValue::Object* object = value.objectValue();
        if (object == nullptr) return std::nullopt;
        // One member that isn't text voids the whole object, so {"error": "busy", "code": 1}
        // yields nothing. The check is also what allows the error member's text to be dereferenced
        // below without a test.
        for (const auto& member : *object) {
            if (member.second.stringValue() == nullptr) return std::nullopt;
        }
        const JSONValue* error = object->find("error");
        if (error == nullptr) return std::nullopt;
        return *error->stringValue();
    } catch (...) {
        // A body that doesn't parse counts as having no message, so reject falls back to the
        // status, such as "HTTP 500".
        return std::nullopt;
    }
}

// The comparison is exact and the first match wins. The pointer is good only while this Reply's
// headers are unchanged.
const std::string* SecurePeerClient::Reply::header(std::string_view lowerCaseName) const {
    for (const auto& entry : headers) {
        if (entry.first == lowerCaseName) return &entry.second;
    }
    return nullptr;
}

SecurePeerClient::SecurePeerClient(std::shared_ptr<PeerKeyStore> keys, double timeout, Now now,
                                   std::shared_ptr<Scheduler> scheduler, OwnServer ownServer)
    : keys_(std::move(keys)),
      timeout_(timeout),
      now_(std::move(now)),
      scheduler_(std::move(scheduler)),
      ownServer_(ownServer) {}

void SecurePeerClient::refuseOwnServer(const std::string& host, std::uint16_t port,
                                       AddressLeadsHere::Given given) const {
    // Our own server would answer a sealed request with "not paired" and a
    // pairing with "bad pairing request", neither of which says what is wrong.
    if (ownServer_.reachedBy(host, port)) throw AddressLeadsHere(host, port, given);
}

SecurePeerClient::Now SecurePeerClient::systemNow() {
    return [] { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); };
}

namespace {

[[noreturn]] void reject(const SecurePeerClient::Reply& reply) {
    const std::optional<std::string> message = PeerClient::errorMessage(reply.body);
    throw SetupError::peerRejected(reply.status, message ? *message : "HTTP " + std::to_string(reply.status));
}

}  // namespace

std::string SecurePeerClient::success(const Reply& reply) {
    if (!isSuccess(reply.status)) reject(reply);
    return reply.body;
}

std::string SecurePeerClient::success(Reply&& reply) {
    // reject reads the body for its message, so the check has to come before the move.
    if (!isSuccess(reply.status)) reject(reply);
    return std::move(reply.body);
}

SecurePeerClient::Reply SecurePeerClient::post(const std::string& host, std::uint16_t port, std::string_view path,
                                               std::string_view body,
                                               const std::vector<std::pair<std::string, std::string>>& headers) const {
    // The host goes in unchanged; one that could reshape the address (a path,
    // user or port of its own, white space) can't form a URL.
    const bool usable = !host.empty() && host.find_first_of("/?#@ \t\r\n\\") == std::string::npos &&
                        (host.find(':') == std::string::npos || host.front() == '[');
    // Refused before any connection. A colon is accepted only in a host that opens with a bracket,
    // as a literal IPv6 address does in a URL; elsewhere it would read as a second port.
    if (!usable) throw SetupError::peerUnreachable(host, "bad address");
    const std::string url = "http://" + host + ":" + std::to_string(port) + std::string(path);

    HTTPFetch::Options options;
    // A timeout that is zero, negative, infinite or NaN becomes 15 seconds. Rounding up keeps a
    // tiny one from turning into 0: 0.0004 s is 0.4 ms and becomes 1 ms.
    const double millis = std::isfinite(timeout_) && timeout_ > 0 ? timeout_ * 1000.0 : 15'000.0;
    options.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(millis)));
    options.maxBytes = maxReplyBytes;
    HTTPFetch::PostReply answer;
    try {
        answer = HTTPFetch::post(url, body, headers, options);
    } catch (const HTTPFetch::ReplyTooLarge& error) {
        throw SetupError::peerProtocol(error.what());
    } catch (const HTTPFetch::FetchError& error) {
        throw SetupError::peerUnreachable(host, error.what());
    }
    if (answer.status < 100) throw SetupError::peerProtocol("not an HTTP response");
    return Reply{answer.status, std::move(answer.headers), std::move(answer.body)};
}

PairingCode::Code SecurePeerClient::requireCode(const std::optional<PairingCode::Code>& typed) {
    if (!typed) throw SetupError::pairingCodeInvalid();
    return *typed;
}

PeerRecord SecurePeerClient::pair(const std::string& host, std::uint16_t port, std::string_view code,
                                  const PeerIdentity& me, PairingStore& store) const {
    return pair(host, port, requireCode(PairingCode::parse(code)), me, store);
}

PeerRecord SecurePeerClient::pair(const std::string& host, std::uint16_t port, const PairingCode::Code& code,
                                  const PeerIdentity& me, PairingStore& store) const {
    refuseOwnServer(host, port, AddressLeadsHere::Given::toPair);

    const Crypto::X25519PrivateKey myKey = Crypto::X25519PrivateKey::generate();
    const HandshakeOffer myOffer{myKey.publicKey(), SecurePeerProtocol::randomBytes(SecureHandshake::nonceLength)};
    std::string startBody;
    try {
        startBody = PairStartBody{me, myOffer}.encoded();
    } catch (...) {
        throw SetupError::peerProtocol("couldn't encode PairStartBody");
    }

    const Reply started = post(host, port, SecurePeerProtocol::pairStartPath, startBody, {});
    // A 404 is taken to mean that whatever answered doesn't speak this protocol; success would
    // report it only as a rejection.
    if (started.status == 404) throw SecureError::notQuillmere();
    const std::string startAnswer = success(started);
    std::optional<PairStartBody> theirs;
    try {
        theirs = PairStartBody::decode(startAnswer);
    } catch (...) {
        throw SetupError::peerProtocol("bad PairStartBody body");
    }

    // This Mac is the client, so its identity and offer go first; the answering side must use the
    // same order or the confirmations differ.
    const std::string transcript = SecureHandshake::transcript(me, theirs->identity, myOffer, theirs->offer);
    // Blocks the caller while scrypt runs, and can't start earlier because it needs the other
    // side's public key and nonce. Unusable ones surface here as a SecureError.
    const HandshakeKeys keys = SecureHandshake::deriveOffPool(code, myKey, theirs->offer.publicKey,
                                                              myOffer.nonce, theirs->offer.nonce, transcript);

    std::string finishBody;
    try {
        finishBody = PairFinishBody{me.machineID, keys.clientConfirm}.encoded();
    } catch (...) {
        throw SetupError::peerProtocol("couldn't encode PairFinishBody");
    }

    Reply finished = post(host, port, SecurePeerProtocol::pairFinishPath, finishBody, {});
    if (isBusy(finished)) {
        // The answering Mac says "busy" before it takes the started handshake,
        // so one retry completes the same handshake; start is never repeated.
        const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(busyRetryDelay_ * 1000.0));
        (void)scheduler_->sleepFor(delay);
        // Sends the identical body, since a new key or nonce would belong to another handshake.
        // What the wait returned is ignored, and a second busy answer is final.
        finished = post(host, port, SecurePeerProtocol::pairFinishPath, finishBody, {});
        if (isBusy(finished)) throw SetupError::peerUnreachable(host, "the other Mac is busy, try again");
    }
    // Picked out before success, which would make it a general rejection: at this step a 403 is
    // reported as a wrong code.
    if (finished.status == 403) throw SetupError::pairingCodeInvalid();
    const std::string finishAnswer = success(finished);
    std::optional<PairFinishReply> reply;
    try {
        reply = PairFinishReply::decode(finishAnswer);
    } catch (...) {
        throw SetupError::peerProtocol("bad PairFinishReply body");
    }
    // This is the proof that the answering side derived the same keys, and so used the same code.
    // It has to stay ahead of the store, so that a mismatch leaves any existing key and record as
    // they were.
    if (!SecureHandshake::confirmationsMatch(reply->serverConfirm, keys.serverConfirm)) {
        throw SecureError::confirmMismatch();
    }

    // Host and port are the ones just reached, not the port the peer names for itself; the ID and
    // name are the peer's own, which the transcript covers.
    PeerRecord record{theirs->identity.machineID, theirs->identity.name, host, port, "", now_()};
    keys_->replace(keys.sessionKey, record.machineID, [&] { store.savePeer(record); });
    return record;
}

SecurePeerClient::SealedRequest SecurePeerClient::sealedInventoryRequest(const PeerRecord& peer,
                                                                         const MachineID& me) const {
    const std::optional<SymmetricKey> key = keys_->key(peer.machineID);
    if (!key) throw SetupError::unknownPeer(peer.name);
    return sealedInventoryRequest(me, SecureSession(*key, SecureSession::Role::client));
}

SecurePeerClient::SealedRequest SecurePeerClient::sealedInventoryRequest(const MachineID& me,
                                                                         const SecureSession& session) const {
    // The body is left empty at first because its seal takes in the time and request ID, which
    // must be settled before.
    SealedRequest request{me, floorSeconds(now_()),
                          SecurePeerProtocol::hex(SecurePeerProtocol::randomBytes(SecurePeerProtocol::requestIDBytes)),
                          {}};
    request.body = session.seal("{}", SecurePeerProtocol::requestAAD(me, request.time, request.requestID));
    return request;
}

MachineInventory SecurePeerClient::inventory(const PeerRecord& peer, const MachineID& me) const {
    refuseOwnServer(peer.host, peer.port, AddressLeadsHere::Given::saved);
    const std::optional<SymmetricKey> sealingKey = keys_->key(peer.machineID);
    if (!sealingKey) throw SetupError::unknownPeer(peer.name);
    const SecureSession sealing(*sealingKey, SecureSession::Role::client);
    const SealedRequest request = sealedInventoryRequest(me, sealing);
    const std::optional<SymmetricKey> key = keys_->key(peer.machineID);
    if (!key) throw SetupError::unknownPeer(peer.name);

    // The headers repeat in the clear what the seal was bound to, with the time in the same
    // spelling, so the receiver can rebuild the bytes of requestAAD.
    Reply reply = post(peer.host, peer.port, SecurePeerProtocol::inventoryPath, request.body,
                             {{std::string(SecurePeerProtocol::machineHeader), me.rawValue},
                              {std::string(SecurePeerProtocol::timeHeader),
                               SecurePeerProtocol::canonicalDecimal(request.time)},
                              {std::string(SecurePeerProtocol::requestHeader), request.requestID}});
    // Handled before success would turn the 401 into a rejection. A request time of 1000 against
    // their 940 gives +60, this Mac being ahead. If the header is missing or unreadable the error
    // is still thrown, with a skew of 0.
    if (reply.status == 401 && PeerClient::errorMessage(reply.body) == SecurePeerProtocol::clockError) {
        std::int64_t skew = 0;
        if (const std::string* theirTime = reply.header("x-quillmere-time")) {
            if (const auto parsed = SecurePeerProtocol::readSignedDecimal(*theirTime)) {
                skew = clampedDifference(request.time, *parsed);
            }
        }
        throw SecureError::clockSkew(skew);
    }
    if (reply.status == 404) throw SecureError::notQuillmere();
    std::string sealed = success(std::move(reply));

    // The reply is opened with the key as it was looked up again. That is
    // nearly always the key the request was sealed with, whose session keys
    // are derived already; a session over the same bytes is the same session.
    std::optional<SecureSession> another;
    if (!(*key == *sealingKey)) another.emplace(*key, SecureSession::Role::client);
    const SecureSession& session = another ? *another : sealing;
    // The plaintext is a view, so sealed must stay alive and unchanged until decode ends. Passing
    // this request's time and ID ties the answer to it. Opening stays outside the try, so that its
    // errors aren't relabelled as a bad inventory.
    const std::string_view plaintext =
        session.openInPlace(sealed, SecurePeerProtocol::replyAAD(request.time, request.requestID));
    try {
        return MachineInventory::decode(plaintext);
    } catch (const Error& error) {
        throw SetupError::peerProtocol("bad inventory: " + error.description());
    } catch (const std::exception& error) {
        throw SetupError::peerProtocol(std::string("bad inventory: ") + error.what());
    }
}

}  // namespace quillmere
