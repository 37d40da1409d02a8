/*
 * Answers the three POST routes of the sealed peer protocol. A start request leaves a pending
 * handshake in state_; a finish request takes it out, derives keys from the pairing code and both
 * offers, and stores the peer with its session key; an inventory request looks that key up to open
 * the request and seal the reply. The order matters: finish without a pending start is answered
 * 409, and inventory without a stored key 401. Failures end as HTTP answers, with handle as the
 * last catch.
 */
#include "SyncCore/Secure/SecurePeerRoutes.hpp"

#include "Platform/Crypto.hpp"
#include "SyncCore/Secure/PairingBodies.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecureSession.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace quillmere {

namespace {

// One wording for each malformed pairing request, so the answer doesn't tell which check refused
// it.
constexpr std::string_view badPairingRequest = "bad pairing request";
constexpr std::string_view badRequest = "bad request";
constexpr std::string_view cannotSavePairing = "couldn't save pairing";

// Rounds down, also before the epoch: 12.9 s gives 12 and −0.5 s gives −1, where a plain cast
// would give 0. The extra second that firstUse adds to a request's last acceptance rests on this
// rounding.
std::int64_t routeFloorSeconds(Date date) {
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

// Gives a derivation slot back exactly once, however the finish step ends.
class LimiterSlot {
public:
    // Takes over a slot that is already acquired, so construct it only after tryAcquire has
    // returned true.
    explicit LimiterSlot(DerivationLimiter& limiter) : limiter_(limiter) {}
    LimiterSlot(const LimiterSlot&) = delete;
    LimiterSlot& operator=(const LimiterSlot&) = delete;
    ~LimiterSlot() { release(); }
    void release() {
        // The flag lets finish release early and the destructor run afterwards without giving the
        // slot back twice.
        if (held_) {
            held_ = false;
            limiter_.release();
        }
    }

private:
    DerivationLimiter& limiter_;
    bool held_ = true;
};

}  // namespace

// The 600 s handed to state_ is written out here, not taken from SecurePeerProtocol::replayWindow,
// so a change to one must be made to the other as well.
SecurePeerRoutes::SecurePeerRoutes(IdentitySource identity, std::shared_ptr<PairingStore> pairingStore,
                                   std::shared_ptr<PeerKeyStore> keys, InventoryProvider inventory, Now now,
                                   int maxConcurrentDerivations, Logger logger)
    : identity_(std::move(identity)),
      pairingStore_(std::move(pairingStore)),
      keys_(std::move(keys)),
      inventory_(std::move(inventory)),
      now_(std::move(now)),
      logger_(std::move(logger)),
      state_(32, std::chrono::seconds(120), std::chrono::seconds(600), 4096),
      limiter_(maxConcurrentDerivations) {}

HTTPResponse SecurePeerRoutes::handle(const HTTPRequest& request, const PeerConnectionInfo& connection) {
    using namespace SecurePeerProtocol;
    // The path is judged before the method: GET on an unknown path gives 404, GET on a known one
    // gives 405.
    const bool known = request.path == pairStartPath || request.path == pairFinishPath || request.path == inventoryPath;
    if (!known) return HTTPResponse::error(404, "no such route");
    if (request.method != "POST") return HTTPResponse::error(405, "method not allowed");
    try {
        if (request.path == pairStartPath) return start(request, connection);
        if (request.path == pairFinishPath) return finish(request, connection);
        return sealedInventory(request);
    } catch (...) {
        // Each step answers its own failures; this only keeps the promise that
        // a request is always answered (an allocation failure, say).
        return HTTPResponse::error(500, "internal error");
    }
}

// Takes the body as a function rather than a string, so that an exception thrown while it is being
// built is caught here and becomes a 500.
HTTPResponse SecurePeerRoutes::encode(const std::function<std::string()>& body) {
    try {
        return HTTPResponse(200, {{"Content-Type", "application/json"}}, HTTPBody::data(body()));
    } catch (...) {
        return HTTPResponse::error(500, "encoding failed");
    }
}

HTTPResponse SecurePeerRoutes::start(const HTTPRequest& request, const PeerConnectionInfo& connection) {
    std::optional<PairStartBody> body;
    try {
        body = PairStartBody::decode(request.body);
    } catch (...) {
        return HTTPResponse::error(400, badPairingRequest);
    }
    // A key or nonce of the wrong length is refused here, before it can occupy a place among the
    // pending handshakes or reach the derivation in finish.
    if (body->offer.publicKey.size() != SecureHandshake::publicKeyLength ||
        body->offer.nonce.size() != SecureHandshake::nonceLength) {
        return HTTPResponse::error(400, badPairingRequest);
    }
    // Read once, so that the identifier compared below and the identity sent in the reply belong
    // together.
    const PeerIdentity me = identity_();
    if (!SecurePeerProtocol::isMachineID(body->identity.machineID.rawValue) ||
        body->identity.machineID == me.machineID) {
        return HTTPResponse::error(400, badPairingRequest);
    }

    // The values follow the field order of Pending. The empty date is only a placeholder:
    // addPending stamps the entry.
    SecurePeerState::Pending pending{
        body->identity,
        body->offer,
        Crypto::X25519PrivateKey::generate(),
        SecurePeerProtocol::randomBytes(SecureHandshake::nonceLength),
        connection.remoteAddress,
        Date{},
    };
    // The public key, the nonce and the client's identifier are copied out first, because the
    // entry is moved into state_ below. The private key is not part of the reply.
    const HandshakeOffer serverOffer{pending.serverKey.publicKey(), pending.serverNonce};
    const MachineID client = body->identity.machineID;
    state_.addPending(std::move(pending), client, now_());

    return encode([&] { return PairStartBody{me, serverOffer}.encoded(); });
}

HTTPResponse SecurePeerRoutes::finish(const HTTPRequest& request, const PeerConnectionInfo& connection) {
    std::optional<PairFinishBody> body;
    try {
        body = PairFinishBody::decode(request.body);
    } catch (...) {
        return HTTPResponse::error(400, badPairingRequest);
    }
    // The slot comes before takePending, so a "busy" answer leaves the handshake in place and the
    // same finish can be sent again.
    if (!limiter_.tryAcquire()) return HTTPResponse::error(503, SecurePeerProtocol::busyError);
    LimiterSlot slot(limiter_);

    const Date now = now_();
    // Taking removes the entry, so one start allows one attempt at the code. After a wrong code
    // the client has to begin again with start.
    std::optional<SecurePeerState::Pending> pending = state_.takePending(body->machineID, now);
    if (!pending) return HTTPResponse::error(409, "pairing not started or timed out");

    std::string codeAtStart;
    try {
        codeAtStart = pairingStore_->currentCode(now);
    } catch (...) {
        return HTTPResponse::error(500, cannotSavePairing);
    }

    // The transcript is built from the identity as it is now, not from a copy kept since start,
    // while both offers come from the pending entry.
    const PeerIdentity me = identity_();
    const HandshakeOffer serverOffer{pending->serverKey.publicKey(), pending->serverNonce};
    std::optional<HandshakeKeys> keys;
    // A code that doesn't parse leaves keys empty and takes the same way as a failed derivation:
    // verifyCode still runs and is told no.
    if (const std::optional<PairingCode::Code> code = PairingCode::parse(codeAtStart)) {
        try {
            const std::string transcript =
                SecureHandshake::transcript(pending->identity, me, pending->clientOffer, serverOffer);
            keys = SecureHandshake::deriveOffPool(*code, pending->serverKey, pending->clientOffer.publicKey,
                                                  pending->clientOffer.nonce, pending->serverNonce, transcript);
        } catch (...) {
            // A failed derivation is simply an attempt without keys: it counts
            // as a wrong code below.
        }
    }
    // Only the derivation needs the slot, so it is free again before the stores are used.
    slot.release();

    bool passed = false;
    try {
        // The code may have changed while the derivation ran. Keys derived from codeAtStart count
        // only if that is still the current code. The test for keys stands first because the last
        // condition dereferences them.
        passed = pairingStore_->verifyCode(now, [&](const std::string& current) {
            return keys.has_value() && PairingStore::constantTimeEquals(current, codeAtStart) &&
                   SecureHandshake::confirmationsMatch(keys->clientConfirm, body->clientConfirm);
        });
    } catch (...) {
        return HTTPResponse::error(500, cannotSavePairing);
    }
    if (!passed) {
        logger_.notice("v2 pairing refused: wrong code", {{"from", connection.remoteAddress}});
        return HTTPResponse::error(403, "wrong or expired pairing code");
    }

    // The host is the address that sent start, kept in the pending entry, not the one finish came
    // from; the port is the one the peer announced.
    const PeerRecord record{pending->identity.machineID, pending->identity.name, pending->host,
                            pending->identity.port, "", now};
    try {
        // The peer record is saved from within the key replacement, so a failure of either one is
        // caught here and no confirmation goes out.
        keys_->replace(keys->sessionKey, record.machineID, [&] { pairingStore_->savePeer(record); });
    } catch (...) {
        return HTTPResponse::error(500, cannotSavePairing);
    }
    logger_.info("paired (v2)", {{"peer", pending->identity.name}, {"from", pending->host}});
    return encode([&] { return PairFinishReply{keys->serverConfirm}.encoded(); });
}

// The checks run from cheap to costly: headers, stored key, clock, decryption, replay. The
// inventory is asked for only after all of them have passed.
HTTPResponse SecurePeerRoutes::sealedInventory(const HTTPRequest& request) {
    using namespace SecurePeerProtocol;
    const std::optional<std::string> machineText = request.header(machineHeader);
    if (!machineText || !isMachineID(*machineText)) return HTTPResponse::error(400, badRequest);
    const std::optional<std::string> timeText = request.header(timeHeader);
    const std::optional<std::int64_t> requestTime = timeText ? readRequestTime(*timeText) : std::nullopt;
    if (!requestTime) return HTTPResponse::error(400, badRequest);
    const std::optional<std::string> requestID = request.header(requestHeader);
    if (!requestID || !isRequestID(*requestID)) return HTTPResponse::error(400, badRequest);

    const MachineID sender(*machineText);
    const std::optional<SymmetricKey> key = keys_->key(sender);
    if (!key) return HTTPResponse::error(401, notPairedError);

    const Date now = now_();
    const std::int64_t serverTime = routeFloorSeconds(now);
    // Both values are at most 2^40 apart from zero in practice, but the server's
    // own clock is not bounded, so the difference is taken without overflow.
    const bool tooFar = *requestTime > serverTime ? *requestTime - serverTime > maxSkew
                                                  : serverTime - *requestTime > maxSkew;
    // With the server at 1000 and a skew of 300, request times from 700 through 1300 pass, while
    // 699 and 1301 are refused.
    if (tooFar) {
        HTTPResponse refusal = HTTPResponse::error(401, clockError);
        // The refusal carries the server's time in the header that requests use, so the client can
        // see how far apart the clocks are.
        refusal.headers.emplace_back(timeHeader, canonicalDecimal(serverTime));
        return refusal;
    }

    // As server, the session opens with the client-to-server key and seals the reply with the
    // other one.
    const SecureSession session(*key, SecureSession::Role::server);
    try {
        (void)session.open(request.body, requestAAD(sender, *requestTime, *requestID));
    } catch (...) {
        // The same answer as for a missing key, so the client sees one "not paired" in both cases.
        return HTTPResponse::error(401, notPairedError);
    }

    // Asked only after the body has opened, so a request that fails decryption can't use up an
    // identifier or fill the sender's memory. A full memory is answered as a replay too.
    if (!state_.firstUse(*requestID, sender, now, *requestTime)) {
        logger_.notice("v2 request refused: replayed", {{"peer", sender.rawValue}});
        return HTTPResponse::error(401, replayError);
    }

    std::shared_ptr<const MachineInventory> inventory = inventory_();
    std::string sealed;
    try {
        // The encoded text can be reused between requests, but sealing is done afresh each time,
        // because the associated data ties the reply to this request's time and identifier.
        const std::shared_ptr<const std::string> encoded = encodedInventory_.encoded(std::move(inventory));
        sealed = session.seal(*encoded, replyAAD(*requestTime, *requestID));
    } catch (...) {
        return HTTPResponse::error(500, "couldn't send inventory");
    }
    return HTTPResponse(200, {{"Content-Type", "application/octet-stream"}}, HTTPBody::data(std::move(sealed)));
}

}  // namespace quillmere
