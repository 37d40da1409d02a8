#include "Platform/Logger.hpp"
#include "Platform/TCPSocket.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A handler made of a function, counting its calls.
class FunctionHandler final : public PeerRequestHandler {
public:
    using Body = std::function<HTTPResponse(const HTTPRequest&, const PeerConnectionInfo&)>;
    explicit FunctionHandler(Body body) : body_(std::move(body)) {}
    HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo& connection) override {
        ++calls;
        return body_(request, connection);
    }
    std::atomic<int> calls{0};

private:
    Body body_;
};

HTTPResponse echo(const HTTPRequest& request, const PeerConnectionInfo& connection) {
    return HTTPResponse(200, {{"X-Remote", connection.remoteAddress}},
                        HTTPBody::data(request.method + " " + request.path + " " + request.body));
}

std::shared_ptr<FunctionHandler> echoHandler() { return std::make_shared<FunctionHandler>(echo); }

// Holds every handler that passes it until it is opened.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Whether `count` handlers have reached the gate, within a bounded wait.
    bool reached(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Opens a gate when it goes: declared after the server, it lets the held
// handlers return before the server's release waits for them, whichever way
// the test ends.
class OpensAtEnd {
public:
    explicit OpensAtEnd(Gate& gate) : gate_(gate) {}
    ~OpensAtEnd() { gate_.open(); }
    OpensAtEnd(const OpensAtEnd&) = delete;
    OpensAtEnd& operator=(const OpensAtEnd&) = delete;

private:
    Gate& gate_;
};

// The request bytes the server reports having read, so that a test goes on
// only once the server has taken in what it sent, however busy the machine.
class ServerReads {
public:
    static PeerServer::Seams seams(const std::shared_ptr<ServerReads>& reads) {
        PeerServer::Seams seams;
        seams.received = [reads](std::string_view requestSoFar) { reads->record(requestSoFar); };
        return seams;
    }
    void record(std::string_view requestSoFar) {
        {
            std::lock_guard lock(mutex_);
            reads_.emplace_back(requestSoFar);
        }
        changed_.notify_all();
    }
    // Whether a connection has read exactly `requestSoFar`, within a bounded wait.
    bool reached(std::string_view requestSoFar) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return std::ranges::find(reads_, requestSoFar) != reads_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reads_;
};

// One client connection on 127.0.0.1, closed when it goes away.
class Client {
public:
    explicit Client(std::uint16_t port) : fd_(TCPSocket::connectLoopback(port)) {}
    // From another loopback address, which the server takes for another Mac.
    Client(std::uint16_t port, const std::string& from) : fd_(TCPSocket::connectLoopback(port, from)) {}
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool send(std::string_view bytes) { return TCPSocket::sendAll(fd_, bytes); }
    void close() {
        if (fd_ >= 0) TCPSocket::close(fd_);
        fd_ = -1;
    }

    // Everything the server sends until it closes, waiting at most `limit`.
    std::string readToEnd(std::chrono::milliseconds limit = 10s) {
        std::string bytes;
        const auto deadline = Steady::now() + limit;
        char chunk[4096];
        while (Steady::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            const auto got = TCPSocket::receiveWithin(fd_, chunk, sizeof chunk, left);
            if (got.status != TCPSocket::ReceiveStatus::data) {
                ended_ = got.status == TCPSocket::ReceiveStatus::closed;
                break;
            }
            bytes.append(chunk, got.count);
        }
        return bytes;
    }
    bool ended() const { return ended_; }

    // Whether anything (or the end) arrives within `wait`.
    bool answersWithin(std::chrono::milliseconds wait) {
        char byte;
        const auto got = TCPSocket::receiveWithin(fd_, &byte, 0, wait);
        return got.status != TCPSocket::ReceiveStatus::timedOut;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    bool ended_ = false;
};

std::string errorAnswer(int status, const std::string& reason, const std::string& words) {
    const std::string body = "{\"error\":\"" + words + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

class PeerServerTest : public ::testing::Test {
protected:
    std::shared_ptr<PeerServer> startServer(std::shared_ptr<PeerRequestHandler> handler, PeerServerLimits limits = {},
                                            int maxConnections = 32, std::chrono::milliseconds readTimeout = 10s,
                                            PeerServer::Seams seams = {}) {
        auto server = PeerServer::make(std::move(handler), readTimeout, 60s, maxConnections,
                                       Logger("velmora.app", LogLevel::info, log), limits, std::move(seams));
        server->start(0, true);
        return server;
    }
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
};

TEST_F(PeerServerTest, ReportsTheBoundPortAndLogsOnlyTheStart) {
    auto server = PeerServer::make(echoHandler(), 10s, 60s, 32, Logger("velmora.app", LogLevel::info, log));
    EXPECT_EQ(server->boundPort(), 0);
    server->start(0, true);
    const std::uint16_t port = server->boundPort();
    EXPECT_NE(port, 0);
    server->start(0, true);
    EXPECT_EQ(server->boundPort(), port);

    Client client(port);
    client.send("GET /hello HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), "HTTP/1.1 200 OK\r\nX-Remote: 127.0.0.1\r\nContent-Length: 11\r\n"
                                  "Connection: close\r\n\r\nGET /hello ");
    const auto records = log->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "peer server listening");
    EXPECT_EQ(records[0].metadata, (LogMetadata{{"port", std::to_string(port)}}));
}

// The head and the body leave in one gathered write; bodies far larger than
// the socket's buffers arrive whole and in order behind their head.
TEST_F(PeerServerTest, AnswersOfEverySizeArriveWholeBehindTheirHead) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, (std::size_t{3} << 20) + 7}) {
        std::string body(size, '\0');
        for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        auto server = startServer(std::make_shared<FunctionHandler>(
            [&body](const HTTPRequest&, const PeerConnectionInfo&) { return HTTPResponse(200, {}, HTTPBody::data(body)); }));
        Client client(server->boundPort());
        client.send("GET /large HTTP/1.1\r\n\r\n");
        const std::string answer = client.readToEnd();
        EXPECT_TRUE(client.ended()) << size;
        const std::string expected =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n" + body;
        EXPECT_EQ(answer.size(), expected.size());
        EXPECT_TRUE(answer == expected) << "the answer of " << size << " bytes differs";  // not printed whole
    }
}

