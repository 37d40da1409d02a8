#include "SyncCore/Peer/PeerServer.hpp"

#include "Platform/TCPSocket.hpp"
#include "Platform/ThreadName.hpp"
#include "SyncCore/Peer/HTTPParseError.hpp"
#include "SyncCore/Peer/HTTPRequestParser.hpp"
#include "SyncCore/Peer/PeerSocket.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace quillmere {

namespace {
constexpr std::size_t receiveChunk = 65'536;
}

// One admitted connection. Its thread runs the handler itself; while the
// handler runs, the accept thread may take the connection over once the
// handler's bound has passed. `mutex` decides which of the two answers.
struct PeerServer::Connection {
    const int fd;
    const PeerConnectionInfo info;
    std::mutex mutex;
    std::optional<Instant> handlerDeadline;  // set while the handler runs
    bool answered = false;                   // the connection's thread answers
    bool takenOver = false;                  // the accept thread answered instead
};

std::shared_ptr<PeerServer> PeerServer::make(std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout,
                                             Duration writeTimeout, int maxConnections, Logger logger, Limits limits) {
    auto server = std::make_shared<PeerServer>(Token{}, std::move(handler), readTimeout, writeTimeout,
                                               maxConnections, std::move(logger), limits);
    // The server's own threads hold `server`; its owners hold this handle,
    // whose release stops the server and joins those threads, so the last
    // owner letting go never leaves a thread running behind it.
    PeerServer* const raw = server.get();
    return std::shared_ptr<PeerServer>(raw, [server = std::move(server)](PeerServer*) mutable {
        server->stop();
        server.reset();
    });
}

PeerServer::PeerServer(Token, std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout,
                       Duration writeTimeout, int maxConnections, Logger logger, Limits limits)
    : handler_(std::move(handler)), readTimeout_(readTimeout), writeTimeout_(writeTimeout),
      maxConnections_(maxConnections), logger_(std::move(logger)), limits_(limits),
      workers_(std::make_shared<PeerConnectionWorkers>(static_cast<std::size_t>(std::max(maxConnections, 0)),
                                                       "velmora.peer.connection")) {}

PeerServer::~PeerServer() { stop(); }

void PeerServer::stop() {
    std::thread accept;
    {
        std::lock_guard guard(lock_);
        if (stopped_) return;
        stopped_ = true;
        running_ = false;
        for (const auto& [fd, connection] : connections_) TCPSocket::shutdownBoth(fd);
        // Wakes the accept thread's wait at once; the descriptor itself is
        // closed only after that thread has ended, so it is never reused
        // under it.
        if (listener_ >= 0) TCPSocket::shutdownBoth(listener_);
        accept = std::move(acceptThread_);
    }
    if (accept.joinable()) {
        if (accept.get_id() == std::this_thread::get_id()) {
            accept.detach();  // released during one of its own turns
        } else {
            accept.join();
        }
    }
    {
        std::lock_guard guard(lock_);
        if (listener_ >= 0) TCPSocket::close(listener_);
        listener_ = -1;
    }
    workers_->stop(limits_.stopWait);
}

void PeerServer::start(std::uint16_t port, bool loopbackOnly) {
    std::lock_guard guard(lock_);
    if (running_) return;
    if (stopped_) throw SetupError::io("tcp port " + std::to_string(port), "the server has been stopped");
    const TCPSocket::Listener listener = PeerSocket::makeListener(port, loopbackOnly, backlog);
    try {
        acceptThread_ = std::thread(acceptLoop, weak_from_this(), listener.fd, limits_);
    } catch (const std::system_error&) {
        TCPSocket::close(listener.fd);
        throw;
    }
    listener_ = listener.fd;
    port_ = listener.port;
    running_ = true;
    logger_.info("peer server listening", {{"port", std::to_string(listener.port)}});
}

