/*
 * Checks which requests the router answers itself, which it hands to the secure handler and which
 * it refuses. Requests are made by the real parser and mostly passed to the router directly, with
 * a recording handler behind it whose answers can be told from the router's own. One test shares a
 * router between threads. The last one puts the router behind a real server on a loopback socket,
 * where the announced port has to come from the server and not from the identity given at
 * construction.
 */
#include "Platform/Logger.hpp"
#include "Platform/TCPSocket.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Peer/HTTPRequestParser.hpp"
#include "SyncCore/Peer/PeerRouter.hpp"
#include "SyncCore/Peer/PeerServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Stands in for the secure routes: answers with what it was given.
class RecordingSecure final : public PeerRequestHandler {
public:
    HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo& connection) override {
        ++calls;
        // No answer the router gives by itself in these tests has status 409, so it marks a
        // request that came through to here. The header and body echo what was passed on.
        return HTTPResponse(409, {{"X-Secure", connection.remoteAddress}},
                            HTTPBody::data(request.method + " " + request.path));
    }
    std::atomic<int> calls{0};
};

HTTPRequest request(const std::string& method, const std::string& target) {
    // The blank line completes the head and no body is declared, so the parse does not wait. Its
    // result is dereferenced unchecked, so method and target must form a valid request line.
    const std::string bytes = method + " " + target + " HTTP/1.1\r\n\r\n";
    return HTTPRequestParser::parse(bytes, HTTPRequestParser::maxHeaderBytes, HTTPRequestParser::maxBodyBytes)
        ->request;
}

// The tests that call the router directly expect this port back, while the server test expects it
// to be replaced.
const PeerIdentity studio{MachineID("5A1E-UUID"), "Studio", 47831, 1};

TEST(PeerRouter, AnswersPingWithTheIdentity) {
    PeerRouter router(studio, std::make_shared<RecordingSecure>());
    // The second target shows that the query plays no part in matching the path.
    for (const char* target : {"/ping", "/ping?x=1"}) {
        const HTTPResponse answer = router.handle(request("GET", target), {"127.0.0.1"});
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers, (std::vector<HTTPResponse::Header>{{"Content-Type", "application/json"}}));
        EXPECT_EQ(answer.body.bytes, R"({"machineID":"5A1E-UUID","name":"Studio","port":47831,"protocolVersion":1})");
    }
}

struct Route {
    std::string method;
    std::string target;
    std::int64_t status;
    std::string body;
};

TEST(PeerRouter, RefusesEverythingButPingAndTheSecurePaths) {
    const std::string noRoute = R"({"error":"no such route"})";
    const std::string notAllowed = R"({"error":"method not allowed"})";
    // A wrong method on /ping gives 405, while an unknown path gives 404 whatever the method.
    // Matching is exact, so a trailing slash or capitals miss. Anything below "/v2/" is passed on,
    // even a path nobody knows, but a bare "/v2" is not.
    const std::vector<Route> table{
        {"POST", "/ping", 405, notAllowed}, {"HEAD", "/ping", 405, notAllowed},
        {"GET", "/pair", 404, noRoute},     {"POST", "/pair", 404, noRoute},
        {"GET", "/inventory", 404, noRoute}, {"GET", "/", 404, noRoute},
        {"GET", "/ping/", 404, noRoute},    {"GET", "/PING", 404, noRoute},
        {"GET", "/v2", 404, noRoute},       {"POST", "/v2/inventory", 409, "POST /v2/inventory"},
        {"GET", "/v2/whatever", 409, "GET /v2/whatever"}};
    auto secure = std::make_shared<RecordingSecure>();
    PeerRouter router(studio, secure);
    for (const Route& route : table) {
        const HTTPResponse answer = router.handle(request(route.method, route.target), {"10.0.0.9"});
        EXPECT_EQ(answer.status, route.status) << route.method << " " << route.target;
        EXPECT_EQ(answer.body.bytes, route.body) << route.method << " " << route.target;
    }
    // Just the two "/v2/" rows reached the handler. The count is read before the next request,
    // which adds a third.
    EXPECT_EQ(secure->calls, 2);
    EXPECT_EQ(router.handle(request("GET", "/v2/x"), {"10.0.0.9"}).headers,
              (std::vector<HTTPResponse::Header>{{"X-Secure", "10.0.0.9"}}));
}

TEST(PeerRouter, SecurePathsWithoutSecureRoutesAreNoRoute) {
    // A null handler is allowed: its paths then look like any unknown path.
    PeerRouter router(studio, nullptr);
    const HTTPResponse answer = router.handle(request("POST", "/v2/pair/start"), {"127.0.0.1"});
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body.bytes, R"({"error":"no such route"})");
}

TEST(PeerRouter, ConcurrentRequestsAllGetWholeAnswers) {
    PeerRouter router(studio, std::make_shared<RecordingSecure>());
    const std::string expected = router.handle(request("GET", "/ping"), {"x"}).serialized();
    std::atomic<int> good{0};
    // Declared after everything the threads refer to, so that they are joined before those objects
    // go.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (router.handle(request("GET", "/ping"), {"x"}).serialized() == expected) ++good;
            }
        });
    }
    // Destroying a jthread joins it, so the count is final before it is compared: 8 threads times
    // 200 requests is 1,600.
    threads.clear();
    EXPECT_EQ(good, 1600);
}

// The router behind a real server announces the port the server bound,
// however the identity was built before the start.
TEST(PeerRouter, PingOverTheServerCarriesTheBoundPort) {
    // The router needs the server's port and the server needs the router, so the slot is filled
    // once both exist. It holds a weak pointer because a strong one would make the two keep each
    // other alive.
    auto serverSlot = std::make_shared<std::weak_ptr<PeerServer>>();
    auto router = std::make_shared<PeerRouter>(studio, nullptr, [serverSlot]() -> std::uint16_t {
        const auto server = serverSlot->lock();
        return server ? server->boundPort() : 0;
    });
    // No server is in the slot yet, so the callback gives 0 and the identity keeps its configured
    // port.
    EXPECT_EQ(router->announcedIdentity().port, 47831);
    auto server = PeerServer::make(router, 10s, 60s, 32,
                                   Logger("velmora.app", LogLevel::info, std::make_shared<RecordingLogHandler>()));
    *serverSlot = server;
    // Port 0 lets the system pick a free one, so the bound port can be read only after the start.
    server->start(0, true);
    const std::uint16_t port = server->boundPort();

    const int fd = TCPSocket::connectLoopback(port);
    ASSERT_TRUE(TCPSocket::sendAll(fd, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string answer;
    char chunk[4096];
    while (true) {
        const auto got = TCPSocket::receiveWithin(fd, chunk, sizeof chunk, 10s);
        // The server closes the connection after its answer, and that close ends the loop; an
        // error or ten silent seconds would end it too.
        if (got.status != TCPSocket::ReceiveStatus::data) break;
        answer.append(chunk, got.count);
    }
    TCPSocket::close(fd);

    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")) << answer;
    const JSONValue body = CanonicalJSON::decode(answer.substr(answer.find("\r\n\r\n") + 4));
    ASSERT_TRUE(body.objectValue());
    EXPECT_EQ(body.objectValue()->keys(), (std::vector<std::string>{"machineID", "name", "port", "protocolVersion"}));
    // The port must be the bound one, with every other member as in `studio`.
    EXPECT_EQ(body, PeerIdentity({studio.machineID, "Studio", port, 1}).jsonValue());
}

}  // namespace
}  // namespace quillmere