TEST_F(PeerServerTest, ASecondServerOnTheSamePortFailsToBind) {
    auto first = startServer(echoHandler());
    const std::uint16_t port = first->boundPort();
    auto second = PeerServer::make(echoHandler(), 10s, 60s, 32, Logger("velmora.app", LogLevel::info, log));
    try {
        second->start(port, true);
        FAIL() << "the second start bound a port in use";
    } catch (const SetupError& e) {
        EXPECT_EQ(e.kind(), SetupError::Case::io);
        EXPECT_EQ(e.description(), "tcp port " + std::to_string(port) + ": bind failed: Address already in use");
    }
    EXPECT_EQ(second->boundPort(), 0);
    second->start(0, true);  // a failed start may be followed by another
    EXPECT_NE(second->boundPort(), 0);
}

TEST_F(PeerServerTest, TheConnectionBeyondTheCapIsTurnedAwayUnasked) {
    auto handler = echoHandler();
    auto server = startServer(handler);
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 32; ++i) held.push_back(std::make_unique<Client>(server->boundPort()));
    Client newcomer(server->boundPort());
    EXPECT_EQ(newcomer.readToEnd(), errorAnswer(503, "Service Unavailable", "too many connections"));
    EXPECT_TRUE(newcomer.ended());
    // The held connections were served all along: each still gets its answer.
    held.front()->send("GET /a HTTP/1.1\r\n\r\n");
    EXPECT_NE(held.front()->readToEnd().find("GET /a"), std::string::npos);
    EXPECT_EQ(handler->calls, 1);
}

