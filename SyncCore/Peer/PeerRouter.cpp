/*
 * Chooses an answer by the request's path: the "/v2/" prefix is tested first and such requests are
 * passed on whole, then the exact paths are compared, and what is left gets a 404. A ping takes a
 * copy of the stored identity, puts in the current port and encodes the result.
 */
#include "SyncCore/Peer/PeerRouter.hpp"

#include "SyncCore/Model/CanonicalJSON.hpp"

namespace quillmere {

PeerRouter::PeerRouter(PeerIdentity identity, std::shared_ptr<PeerRequestHandler> secure, PortSource currentPort)
    : identity_(std::move(identity)), secure_(std::move(secure)), currentPort_(std::move(currentPort)) {}

PeerIdentity PeerRouter::announcedIdentity() const {
    PeerIdentity announced = identity_;
    if (currentPort_) {
        // Zero keeps the stored port: with 0 stored and 50123 bound, the copy announces 50123 and
        // identity_ stays unchanged.
        if (const std::uint16_t bound = currentPort_(); bound != 0) announced.port = bound;
    }
    return announced;
}

HTTPResponse PeerRouter::encode(const PeerIdentity& identity) {
    // Request handlers must not throw, so a failed encoding becomes a 500 answer here.
    try {
        return HTTPResponse::json(CanonicalJSON::encode(identity.jsonValue()), 200);
    } catch (const std::exception&) {
        return HTTPResponse::error(500, "encoding failed");
    }
}

HTTPResponse PeerRouter::handle(const HTTPRequest& request, const PeerConnectionInfo& connection) {
    if (request.path.starts_with("/v2/")) {
        if (!secure_) return HTTPResponse::error(404, "no such route");
        return secure_->handle(request, connection);
    }
    if (request.path == "/pair" || request.path == "/inventory") return HTTPResponse::error(404, "no such route");
    if (request.path == "/ping") {
        if (request.method == "GET") return encode(announcedIdentity());
        return HTTPResponse::error(405, "method not allowed");
    }
    return HTTPResponse::error(404, "no such route");
}

}  // namespace quillmere
