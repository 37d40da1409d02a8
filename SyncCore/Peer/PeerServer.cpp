#include "SyncCore/Peer/PeerServer.hpp"

#include "Platform/TCPSocket.hpp"
#include "Platform/ThreadName.hpp"
#include "SyncCore/Peer/HTTPParseError.hpp"
#include "SyncCore/Peer/HTTPRequestParser.hpp"
#include "SyncCore/Peer/PeerSocket.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <tuple>
#include <vector>

namespace quillmere {

namespace {
constexpr std::size_t receiveChunk = 65'536;
}

// One admitted connection. Its thread runs the handler itself; while the
// handler runs, the accept thread may take the connection over once the
// handler's bound has passed, and while the request is still being read, it
// may close the connection to make room for another address. `mutex` decides
// which of them answers.
struct PeerServer::Connection {
    Connection(int fd, PeerConnectionInfo info, Instant acceptedAt)
        : fd(fd), info(std::move(info)), acceptedAt(acceptedAt) {}

    const int fd;
    const PeerConnectionInfo info;
    const Instant acceptedAt;
    std::mutex mutex;
    bool heard = false;                      // a byte of the request has arrived
    std::optional<Instant> handlerDeadline;  // set once the request is read
    bool answered = false;                   // the connection's thread answers
    bool takenOver = false;                  // the accept thread answered instead
    bool evicted = false;                    // closed for a newcomer while reading
};

std::shared_ptr<PeerServer> PeerServer::make(std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout,
                                             Duration writeTimeout, int maxConnections, Logger logger, Limits limits,
                                             Seams seams) {
    auto server = std::make_shared<PeerServer>(Token{}, std::move(handler), readTimeout, writeTimeout, maxConnections,
                                               std::move(logger), limits, std::move(seams));
    // Connections being served hold `server`; its owners hold this handle,
    // whose release stops the server and joins its threads. A handler that
    // outlives the stop's wait keeps the server until it returns, and the
    // server's destruction then joins what is left.
    PeerServer* const raw = server.get();
    return std::shared_ptr<PeerServer>(raw, [server = std::move(server)](PeerServer*) mutable {
        server->stop();
        server.reset();
    });
}

PeerServer::PeerServer(Token, std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout, Duration writeTimeout,
                       int maxConnections, Logger logger, Limits limits, Seams seams)
    : handler_(std::move(handler)), readTimeout_(readTimeout), writeTimeout_(writeTimeout),
      maxConnections_(maxConnections), logger_(std::move(logger)), limits_(limits), seams_(std::move(seams)),
      workers_(static_cast<std::size_t>(std::max(maxConnections, 0) + std::max(limits.overrunThreads, 0)),
               "velmora.peer.connection") {}

PeerServer::~PeerServer() { stop(); }

void PeerServer::stop() {
    std::unique_ptr<BackgroundTask> accept;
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
    // The accept thread never holds the server, so this is never that thread.
    accept.reset();
    {
        std::lock_guard guard(lock_);
        if (listener_ >= 0) TCPSocket::close(listener_);
        listener_ = -1;
    }
    workers_.stop(limits_.stopWait);
}

void PeerServer::start(std::uint16_t port, bool loopbackOnly) {
    std::lock_guard guard(lock_);
    if (running_) return;
    if (stopped_) throw SetupError::io("tcp port " + std::to_string(port), "the server has been stopped");
    const TCPSocket::Listener listener = PeerSocket::makeListener(port, loopbackOnly, backlog);
    try {
        // The stop joins this thread before the server goes, so it may use
        // the server without holding it.
        acceptThread_ = std::make_unique<BackgroundTask>(
            [this, fd = listener.fd](std::stop_token stop) { acceptLoop(std::move(stop), fd); });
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

void PeerServer::acceptLoop(std::stop_token stop, int listener) {
    ThreadName::setCurrent("velmora.peer.accept");
    Duration backoff = limits_.acceptBackoff;
    std::mutex pauseMutex;
    std::condition_variable_any paused;
    while (!stop.stop_requested()) {
        const AcceptTurn turn = acceptOnce(listener);
        reclaimOverdue();
        if (turn == AcceptTurn::exhausted) {
            // Out of descriptors the listener stays readable and accept fails
            // at once: pause until some free up, or the server stops.
            std::unique_lock pause(pauseMutex);
            paused.wait_for(pause, stop, backoff, [] { return false; });
            backoff = std::min(backoff * 2, limits_.acceptBackoffMax);
        } else if (turn == AcceptTurn::served) {
            backoff = limits_.acceptBackoff;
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
    auto connection = std::make_shared<Connection>(fd, PeerConnectionInfo{result.connection->remote},
                                                   std::chrono::steady_clock::now());
    {
        std::unique_lock guard(lock_);
        if (stopped_) {
            guard.unlock();
            TCPSocket::close(fd);
            return AcceptTurn::idle;
        }
        const auto served = static_cast<int>(connections_.size());
        const auto threads = static_cast<int>(connections_.size() + overrunning_.size());
        bool admitted = served < maxConnections_ && threads < maxConnections_ + std::max(limits_.overrunThreads, 0);
        if (!admitted) {
            if (const std::shared_ptr<Connection> evicted = evictionFor(connection->info.remoteAddress)) {
                // Its thread sees the end of its receive, finds itself
                // evicted, and closes the descriptor; until then the number
                // stays taken, so it cannot come back under another connection.
                connections_.erase(evicted->fd);
                TCPSocket::shutdownBoth(evicted->fd);
                admitted = true;
            }
        }
        if (admitted) {
            connections_.emplace(fd, connection);
            guard.unlock();
            try {
                const bool taken =
                    workers_.submit([self = shared_from_this(), connection] { self->runConnection(connection); });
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

std::shared_ptr<PeerServer::Connection> PeerServer::evictionFor(const std::string& address) const {
    std::map<std::string, std::size_t> places;
    for (const auto& [fd, connection] : connections_) ++places[connection->info.remoteAddress];
    for (const auto& connection : overrunning_) ++places[connection->info.remoteAddress];
    const std::size_t newcomerPlaces = places[address];
    // Only an address at least two places ahead gives one up, so the two
    // never trade the same place back and forth.
    std::shared_ptr<Connection> chosen;
    std::tuple<std::size_t, bool, Instant::duration> chosenRank;
    // The best candidate's lock is kept from the check that it is still
    // reading until it is marked: released in between, its thread could read
    // the rest of its request and begin the handler, whose answer would then
    // go to a closed connection from a thread that no place counts. Only this
    // thread, under `lock_`, ever holds two connections' locks.
    std::unique_lock<std::mutex> chosenHold;
    for (const auto& [fd, connection] : connections_) {
        const std::size_t held = places[connection->info.remoteAddress];
        if (held < newcomerPlaces + 2) continue;
        std::unique_lock connectionHold(connection->mutex);
        if (connection->handlerDeadline || connection->evicted) continue;
        // The most places first, then a connection that has sent nothing,
        // then the one waiting longest.
        const auto rank = std::make_tuple(held, !connection->heard, -connection->acceptedAt.time_since_epoch());
        if (!chosen || rank > chosenRank) {
            chosen = connection;
            chosenRank = rank;
            chosenHold = std::move(connectionHold);
        }
    }
    if (!chosen) return nullptr;
    chosen->evicted = true;
    chosenHold.unlock();
    if (seams_.evicting) seams_.evicting(chosen->info);
    return chosen;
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
        // The stuck thread stays counted until it returns: forgetting it would
        // let every later request start another thread beside those stuck.
        for (const auto& connection : overdue) {
            connections_.erase(connection->fd);
            overrunning_.push_back(connection);
        }
    }
    // The stuck handler's thread no longer touches the socket: the peer hears
    // that no answer came.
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

void PeerServer::runConnection(const std::shared_ptr<Connection>& connection) {
    if (!serve(*connection)) {
        // Taken over: the handler has returned at last, and its place is free.
        std::lock_guard guard(lock_);
        std::erase(overrunning_, connection);
        return;
    }
    // The place is given back before the peer can see the connection end, so
    // a peer that has its answer may connect again at once.
    {
        std::lock_guard guard(lock_);
        bool evicted;
        {
            std::lock_guard connectionGuard(connection->mutex);
            evicted = connection->evicted;
        }
        if (!evicted) connections_.erase(connection->fd);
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

bool PeerServer::serve(Connection& connection) {
    TCPSocket::setTimeouts(connection.fd, readTimeout_, writeTimeout_);
    ReadOutcome outcome = readRequest(connection);
    if (std::holds_alternative<Closed>(outcome)) return true;
    if (const Failed* failed = std::get_if<Failed>(&outcome)) {
        write(HTTPResponse::error(failed->status, failed->words), connection.fd);
        return true;
    }
    const HTTPRequest& request = std::get<HTTPRequest>(outcome);
    bool begins;
    {
        std::lock_guard guard(connection.mutex);
        // Closed to make room while the last bytes arrived: nobody listens.
        begins = !connection.evicted;
        if (begins) connection.handlerDeadline = std::chrono::steady_clock::now() + limits_.handlerWait;
    }
    if (seams_.requestRead) seams_.requestRead(request, begins);
    if (!begins) return true;
    std::optional<HTTPResponse> response = dispatch(connection, request);
    {
        std::lock_guard guard(connection.mutex);
        if (connection.takenOver) return false;
        connection.answered = true;
    }
    write(response ? *response : HTTPResponse::error(500, "no response"), connection.fd);
    return true;
}

PeerServer::ReadOutcome PeerServer::readRequest(Connection& connection) {
    std::string buffer;
    HTTPRequestParser::Progress progress;
    const Instant deadline = connection.acceptedAt + limits_.requestDeadline;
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
            TCPSocket::receiveWithin(connection.fd, buffer.data() + had, receiveChunk, std::min(readTimeout_, left));
        buffer.resize(had + received.count);
        if (received.status != TCPSocket::ReceiveStatus::data) return incomplete();
        if (had == 0) {
            std::lock_guard guard(connection.mutex);
            connection.heard = true;
        }
        if (seams_.received) seams_.received(buffer);
    }
}

std::optional<HTTPResponse> PeerServer::dispatch(Connection& connection, const HTTPRequest& request) {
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