TEST_F(PeerServerTest, PartialAndSilentPeers) {
    PeerServerLimits limits;
    auto server = startServer(echoHandler(), limits, 32, 300ms);
    {
        Client halfThenClose(server->boundPort());
        halfThenClose.send("GET /ping HTT");
        TCPSocket::shutdownSending(halfThenClose.fd());
        EXPECT_EQ(halfThenClose.readToEnd(), errorAnswer(408, "Request Timeout", "request incomplete"));
    }
    {
        Client halfThenSilence(server->boundPort());
        halfThenSilence.send("GET /ping HTTP/1.1\r\nHost: x\r\n");
        EXPECT_EQ(halfThenSilence.readToEnd(), errorAnswer(408, "Request Timeout", "request incomplete"));
    }
    {
        Client silentClose(server->boundPort());
        TCPSocket::shutdownSending(silentClose.fd());
        EXPECT_EQ(silentClose.readToEnd(), "");
        EXPECT_TRUE(silentClose.ended());
    }
    {
        Client silent(server->boundPort());
        EXPECT_EQ(silent.readToEnd(), "");
        EXPECT_TRUE(silent.ended());
    }
}

TEST_F(PeerServerTest, ParseFailuresAreAnsweredWithTheirStatusAndWords) {
    auto handler = echoHandler();
    auto server = startServer(handler);
    const std::vector<std::pair<std::string, std::string>> table{
        {"POST /x HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", errorAnswer(413, "Content Too Large", "bodyTooLarge")},
        {"GET / HTTP/2\r\n\r\n", errorAnswer(400, "Bad Request", R"(malformed(\"bad request line\"))")},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         errorAnswer(501, "Not Implemented", "unsupportedTransferEncoding")},
        {std::string(65'537, 'a'), errorAnswer(431, "Request Header Fields Too Large", "headersTooLarge")},
    };
    for (const auto& [request, answer] : table) {
        Client client(server->boundPort());
        client.send(request);
        EXPECT_EQ(client.readToEnd(), answer) << request.substr(0, 40);
    }
    EXPECT_EQ(handler->calls, 0);
}

TEST_F(PeerServerTest, ARequestArrivingByteByByteIsParsedOnceComplete) {
    auto reads = std::make_shared<ServerReads>();
    auto server = startServer(echoHandler(), {}, 32, 10s, ServerReads::seams(reads));
    Client client(server->boundPort());
    const std::string request = "POST /slow?q=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        ASSERT_TRUE(client.send(std::string_view(&request[i], 1)));
        // The server takes each byte on its own, and reads on: a request
        // taken as complete too early would have been answered instead.
        ASSERT_TRUE(reads->reached(std::string_view(request).substr(0, i + 1))) << "after byte " << i;
    }
    ASSERT_TRUE(client.send(std::string_view(&request.back(), 1)));
    EXPECT_NE(client.readToEnd().find("\r\n\r\nPOST /slow abc"), std::string::npos);
}

