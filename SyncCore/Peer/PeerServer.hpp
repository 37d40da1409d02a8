#pragma once

#include "Platform/BackgroundTask.hpp"
#include "Platform/Logger.hpp"
#include "SyncCore/Peer/HTTPRequest.hpp"
#include "SyncCore/Peer/HTTPResponse.hpp"
#include "SyncCore/Peer/PeerConnectionInfo.hpp"
#include "SyncCore/Peer/PeerConnectionWorkers.hpp"
#include "SyncCore/Peer/PeerRequestHandler.hpp"
#include "SyncCore/Peer/PeerServerLimits.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <variant>
#include <vector>

namespace quillmere {

// The TCP server through which other Macs reach this one: an IPv4 listener,
// one accept thread and one thread per admitted connection. Each connection
// carries one request, whose answer closes it. Make it with `make` and hold
// the handle it gives: releasing the last handle stops the server, like
// `stop`, which cuts off every connection and joins the threads it started.
//
// There are `maxConnections` places. A connection whose handler overruns its
// bound is answered by the accept thread, and its thread, still in the
// handler, counts until the handler really returns: the first few such
// threads (the limits' overrunThreads) cost no place, each further one keeps
// its place. So connection threads never outnumber places plus that reserve,
// whatever the handlers do.
// A full server turns a newcomer away, unless the newcomer's address holds at
// least two places fewer than another address that has a connection still
// waiting for its request: that connection (the one silent longest, else the
// oldest still reading) is closed to make room, so one host holding every
// place without asking for anything cannot lock other Macs out. A connection
// whose handler has begun is never closed for a newcomer: what the handler
// does (a pairing finish uses up the code) must reach its peer.
class PeerServer : public std::enable_shared_from_this<PeerServer> {
public:
    using Duration = std::chrono::milliseconds;

    using Limits = PeerServerLimits;

    // The read of one request: the request, a failure answer's status and
    // words, or a peer that went away before sending anything.
    struct Failed {
        std::int64_t status;
        std::string words;
    };
    struct Closed {};
    using ReadOutcome = std::variant<HTTPRequest, Failed, Closed>;

    // Points at which a test steps into the server's threads to force an
    // order between them; the application leaves them empty.
    struct Seams {
        // On a connection's thread, once its request is read and it is
        // settled whether its handler begins (false: the connection was
        // closed meanwhile to make room).
        std::function<void(const HTTPRequest&, bool handlerBegins)> requestRead;
        // On the accept thread, under the server's lock, once a connection
        // has been chosen and marked to make room and before it is cut off.
        std::function<void(const PeerConnectionInfo&)> evicting;
        // On a connection's thread, after each receive that brought bytes,
        // with the request's bytes read so far; from the first one on, the
        // connection no longer counts as silent.
        std::function<void(std::string_view requestSoFar)> received;
    };

    static constexpr int backlog = 64;

    static std::shared_ptr<PeerServer> make(std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout,
                                            Duration writeTimeout, int maxConnections, Logger logger,
                                            Limits limits = {}, Seams seams = {});
    ~PeerServer();
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    // Listens on `port` (0: any free port) of 127.0.0.1 or of every address.
    // Does nothing when already running. Throws SetupError::io, leaving the
    // server not running and without a socket.
    void start(std::uint16_t port, bool loopbackOnly);
    // The bound port while running, else 0.
    std::uint16_t boundPort() const;
    // Stops listening, shuts down every connection (a peer that is slow to
    // send or to read is cut off, not waited for) and joins the accept and
    // connection threads. A handler still running is waited for up to the
    // limits' stopWait; after that its thread is joined when the handler has
    // returned and the server's last reference (which that connection holds)
    // goes. Idempotent; a stopped server does not start again.
    void stop();

private:
    struct Token {};

public:
    PeerServer(Token, std::shared_ptr<PeerRequestHandler> handler, Duration readTimeout, Duration writeTimeout,
               int maxConnections, Logger logger, Limits limits, Seams seams);

private:
    enum class AcceptTurn { idle, served, exhausted };
    using Instant = std::chrono::steady_clock::time_point;
    struct Connection;

    void acceptLoop(std::stop_token stop, int listener);
    AcceptTurn acceptOnce(int listener);
    // Under `lock_`: the connection to close so that a newcomer from
    // `address` finds a place at a full server, or nothing. The connection
    // returned is marked, so its thread will not begin its handler.
    std::shared_ptr<Connection> evictionFor(const std::string& address) const;
    // Answers for handlers that have overrun their bound, and frees their places.
    void reclaimOverdue();
    void runConnection(const std::shared_ptr<Connection>& connection);
    // False when the connection was taken over while its handler ran.
    bool serve(Connection& connection);
    ReadOutcome readRequest(Connection& connection);
    std::optional<HTTPResponse> dispatch(Connection& connection, const HTTPRequest& request);
    void write(const HTTPResponse& response, int fd);
    void reject(int fd);
    void finish(int fd);

    const std::shared_ptr<PeerRequestHandler> handler_;
    const Duration readTimeout_;
    const Duration writeTimeout_;
    const int maxConnections_;
    const Logger logger_;
    const Limits limits_;
    const Seams seams_;
    PeerConnectionWorkers workers_;
    std::unique_ptr<BackgroundTask> acceptThread_;

    mutable std::mutex lock_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    bool running_ = false;
    bool stopped_ = false;
    // The connections being served, by descriptor.
    std::map<int, std::shared_ptr<Connection>> connections_;
    // Connections answered for their overrunning handler, whose threads are
    // still in it: each counts until its handler returns.
    std::vector<std::shared_ptr<Connection>> overrunning_;
};

}  // namespace quillmere
