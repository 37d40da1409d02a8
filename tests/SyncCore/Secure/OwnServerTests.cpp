#include "Platform/Logger.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Secure/OwnServer.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Answers every request with a word of its own, so a client can tell this
// server from anything else that might listen on the same port elsewhere.
class Marker final : public PeerRequestHandler {
public:
    HTTPResponse handle(const HTTPRequest&, const PeerConnectionInfo&) override {
        return HTTPResponse::json(R"({"error":"own server"})");
    }
};

// The IPv4 addresses of this computer's network interfaces, as they are now.
std::vector<std::string> interfaceAddresses() {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        found.emplace_back(text);
    }
    ::freeifaddrs(list);
    return found;
}

// Whether a connection to host:port really reaches `server`'s marker.
bool reaches(const std::string& host, std::uint16_t port) {
    const SecurePeerClient client(nullptr, 5);
    try {
        const SecurePeerClient::Reply reply = client.post(host, port, "/", "", {});
        return PeerClient::errorMessage(reply.body) == "own server";
    } catch (const SetupError&) {
        return false;  // refused: nothing of ours listens there
    }
}

// The check costs no request, so it must agree with where a connection goes:
// each form of a local address, for a server on 127.0.0.1 alone and for one on
// every address.
TEST(OwnServer, AnAddressLeadsHereExactlyWhenAConnectionToItReachesTheServer) {
    std::vector<std::string> hosts = {"127.0.0.1",          "localhost", "127.0.0.2", "0.0.0.0",
                                      "[::ffff:127.0.0.1]", "[::1]",     "127.1"};
    for (const std::string& address : interfaceAddresses()) hosts.push_back(address);

    for (const bool loopbackOnly : {true, false}) {
        SCOPED_TRACE(loopbackOnly ? "listening on 127.0.0.1" : "listening on every address");
        const auto server =
            PeerServer::make(std::make_shared<Marker>(), 10s, 60s, 32,
                             Logger("velmora.peer.server", LogLevel::info, std::make_shared<RecordingLogHandler>()));
        server->start(0, loopbackOnly);
        const OwnServer own{server->boundPort(), loopbackOnly};
        for (const std::string& host : hosts) {
            SCOPED_TRACE(host);
            EXPECT_EQ(own.reachedBy(host, own.port), reaches(host, own.port));
        }
        // Only this server's port can lead to it; with no server, nothing does.
        EXPECT_TRUE(own.reachedBy("127.0.0.1", own.port));
        EXPECT_FALSE(own.reachedBy("127.0.0.1", static_cast<std::uint16_t>(own.port + 1)));
        EXPECT_FALSE((OwnServer{0, loopbackOnly}.reachedBy("127.0.0.1", 0)));
        // A host that names no address can't lead anywhere.
        const std::vector<std::string> nameless = {"", "[]", "[127.0.0.1", std::string("127.0.0.1\0x", 11), "bad host"};
        for (const std::string& bad : nameless) {
            EXPECT_FALSE(own.reachedBy(bad, own.port)) << bad;
        }
        server->stop();
    }
}

}  // namespace
}  // namespace quillmere