TEST_F(PeerServerTest, OnlyTheFirstRequestOfAConnectionIsAnswered) {
    auto handler = echoHandler();
    auto server = startServer(handler);
    Client client(server->boundPort());
    client.send("GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n");
    const std::string answer = client.readToEnd();
    EXPECT_NE(answer.find("GET /one"), std::string::npos);
    EXPECT_EQ(answer.find("GET /two"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("GET /one ") && answer.find("Connection: close\r\n") != std::string::npos);
    EXPECT_TRUE(client.ended());
    EXPECT_EQ(handler->calls, 1);
}

TEST_F(PeerServerTest, ADribblingPeerIsCutAtTheRequestDeadline) {
    PeerServerLimits limits;
    limits.requestDeadline = 300ms;
    auto server = startServer(echoHandler(), limits, 32, 5s);
    // Taken before the connection is made, so never after the server's
    // accept, from which it counts.
    const auto began = Steady::now();
    Client client(server->boundPort());
    client.send("GET /");
    bool answered = false;
    // One byte every 20 ms: each receive comes well within the read time-out.
    for (int i = 0; i < 400 && !answered; ++i) {
        client.send("a");
        answered = client.answersWithin(20ms);
    }
    ASSERT_TRUE(answered);
    const auto elapsed = Steady::now() - began;
    EXPECT_EQ(client.readToEnd(), errorAnswer(408, "Request Timeout", "request incomplete"));
    EXPECT_GE(elapsed, 299ms);  // the server rounds what is left down to whole milliseconds
    EXPECT_LT(elapsed, 5s);
}

TEST_F(PeerServerTest, AHandlerThatNeverAnswersYieldsNoResponseAndFreesThePlace) {
    auto gate = std::make_shared<Gate>();
    auto handler = std::make_shared<FunctionHandler>([gate](const HTTPRequest& request, const PeerConnectionInfo&) {
        if (request.path == "/hang") gate->pass();
        return HTTPResponse::error(404, "no such route");
    });
    PeerServerLimits limits;
    limits.handlerWait = 200ms;
    auto server = startServer(handler, limits, 1);
    const OpensAtEnd opens(*gate);
    {
        Client client(server->boundPort());
        const auto began = Steady::now();
        client.send("GET /hang HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.readToEnd(), errorAnswer(500, "Internal Server Error", "no response"));
        EXPECT_LT(Steady::now() - began, 5s);
    }
    {
        Client again(server->boundPort());
        again.send("GET /other HTTP/1.1\r\n\r\n");
        EXPECT_EQ(again.readToEnd(), errorAnswer(404, "Not Found", "no such route"));
    }
}

// Connections held open without a byte sent, in the order they were made.
using HeldConnections = std::vector<std::unique_ptr<Client>>;

void holdSilent(HeldConnections& held, std::uint16_t port, const std::string& from, int count) {
    for (int i = 0; i < count; ++i) held.push_back(std::make_unique<Client>(port, from));
}

// The held connections the server has closed, once it has closed `expected`
// of them (or after a bounded wait).
std::vector<std::size_t> closedOnes(HeldConnections& held, std::size_t expected) {
    std::vector<std::size_t> closed;
    const auto scan = [&] {
        closed.clear();
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (held[i]->answersWithin(0ms)) closed.push_back(i);
        }
        return closed.size() >= expected;
    };
    if (expected > 0) testkit::waitUntil(scan);
    scan();
    return closed;
}

TEST_F(PeerServerTest, AFullServerMakesRoomForAnAddressHoldingFewerPlaces) {
    struct Case {
        std::vector<std::pair<std::string, int>> held;  // connections, in order
        int handling;                                   // the first held ones whose handler runs
        std::optional<std::size_t> sendsHalfARequest;   // a held one that has begun its request
        std::string newcomer;
        std::optional<std::size_t> closed;  // which held connection makes room
    };
    const std::vector<Case> cases{
        // One address holding every place: another one gets the longest silent.
        {{{"127.0.0.2", 32}}, 0, std::nullopt, "127.0.0.1", 0},
        // A connection that has begun its request is spared while silent ones remain.
        {{{"127.0.0.2", 32}}, 0, 0, "127.0.0.1", 1},
        // The same address gains nothing by asking again.
        {{{"127.0.0.2", 32}}, 0, std::nullopt, "127.0.0.2", std::nullopt},
        // The address with the most places gives one up.
        {{{"127.0.0.3", 12}, {"127.0.0.2", 20}}, 0, std::nullopt, "127.0.0.1", 12},
        // Only an address two places ahead of the newcomer's gives one up.
        {{{"127.0.0.2", 17}, {"127.0.0.1", 15}}, 0, std::nullopt, "127.0.0.1", 0},
        {{{"127.0.0.2", 16}, {"127.0.0.1", 16}}, 0, std::nullopt, "127.0.0.1", std::nullopt},
        // One place ahead is not enough, though a third address holds fewer.
        {{{"127.0.0.2", 16}, {"127.0.0.1", 15}, {"127.0.0.3", 1}}, 0, std::nullopt, "127.0.0.1", std::nullopt},
        // A connection whose handler runs is never closed for a newcomer...
        {{{"127.0.0.2", 17}, {"127.0.0.1", 15}}, 17, std::nullopt, "127.0.0.1", std::nullopt},
        // ...even when it has waited longest: one still reading goes instead.
        {{{"127.0.0.2", 17}, {"127.0.0.1", 15}}, 16, 16, "127.0.0.1", 16},
    };
    for (std::size_t number = 0; number < cases.size(); ++number) {
        const Case& c = cases[number];
        SCOPED_TRACE(number);
        auto gate = std::make_shared<Gate>();
        auto handler =
            std::make_shared<FunctionHandler>([gate](const HTTPRequest& request, const PeerConnectionInfo& connection) {
                if (request.path == "/held") gate->pass();
                return echo(request, connection);
            });
        auto reads = std::make_shared<ServerReads>();
        auto server = startServer(handler, {}, 32, 10s, ServerReads::seams(reads));
        const OpensAtEnd opens(*gate);
        HeldConnections held;
        for (const auto& [address, count] : c.held) holdSilent(held, server->boundPort(), address, count);
        for (int i = 0; i < c.handling; ++i) held[static_cast<std::size_t>(i)]->send("GET /held HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(gate->reached(c.handling));
        if (c.sendsHalfARequest) {
            const std::string half = "GET /slow HTTP/1.1\r\n";
            held[*c.sendsHalfARequest]->send(half);
            // Sent is not yet read: until the server has the bytes, the
            // connection still counts as silent.
            ASSERT_TRUE(reads->reached(half));
        }

        Client newcomer(server->boundPort(), c.newcomer);
        newcomer.send("GET /who HTTP/1.1\r\n\r\n");
        const std::string answer = newcomer.readToEnd();
        if (c.closed) {
            EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nX-Remote: " + c.newcomer +
                                  "\r\nContent-Length: 9\r\nConnection: close\r\n\r\nGET /who ");
            EXPECT_EQ(closedOnes(held, 1), std::vector<std::size_t>{*c.closed});
            // Closed without a word: it had asked for nothing.
            EXPECT_EQ(held[*c.closed]->readToEnd(), "");
        } else {
            EXPECT_EQ(answer, errorAnswer(503, "Service Unavailable", "too many connections"));
            EXPECT_EQ(closedOnes(held, 0), std::vector<std::size_t>{});
        }
        // Every handler that began has its answer.
        gate->open();
        for (int i = 0; i < c.handling; ++i) {
            const std::string heldAnswer = held[static_cast<std::size_t>(i)]->readToEnd();
            EXPECT_TRUE(heldAnswer.starts_with("HTTP/1.1 200 OK\r\n") && heldAnswer.ends_with("GET /held "))
                << "held connection " << i << " answered: " << heldAnswer;
        }
        EXPECT_EQ(handler->calls, c.handling + (c.closed ? 1 : 0));
    }
}

// The accept thread chooses a connection that is still reading; at that very
// moment its last bytes arrive and its thread settles whether the handler
// begins. Whichever way that goes, a handler that runs has its answer
// delivered, and one whose connection was closed never runs.
TEST_F(PeerServerTest, ARequestCompletedAsItsConnectionIsChosenToMakeRoomIsNeverLeftUnanswered) {
    struct Race {
        std::mutex mutex;
        std::condition_variable changed;
        Client* victim = nullptr;
        std::optional<bool> handlerBegins;
        std::atomic<bool> handlerRan{false};
    };
    auto race = std::make_shared<Race>();
    auto gate = std::make_shared<Gate>();
    auto handler =
        std::make_shared<FunctionHandler>([gate, race](const HTTPRequest& request, const PeerConnectionInfo&) {
            if (request.path == "/victim") race->handlerRan = true;
            // Held until the newcomer is answered, as a slow pairing finish would be.
            if (request.path != "/who") gate->pass();
            return HTTPResponse(200, {}, HTTPBody::data(request.path));
        });
    PeerServer::Seams seams;
    seams.requestRead = [race](const HTTPRequest& request, bool handlerBegins) {
        if (request.path != "/victim") return;
        std::lock_guard lock(race->mutex);
        race->handlerBegins = handlerBegins;
        race->changed.notify_all();
    };
    seams.evicting = [race](const PeerConnectionInfo&) {
        std::unique_lock lock(race->mutex);
        if (!race->victim) return;
        race->victim->send("\r\n");
        race->changed.wait_for(lock, 10s, [&] { return race->handlerBegins.has_value(); });
    };
    // Two places: one held by a running handler, the other by the victim.
    auto server = startServer(handler, {}, 2, 10s, std::move(seams));
    const OpensAtEnd opens(*gate);
    Client holding(server->boundPort(), "127.0.0.2");
    holding.send("GET /held HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(gate->reached(1));
    Client victim(server->boundPort(), "127.0.0.2");
    victim.send("GET /victim HTTP/1.1\r\n");
    {
        std::lock_guard lock(race->mutex);
        race->victim = &victim;
    }

    Client newcomer(server->boundPort(), "127.0.0.3");
    newcomer.send("GET /who HTTP/1.1\r\n\r\n");
    EXPECT_EQ(newcomer.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n/who");
    gate->open();
    const std::string victimAnswer = victim.readToEnd();
    const bool victimRan = race->handlerRan;
    {
        std::lock_guard lock(race->mutex);
        race->victim = nullptr;
        ASSERT_TRUE(race->handlerBegins.has_value()) << "the victim's request was never read whole";
        EXPECT_EQ(*race->handlerBegins, victimRan);
    }
    // It was marked before its thread could settle, so its handler never began.
    EXPECT_FALSE(victimRan) << "handler ran=yes, answer bytes=" << victimAnswer.size();
    EXPECT_EQ(victimAnswer,
              victimRan ? "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n/victim" : "");
    EXPECT_TRUE(victim.ended());
    EXPECT_TRUE(holding.readToEnd().ends_with("/held"));
    EXPECT_EQ(handler->calls, victimRan ? 3 : 2);
}

TEST_F(PeerServerTest, AHostReopeningSilentConnectionsDoesNotLockOthersOut) {
    auto server = startServer(echoHandler());
    HeldConnections held;
    holdSilent(held, server->boundPort(), "127.0.0.2", 32);
    int answered = 0;
    for (int round = 0; round < 20; ++round) {
        Client ping(server->boundPort(), "127.0.0.1");
        ping.send("GET /ping HTTP/1.1\r\n\r\n");
        if (ping.readToEnd().starts_with("HTTP/1.1 200 OK\r\n")) ++answered;
        // The other host opens again whatever was closed, and fills the place
        // the ping has left.
        for (const std::size_t closed : closedOnes(held, 1)) {
            held[closed] = std::make_unique<Client>(server->boundPort(), "127.0.0.2");
        }
    }
    EXPECT_EQ(answered, 20);
    // It holds every place again, and its own next connection is turned away.
    Client again(server->boundPort(), "127.0.0.2");
    EXPECT_EQ(again.readToEnd(), errorAnswer(503, "Service Unavailable", "too many connections"));
}

TEST_F(PeerServerTest, AThrowingHandlerYieldsNoResponse) {
    auto handler = std::make_shared<FunctionHandler>(
        [](const HTTPRequest&, const PeerConnectionInfo&) -> HTTPResponse { throw std::runtime_error("boom"); });
    auto server = startServer(handler);
    Client client(server->boundPort());
    client.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), errorAnswer(500, "Internal Server Error", "no response"));
}

TEST_F(PeerServerTest, ReleasingTheServerClosesItsListener) {
    auto server = startServer(echoHandler());
    const std::uint16_t port = server->boundPort();
    server.reset();
    EXPECT_TRUE(testkit::waitUntil([port] {
        try {
            Client probe(port);
            return false;
        } catch (const TCPSocket::SocketError&) {
            return true;
        }
    }));
}

}  // namespace
}  // namespace quillmere
