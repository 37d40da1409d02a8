#include "Platform/LocalAddresses.hpp"
#include "Platform/TCPSocket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// A blocking connection to `address`:`port`; -1 when it is refused.
int connectToInterfaceAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whatever this machine's network (none at all in a namespace of its own):
// each address is a plain dotted IPv4 one of this computer, never loopback,
// listed once, and a server listening on every address is reached there.
// The forms a host may be given in: an address as it is, an IPv4 address in
// IPv6 form, bracketed as a URL writes it.
TEST(LocalAddresses, AnAddressIsTakenInEveryFormAURLMayGiveIt) {
    const struct {
        const char* host;
        std::vector<std::string> addresses;
    } cases[] = {
        {"127.0.0.1", {"127.0.0.1"}},
        {"::ffff:127.0.0.1", {"127.0.0.1"}},
        {"[::ffff:127.0.0.1]", {"127.0.0.1"}},
        {"[]", {}},
        {"::1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalAddresses::ipv4(c.host), c.addresses) << c.host;
}

TEST(LocalAddresses, InterfaceAddressesAreThisComputersOwnAndReachAServerOnEveryAddress) {
    const std::vector<std::string> addresses = LocalAddresses::ofInterfaces();
    const std::regex dottedForm(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}))");
    const TCPSocket::Listener listener = TCPSocket::listen(0, false, 8);
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(address, parts, dottedForm));
        for (std::size_t i = 1; i <= 4; ++i) EXPECT_LE(std::stoi(parts[i].str()), 255);
        EXPECT_NE(parts[1].str(), "127");
        EXPECT_NE(address, "0.0.0.0");
        EXPECT_EQ(std::count(addresses.begin(), addresses.end(), address), 1);
        // The resolver reads it as itself, and it is one of this computer's.
        EXPECT_EQ(LocalAddresses::ipv4(address), std::vector<std::string>{address});
        EXPECT_TRUE(LocalAddresses::answeredHere(address, false));
        EXPECT_FALSE(LocalAddresses::answeredHere(address, true));

        const int client = connectToInterfaceAddress(address, listener.port);
        EXPECT_GE(client, 0) << "refused";
        if (client < 0) continue;
        const TCPSocket::AcceptResult accepted = TCPSocket::acceptWithin(listener.fd, std::chrono::seconds(10));
        ASSERT_TRUE(accepted.connection.has_value()) << "error " << accepted.errorNumber;
        EXPECT_EQ(accepted.connection->remote, address);
        TCPSocket::close(accepted.connection->fd);
        TCPSocket::close(client);
    }
    TCPSocket::close(listener.fd);
}

}  // namespace
}  // namespace quillmere