bool PeerServer::stopping() const {
    std::lock_guard guard(lock_);
    return stopped_;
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
            if (!server || server->stopping()) return;
            turn = server->acceptOnce(listener);
            server->reclaimOverdue();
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
    Duration wait = limits_.acceptWait;
    {
        // A handler's bound may end sooner than the usual wait.
        std::lock_guard guard(lock_);
        const Instant now = std::chrono::steady_clock::now();
        for (const auto& [fd, connection] : connections_) {
            std::lock_guard connectionGuard(connection->mutex);
            if (connection->handlerDeadline && !connection->answered) {
                const auto left = std::chrono::ceil<Duration>(*connection->handlerDeadline - now);
                wait = std::clamp(left, Duration(0), wait);
            }
        }
    }
    const TCPSocket::AcceptResult result = PeerSocket::acceptConnection(listener, wait);
    if (!result.connection) {
        return TCPSocket::isResourceExhaustion(result.errorNumber) ? AcceptTurn::exhausted : AcceptTurn::idle;
    }
    const int fd = result.connection->fd;
    const Instant acceptedAt = std::chrono::steady_clock::now();
    auto connection = std::make_shared<Connection>(fd, PeerConnectionInfo{result.connection->remote});
    {
        std::unique_lock guard(lock_);
        if (stopped_) {
            guard.unlock();
            TCPSocket::close(fd);
            return AcceptTurn::idle;
        }
        if (static_cast<int>(connections_.size()) < maxConnections_) {
            connections_.emplace(fd, connection);
            guard.unlock();
            try {
                const bool taken = workers_->submit([self = shared_from_this(), connection, acceptedAt] {
                    self->runConnection(connection, acceptedAt);
                });
                if (!taken) {
                    // Stopped meanwhile: the stop has shut this socket down.
                    guard.lock();
                    connections_.erase(fd);
                    guard.unlock();
                    TCPSocket::close(fd);
                }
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

void PeerServer::reclaimOverdue() {
    std::vector<std::shared_ptr<Connection>> overdue;
    {
        std::lock_guard guard(lock_);
        const Instant now = std::chrono::steady_clock::now();
        for (const auto& [fd, connection] : connections_) {
            std::lock_guard connectionGuard(connection->mutex);
            if (connection->handlerDeadline && !connection->answered && now >= *connection->handlerDeadline) {
                connection->takenOver = true;
                overdue.push_back(connection);
            }
        }
        for (const auto& connection : overdue) connections_.erase(connection->fd);
    }
    // The stuck handler's thread no longer touches the socket: its place is
    // free again and the peer hears that no answer came.
    for (const auto& connection : overdue) {
        TCPSocket::setTimeouts(connection->fd, limits_.rejectTimeout, limits_.rejectTimeout);
        write(HTTPResponse::error(500, "no response"), connection->fd);
        finish(connection->fd);
    }
}

void PeerServer::reject(int fd) {
    TCPSocket::setTimeouts(fd, limits_.rejectTimeout, limits_.rejectTimeout);
    PeerSocket::sendAll(fd, HTTPResponse::error(503, "too many connections").serialized());
    TCPSocket::close(fd);
}

void PeerServer::runConnection(const std::shared_ptr<Connection>& connection, Instant acceptedAt) {
    if (!serve(*connection, acceptedAt)) return;
    // The place is given back before the peer can see the connection end, so
    // a peer that has its answer may connect again at once.
    {
        std::lock_guard guard(lock_);
        connections_.erase(connection->fd);
    }
    finish(connection->fd);
}

void PeerServer::finish(int fd) {
    // Whatever else the peer sent is never read; dropping what has arrived
    // lets the close end the connection in order instead of resetting it
    // under an answer the peer is still reading.
    TCPSocket::shutdownSending(fd);
    TCPSocket::discardPending(fd, HTTPRequestParser::maxHeaderBytes);
    TCPSocket::close(fd);
}

bool PeerServer::serve(Connection& connection, Instant acceptedAt) {
    TCPSocket::setTimeouts(connection.fd, readTimeout_, writeTimeout_);
    ReadOutcome outcome = readRequest(connection.fd, acceptedAt);
    if (std::holds_alternative<Closed>(outcome)) return true;
    if (const Failed* failed = std::get_if<Failed>(&outcome)) {
        write(HTTPResponse::error(failed->status, failed->words), connection.fd);
        return true;
    }
    std::optional<HTTPResponse> response = dispatch(connection, std::get<HTTPRequest>(outcome));
    {
        std::lock_guard guard(connection.mutex);
        if (connection.takenOver) return false;
        connection.answered = true;
    }
    write(response ? *response : HTTPResponse::error(500, "no response"), connection.fd);
    return true;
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
        // Each receive has its own time-out, and the whole request a
        // deadline, so a peer trickling a byte at a time cannot keep its
        // place for ever.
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

std::optional<HTTPResponse> PeerServer::dispatch(Connection& connection, const HTTPRequest& request) {
    {
        std::lock_guard guard(connection.mutex);
        connection.handlerDeadline = std::chrono::steady_clock::now() + limits_.handlerWait;
    }
    try {
        return handler_->handle(request, connection.info);
    } catch (...) {
        // A handler must answer every problem itself; one that throws has
        // left no answer.
        return std::nullopt;
    }
}

void PeerServer::write(const HTTPResponse& response, int fd) {
    // The head and the body go out in one gathered write: the body, which may
    // be large, is not copied behind the head first.
    const std::string head = response.serializedHead(static_cast<std::int64_t>(response.body.bytes.size()));
    PeerSocket::sendAll(fd, head, response.body.bytes);
}

}  // namespace quillmere
