#include "SyncCore/Peer/PeerServer.hpp"

#include "Platform/TCPSocket.hpp"
#include "Platform/ThreadName.hpp"
#include "SyncCore/Peer/HTTPParseError.hpp"
#include "SyncCore/Peer/HTTPRequestParser.hpp"
#include "SyncCore/Peer/PeerSocket.hpp"

#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

namespace quillmere {

namespace {

constexpr std::size_t receiveChunk = 65'536;

// Carries the handler's answer from its thread back to the connection, which
// may have stopped waiting by the time it arrives.
struct ResponseBox {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<HTTPResponse> response;
};

}  // namespace

std::shared_ptr<PeerServer> PeerServer::make(std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout,
                                             Duration writeTimeout, int maxConnections, Logger logger, Limits limits) {
    return std::make_shared<PeerServer>(Token{}, std::move(handler), readTimeout, writeTimeout, maxConnections,
                                        std::move(logger), limits);
}

PeerServer::PeerServer(Token, std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout,
                       Duration writeTimeout, int maxConnections, Logger logger, Limits limits)
    : handler_(std::move(handler)), readTimeout_(readTimeout), writeTimeout_(writeTimeout),
      maxConnections_(maxConnections), logger_(std::move(logger)), limits_(limits) {}

PeerServer::~PeerServer() {
    std::lock_guard guard(lock_);
    for (int fd : connections_) TCPSocket::shutdownBoth(fd);
    if (listener_ >= 0) TCPSocket::close(listener_);
}

void PeerServer::start(std::uint16_t port, bool loopbackOnly) {
    std::lock_guard guard(lock_);
    if (running_) return;
    const TCPSocket::Listener listener = PeerSocket::makeListener(port, loopbackOnly, backlog);
    try {
        std::thread(acceptLoop, weak_from_this(), listener.fd, limits_).detach();
    } catch (const std::system_error&) {
        TCPSocket::close(listener.fd);
        throw;
    }
    listener_ = listener.fd;
    port_ = listener.port;
    running_ = true;
    logger_.info("peer server listening", {{"port", std::to_string(listener.port)}});
}

std::uint16_t PeerServer::boundPort() const {
    std::lock_guard guard(lock_);
    return running_ ? port_ : 0;
}

void PeerServer::acceptLoop(std::weak_ptr<PeerServer> weak, int listener, Limits limits) {
    ThreadName::setCurrent("velmora.peer.accept");
    Duration backoff = limits.acceptBackoff;
    while (true) {
        AcceptTurn turn;
        {
            const std::shared_ptr<PeerServer> server = weak.lock();
            if (!server) return;
            turn = server->acceptOnce(listener);
        }
        if (turn == AcceptTurn::exhausted) {
            // Out of descriptors the listener stays readable and accept fails
            // at once: pause, without holding the server, until some free up.
            std::this_thread::sleep_for(backoff);
            backoff = std::min(backoff * 2, limits.acceptBackoffMax);
        } else if (turn == AcceptTurn::served) {
            backoff = limits.acceptBackoff;
        }
    }
}

PeerServer::AcceptTurn PeerServer::acceptOnce(int listener) {
    const TCPSocket::AcceptResult result = PeerSocket::acceptConnection(listener, limits_.acceptWait);
    if (!result.connection) {
        return TCPSocket::isResourceExhaustion(result.errorNumber) ? AcceptTurn::exhausted : AcceptTurn::idle;
    }
    const int fd = result.connection->fd;
    const Instant acceptedAt = std::chrono::steady_clock::now();
    {
        std::unique_lock guard(lock_);
        if (static_cast<int>(connections_.size()) < maxConnections_) {
            connections_.insert(fd);
            guard.unlock();
            try {
                std::thread([self = shared_from_this(), fd, info = PeerConnectionInfo{result.connection->remote},
                             acceptedAt] {
                    ThreadName::setCurrent("velmora.peer.connection");
                    self->runConnection(fd, info, acceptedAt);
                }).detach();
            } catch (const std::system_error&) {
                // No thread to serve it: the place is given back and the
                // newcomer is turned away like any connection beyond the cap.
                guard.lock();
                connections_.erase(fd);
                guard.unlock();
                reject(fd);
            }
            return AcceptTurn::served;
        }
    }
    reject(fd);
    return AcceptTurn::served;
}

void PeerServer::reject(int fd) {
    TCPSocket::setTimeouts(fd, limits_.rejectTimeout, limits_.rejectTimeout);
    PeerSocket::sendAll(fd, HTTPResponse::error(503, "too many connections").serialized());
    TCPSocket::close(fd);
}

void PeerServer::runConnection(int fd, const PeerConnectionInfo& connection, Instant acceptedAt) {
    serve(fd, connection, acceptedAt);
    // The place is given back before the peer can see the connection end, so
    // a peer that has its answer may connect again at once.
    {
        std::lock_guard guard(lock_);
        connections_.erase(fd);
    }
    // Whatever else the peer sent is never read; dropping what has arrived
    // lets the close end the connection in order instead of resetting it
    // under an answer the peer is still reading.
    TCPSocket::shutdownSending(fd);
    TCPSocket::discardPending(fd, HTTPRequestParser::maxHeaderBytes);
    TCPSocket::close(fd);
}

void PeerServer::serve(int fd, const PeerConnectionInfo& connection, Instant acceptedAt) {
    TCPSocket::setTimeouts(fd, readTimeout_, writeTimeout_);
    ReadOutcome outcome = readRequest(fd, acceptedAt);
    if (std::holds_alternative<Closed>(outcome)) return;
    if (const Failed* failed = std::get_if<Failed>(&outcome)) {
        write(HTTPResponse::error(failed->status, failed->words), fd);
    } else {
        write(dispatch(std::get<HTTPRequest>(outcome), connection), fd);
    }
}

PeerServer::ReadOutcome PeerServer::readRequest(int fd, Instant acceptedAt) {
    std::string buffer;
    HTTPRequestParser::Progress progress;
    const Instant deadline = acceptedAt + limits_.requestDeadline;
    const auto incomplete = [&buffer]() -> ReadOutcome {
        if (buffer.empty()) return Closed{};
        return Failed{408, "request incomplete"};
    };
    while (true) {
        try {
            std::optional<HTTPRequestParser::Parsed> parsed = HTTPRequestParser::parse(
                buffer, HTTPRequestParser::maxHeaderBytes, HTTPRequestParser::maxBodyBytes, progress);
            if (parsed) return std::move(parsed->request);
        } catch (const HTTPParseError& e) {
            return Failed{e.status(), e.description()};
        }
        const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return incomplete();
        const std::size_t had = buffer.size();
        buffer.resize(had + receiveChunk);
        const TCPSocket::ReceiveResult received =
            TCPSocket::receiveWithin(fd, buffer.data() + had, receiveChunk, std::min(readTimeout_, left));
        buffer.resize(had + received.count);
        if (received.status != TCPSocket::ReceiveStatus::data) return incomplete();
    }
}

HTTPResponse PeerServer::dispatch(const HTTPRequest& request, const PeerConnectionInfo& connection) {
    auto box = std::make_shared<ResponseBox>();
    try {
        std::thread([handler = handler_, box, request, connection] {
            std::optional<HTTPResponse> response;
            try {
                response = handler->handle(request, connection);
            } catch (...) {
                // A handler must answer every problem itself; one that throws
                // has left no answer.
            }
            std::lock_guard guard(box->mutex);
            box->response = std::move(response);
            box->done = true;
            box->ready.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return HTTPResponse::error(500, "no response");
    }
    std::unique_lock guard(box->mutex);
    // A handler that never returns must not hold this place for ever: past
    // the bound the connection answers for it and frees its place.
    if (!box->ready.wait_for(guard, limits_.handlerWait, [&box] { return box->done; }) || !box->response) {
        return HTTPResponse::error(500, "no response");
    }
    return std::move(*box->response);
}

void PeerServer::write(const HTTPResponse& response, int fd) {
    PeerSocket::sendAll(fd, response.serialized());
}

}  // namespace quillmere
